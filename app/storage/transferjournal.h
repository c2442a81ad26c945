// The transfer queue on disk, so that it survives a restart or a power cut: the
// waiting and running transfers and the last ended ones with their outcome, in a
// small versioned file beside the program. Every save writes a temporary file,
// flushes it and renames it over the journal, so the journal on disk is always one
// whole save. A journal that cannot be read (damaged, or of another version) is set
// aside under another name with a warning and the queue starts empty.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>

struct JournalRow
{
    enum class State { Waiting, Running, Finished, Verified, Failed, Cancelled, Skipped };

    QString source;
    QString target;
    QString receivingRoot;       // mount folder of the receiving device, may be empty
    QString receivingKey;        // the scan's key of the receiving device, if known
    QString receivingUuid;       // its file-system UUID, where udev lists one
    bool folder = false;         // a folder copy (else a file)
    State state = State::Waiting;
    QString reason;              // why it failed
    qint64 bytesDone = 0;
    qint64 bytesTotal = 0;
    QByteArray temporaryPrefix;  // names of the temporary files it writes start so
    qint64 endedAt = 0;          // ms since the epoch, for ended rows
    // As the transfer list shows and queues it:
    QString direction;           // "local" (stick to stick), "download" or "upload"
    QString fromText;            // "usb Stick B/photos"
    QString toText;
    QString decision;            // the operator's answer to a name conflict, if any
    QString partial;             // a remote transfer's temporary file under way, if any
    // Nothing had the target's name when the row began writing: what is there after a
    // restart is the row's own copy, replaced when it runs again.
    bool targetFree = false;
    // The sending stick's name and file-system UUID where a job kind keeps them
    // (a backup: its mirror's name comes from them).
    QString sendingName;
    QString sendingUuid;

    bool ended() const { return state != State::Waiting && state != State::Running; }
    bool operator==(const JournalRow &) const = default;
};

// The temporary file an upload left on the server, still to be deleted (optional
// "remoteCleanups" list beside the rows; journals without it have none).
struct JournalCleanup
{
    QString target;    // the upload's remote target
    bool folder = false;
    QString partial;   // its hidden temporary file on the server

    bool operator==(const JournalCleanup &) const = default;
};

class TransferJournal
{
public:
    static constexpr int kVersion = 1;
    static constexpr int kEndedKept = 100;   // ended rows kept, the latest ones

    explicit TransferJournal(const QString &path);

    // "transfers.journal" beside the program.
    static QString besideProgram();

    QString path() const { return m_path; }

    struct Loaded
    {
        QList<JournalRow> rows;   // in queue order
        QList<JournalCleanup> cleanups;
        QString warning;          // set when the file was set aside
    };
    // Never fails: a missing journal is an empty queue, one that cannot be used is
    // set aside ("<name>.damaged" or "<name>.old") and gives an empty queue.
    Loaded load();

    // Writes rows (all waiting and running, the last kEndedKept ended) in place of
    // the journal; false (logged) when it could not be written.
    bool save(const QList<JournalRow> &rows, const QList<JournalCleanup> &cleanups = {});
    // The same with rows already encoded; safe on any thread.
    bool saveEncoded(const QByteArray &data);

    static QByteArray encode(const QList<JournalRow> &rows, const QList<JournalCleanup> &cleanups = {});

private:
    QString setAside(const char *suffix);

    QString m_path;
};
