// How a job of the transfer queue ended, and what it has done so far: the typed
// result every job kind reports (the queue reads the error, never the text).
#pragma once

#include <QMetaType>
#include <QString>

struct JobOutcome
{
    enum class Error {
        None,           // done; nothing went wrong
        Cancelled,      // the operator (or the program's end) stopped it
        Skipped,        // nothing to do: the operator chose to skip, or it is there already
        NotMounted,     // the receiving stick is not mounted on its folder: nothing was written
        DeviceRemoved,  // a stick went away under it
        NoSpace,        // refused: not enough room on the receiving stick
        Refused,        // refused for another reason, before anything was written
        Failed,         // went wrong; text says how
    };

    Error error = Error::None;
    QString text;            // words for the row: why it failed, or what it left
    bool verified = false;   // done, and everything it wrote was read back and matched

    bool ok() const { return error == Error::None; }
    static JobOutcome done(bool verified = false) { return {Error::None, QString(), verified}; }
    static JobOutcome failed(Error error, const QString &text) { return {error, text, false}; }
};
Q_DECLARE_METATYPE(JobOutcome)

// One reading of a job's figures.
struct JobProgress
{
    qint64 bytesDone = 0;
    qint64 bytesTotal = -1;   // -1 while unknown
    int filesDone = 0;
    int filesTotal = 0;
    double speed = 0;         // bytes per second, 0 while unknown
};
