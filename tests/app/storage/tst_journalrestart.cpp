// The queue survives the program being killed mid-copy: the real transfer queue,
// worker and journal in a small program (journaldriver), killed with SIGKILL while a
// copy is on the stick under its temporary name, then started again; and the queue
// ended with the program (the shutdown's stop, the window going) comes back too.
#include "queuejournal.h"
#include "copyworker.h"
#include "tmpfsmount.h"
#include "transferjournal.h"
#include "remotetransferinterface.h"
#include "transferqueue.h"
#include "transfertexts.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

// QVERIFY and QCOMPARE return from this helper alone: a failure is recorded, but the calling test
// runs on. The file is closed on return, so a driver process started afterwards sees the whole
// content.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), data.size());
}

// A file that can't be opened gives "<missing>" and not an empty array, so a comparison tells an
// absent file from an empty one. rowWaitsForItsStick uses that text to check that nothing was
// copied.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Finds temporary names at any depth under dir. Hidden is needed because the names begin with a
// dot. The pattern must match from the start of the name, so a download's ".film.mkv.filehub-part"
// is not counted.
QStringList leftovers(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, {QStringLiteral(".filehub-*")}, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

// Loads the journal afresh on each call, so a polling macro around it sees a save made between two
// tries.
QList<JournalRow::State> states(const QString &journal)
{
    QList<JournalRow::State> out;
    for (const JournalRow &row : TransferJournal(journal).load().rows)
        out << row.state;
    return out;
}

// Stands for the FTP plug-in; each start looks at the journal on disk first.
class JournalReadingRemote : public RemoteTransferInterface
{
public:
    explicit JournalReadingRemote(QString journal) : m_journal(std::move(journal)) {}
    void setRemoteTransferListener(RemoteTransferListener *l) override { listener = l; }
    bool remoteConnected() const override { return connected; }
    // Takes a snapshot of the rows on disk at the moment of the start, then returns a new id, the
    // first being 1. No progress or end is reported, so the number of snapshots is the number of
    // starts.
    quint64 startRemoteTransfer(const RemoteTransferRequest &) override
    {
        onDiskAtStart.append(TransferJournal(m_journal).load().rows);
        return ++m_nextId;
    }
    void pauseRemoteTransfer(quint64, bool) override {}
    void cancelRemoteTransfer(quint64) override {}
    void setRemoteTransfersPending(bool) override {}

    QList<QList<JournalRow>> onDiskAtStart;
    // Null until setRemoteTransferListener is called, so a test must hand the remote to the queue
    // before it calls through this pointer.
    RemoteTransferListener *listener = nullptr;
    // Changing this tells nobody. A test that connects later must also call
    // remoteConnectionChanged on the listener.
    bool connected = true;

private:
    QString m_journal;
    quint64 m_nextId = 0;
};

} // namespace

// Each test builds its own temporary folder, mounts and journal, so no test depends on what
// another one left. A slot ending in _data supplies the rows for the slot of the same name.
class tst_JournalRestart : public QObject
{
    Q_OBJECT
private slots:
    void killedMidCopyAndRestarted();
    void damagedJournalIsSetAside();
    void restoredRows();
    void rowWaitsForItsStick();
    void handEditedRows_data();
    void handEditedRows();
    void restoredDownloadOfAnOlderJournal();
    void remoteRowIsOnDiskBeforeItStarts_data();
    void remoteRowIsOnDiskBeforeItStarts();
    void quitMidCopyResumes_data();
    void quitMidCopyResumes();
};

// Runs the driver twice on one journal. The first run gets three transfers and is killed during
// the second; the next run gets no transfers, so whatever it copies must come from the journal.
void tst_JournalRestart::killedMidCopyAndRestarted()
{
    QTemporaryDir dir;
    QDir top(dir.path());
    // The mounts are declared after dir and so are destroyed before it, while the folder that
    // holds them still exists. 64 << 20 is 64 MiB, ample for the 8 MiB file and its temporary
    // copy.
    TmpfsMount mount1(dir.filePath(QStringLiteral("stick1")), 64 << 20);
    TmpfsMount mount2(dir.filePath(QStringLiteral("stick2")), 64 << 20);
    QVERIFY2(mount1.mounted() && mount2.mounted(), qPrintable(mount1.error()));
    QVERIFY(top.mkpath(QStringLiteral("stick1/tree/sub")));
    const QStringList sticks{"--stick", mount1.path(), "--stick", mount2.path()};
    QByteArray big(8 << 20, Qt::Uninitialized);
    // The fixed seed gives the same 8388608 bytes on each run, written as 2097152 words of four
    // bytes. Varied content makes a lost, repeated or misplaced block show up in the final
    // comparison.
    QRandomGenerator(5).fillRange(reinterpret_cast<quint32 *>(big.data()), big.size() / 4);
    writeFile(dir.filePath(QStringLiteral("stick1/first.txt")), "first");
    writeFile(dir.filePath(QStringLiteral("stick1/big.bin")), big);
    writeFile(dir.filePath(QStringLiteral("stick1/tree/sub/later.txt")), "later");
    // The journal lies beside the two mounts, not on either of them.
    const QString journal = dir.filePath(QStringLiteral("transfers.journal"));
    const QString stick2 = dir.filePath(QStringLiteral("stick2"));
    QStringList pairs;
    // Each transfer takes three arguments: the source, then the stick's folder twice. The order
    // fixes the journal rows: first.txt is row 0, big.bin row 1 and tree row 2, so holding at 2
    // stops big.bin.
    for (const char *name : {"first.txt", "big.bin", "tree"})
        pairs << dir.filePath(QStringLiteral("stick1/") + QLatin1String(name)) << stick2 << stick2;

    // First run: the second transfer is held at its read-back and the program killed.
    QProcess first;
    first.start(QStringLiteral(JOURNAL_DRIVER), QStringList{journal} + sticks + QStringList{"--hold-at", "2"} + pairs);
    QVERIFY(first.waitForStarted(10000));
    QByteArray said;
    // The macro evaluates its expression again on each try, so the += gathers the output piece by
    // piece and "holding" is found even when it arrives in two reads.
    QTRY_VERIFY_WITH_TIMEOUT((said += first.readAllStandardOutput()).contains("holding"), 30000);
    const QList<JournalRow::State> beforeKill{JournalRow::State::Verified, JournalRow::State::Running,
                                              JournalRow::State::Waiting};
    // The kill must wait until these states are on disk, because the second run knows only what
    // the journal says. The driver's output and its save need not arrive together, hence the
    // polling.
    QTRY_COMPARE_WITH_TIMEOUT(states(journal), beforeKill, 10000);
    QCOMPARE(leftovers(stick2).size(), 1);   // the whole copy, under its temporary name
    // The signal can't be caught, so no destructor or last save runs in the driver. The journal
    // and the stick stay exactly as they were at this moment.
    first.kill();   // SIGKILL
    QVERIFY(first.waitForFinished(10000));
    // QProcess reports CrashExit for a process ended by a signal, which shows that the driver did
    // not finish on its own before the kill.
    QCOMPARE(first.exitStatus(), QProcess::CrashExit);
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("stick2/big.bin"))));
    // Taken before the second run, which writes the same journal again; compared with row 0 at the
    // end.
    const JournalRow firstRow = TransferJournal(journal).load().rows.front();

    // Second run: the rows come back, the leftover goes, the interrupted copy and
    // the waiting one are done.
    QProcess second;
    second.start(QStringLiteral(JOURNAL_DRIVER), QStringList{journal} + sticks);
    QVERIFY(second.waitForStarted(10000));
    QVERIFY(second.waitForFinished(60000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    const QByteArray output = second.readAllStandardOutput();
    // The driver's output is bytes, so the path is turned into the file system's encoding before
    // the search.
    QVERIFY2(output.contains("restored finished " + QFile::encodeName(dir.filePath(QStringLiteral("stick2/first.txt")))),
             output.constData());
    QVERIFY2(output.contains("finished verified /big.bin"), output.constData());
    QVERIFY2(output.contains("finished verified /tree"), output.constData());
    QCOMPARE(readFile(dir.filePath(QStringLiteral("stick2/big.bin"))), big);
    QCOMPARE(readFile(dir.filePath(QStringLiteral("stick2/tree/sub/later.txt"))), QByteArray("later"));
    QCOMPARE(leftovers(stick2), QStringList{});
    const QList<JournalRow> rows = TransferJournal(journal).load().rows;
    // Three rows and not more: restoring must not add a second row for a copy that is done again.
    // The check also guards the indexing below.
    QCOMPARE(rows.size(), 3);
    QCOMPARE(rows[0], firstRow);   // an ended row keeps its outcome
    QCOMPARE(states(journal), (QList<JournalRow::State>{JournalRow::State::Verified, JournalRow::State::Verified,
                                                        JournalRow::State::Verified}));
    // The repeated copy must count the whole file, 8388608 bytes, with nothing added from the
    // interrupted attempt.
    QCOMPARE(rows[1].bytesDone, big.size());
}

void tst_JournalRestart::damagedJournalIsSetAside()
{
    QTemporaryDir dir;
    TmpfsMount mount2(dir.filePath(QStringLiteral("stick2")), 8 << 20);
    QVERIFY2(mount2.mounted(), qPrintable(mount2.error()));
    const QString journal = dir.filePath(QStringLiteral("transfers.journal"));
    // The text stops inside a key of the first row, as a file cut short would. The format and
    // version before it are intact, so the damage lies in the JSON itself.
    writeFile(journal, "{\"format\": \"filehub transfer journal\", \"version\": 1, \"rows\": [{\"sou");
    writeFile(dir.filePath(QStringLiteral("a.txt")), "a");
    QProcess run;
    // A new transfer is given along with the damaged journal, to show that the queue still works
    // after setting the old file aside.
    run.start(QStringLiteral(JOURNAL_DRIVER),
              {journal, dir.filePath(QStringLiteral("a.txt")), dir.filePath(QStringLiteral("stick2")),
               dir.filePath(QStringLiteral("stick2"))});
    // waitForFinished also returns false when the process could not be started, so a separate wait
    // for the start is not needed.
    QVERIFY(run.waitForFinished(60000));
    QCOMPARE(run.exitStatus(), QProcess::NormalExit);
    QCOMPARE(run.exitCode(), 0);
    QVERIFY(run.readAllStandardError().contains(
            "warning: transfer journal damaged: set aside as transfers.journal.damaged"));
    QVERIFY(QFile::exists(journal + QStringLiteral(".damaged")));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("stick2/a.txt"))), QByteArray("a"));
    // The new journal holds just the transfer given on the command line; nothing of the cut row is
    // carried over.
    QCOMPARE(states(journal), QList<JournalRow::State>{JournalRow::State::Verified});
}

void tst_JournalRestart::restoredRows()
{
    // A journal as an earlier run left it: a waiting copy onto an existing file that
    // the operator had said to replace, a download that was under way, a failed row.
    QTemporaryDir dir;
    TmpfsMount mount1(dir.filePath(QStringLiteral("stick1")), 8 << 20);
    TmpfsMount mount2(dir.filePath(QStringLiteral("stick2")), 8 << 20);
    QVERIFY2(mount1.mounted() && mount2.mounted(), qPrintable(mount1.error()));
    const QString stick2 = mount2.path();
    writeFile(dir.filePath(QStringLiteral("stick1/new.txt")), "new contents");
    writeFile(dir.filePath(QStringLiteral("stick2/new.txt")), "old");
    JournalRow replace;
    replace.source = dir.filePath(QStringLiteral("stick1/new.txt"));
    replace.target = dir.filePath(QStringLiteral("stick2/new.txt"));
    replace.receivingRoot = stick2;
    replace.direction = QStringLiteral("local");
    // With the answer stored in the row, the copy can go ahead over the existing new.txt. Nothing
    // in this test would answer a question, so asking one would leave the row unfinished until the
    // timeout.
    replace.decision = QStringLiteral("replace");
    replace.temporaryPrefix = ".filehub-999999-";
    // A copy of the first row, so it keeps the receiving root and the temporary prefix. The
    // decision is cleared below, since it belongs to the first row alone.
    JournalRow download = replace;
    download.source = QStringLiteral("/remote/file.bin");
    download.target = dir.filePath(QStringLiteral("stick2/file.bin"));
    download.direction = QStringLiteral("download");
    download.state = JournalRow::State::Running;
    download.decision.clear();
    // The partial file sits beside its target, with a dot before the name and ".filehub-part"
    // after it: file.bin becomes .file.bin.filehub-part.
    download.partial = dir.filePath(QStringLiteral("stick2/.file.bin.filehub-part"));
    download.bytesDone = 4096;
    JournalRow failed = replace;
    failed.state = JournalRow::State::Failed;
    failed.reason = QStringLiteral("no space left");
    failed.endedAt = 1766400000000;
    failed.temporaryPrefix.clear();
    const QString journal = dir.filePath(QStringLiteral("j"));
    // The order of the saved rows is the order of the ids read back below: 0 is the replacement, 1
    // the download, 2 the failed row.
    QVERIFY(TransferJournal(journal).save({replace, download, failed}));
    writeFile(download.partial, "the first 4096 bytes");
    // Has the same ending as the download's partial file, but no row names it. It must still be
    // there after the cancel, which may remove only the file its own row names.
    const QString notOurs = dir.filePath(QStringLiteral("stick2/.other.filehub-part"));
    writeFile(notOurs, "another row's");

    TransferQueue queue;
    // The keeper holds a pointer to the queue and is declared after it, so it is destroyed first.
    QueueJournal keeper(&queue, journal);
    QCOMPARE(keeper.restore(), QString());
    // The rows are restored before any stick is known, and this call lets the local copy start.
    // The rows carry no receiving key, so the receiving root alone ties them to stick2.
    queue.setDevices({{QStringLiteral("stick1"), mount1.path(), {}}, {QStringLiteral("stick2"), stick2, {}}});
    const QList<int> ids = queue.rowIds();
    QCOMPARE(ids.size(), 3);
    QTRY_VERIFY_WITH_TIMEOUT(queue.row(ids[0])->ended(), 30000);
    // The decision held: replaced without a question.
    QCOMPARE(queue.row(ids[0])->state, TransferRow::State::Finished);
    QCOMPARE(readFile(dir.filePath(QStringLiteral("stick2/new.txt"))), QByteArray("new contents"));
    QCOMPARE(queue.row(ids[1])->kind, TransferRow::Kind::Download);
    // Without the FTP connection it waits, saying so, to continue its temporary file.
    QCOMPARE(queue.row(ids[1])->state, TransferRow::State::Waiting);
    QCOMPARE(queue.row(ids[1])->reason, QString::fromUtf8(TransferQueue::kWaitsForConnection));
    QCOMPARE(queue.row(ids[1])->partial, download.partial);
    // The offset comes from the row's bytesDone of 4096, not from the length of the file, which
    // holds only 20 bytes here.
    QCOMPARE(queue.request(ids[1])->resumeFrom, qint64(4096));
    QCOMPARE(queue.row(ids[2])->state, TransferRow::State::Failed);
    QCOMPARE(queue.row(ids[2])->reason, QStringLiteral("no space left"));
    QCOMPARE(queue.row(ids[2])->endedAt.toMSecsSinceEpoch(), 1766400000000);
    // The first wait lets saves already under way finish, saveNow then asks for one with the
    // present state, and the second wait makes sure it is on disk before the file is read.
    keeper.waitForSaves();
    keeper.saveNow();
    keeper.waitForSaves();
    // A Finished row of the queue is written as Verified. The download was saved as Running and is
    // now Waiting, because it has not been started again.
    QCOMPARE(states(journal), (QList<JournalRow::State>{JournalRow::State::Verified, JournalRow::State::Waiting,
                                                        JournalRow::State::Failed}));
    // The next start still knows what to continue.
    QCOMPARE(TransferJournal(journal).load().rows.at(1).partial, download.partial);
    // Cancelled before it could resume: its temporary file goes, nothing else.
    queue.cancelOrRemove(ids[1]);
    // Compared without polling: cancelling a row that only waits must have taken effect, its file
    // removal included, when the call returns.
    QCOMPARE(queue.row(ids[1])->state, TransferRow::State::Cancelled);
    QVERIFY(!QFileInfo::exists(download.partial));
    QVERIFY(QFileInfo::exists(notOurs));
}

void tst_JournalRestart::rowWaitsForItsStick()
{
    // Two copies onto stick B were under way when the program ended. B is not there at
    // the next start: its mount folder is a bare folder of the internal storage.
    QTemporaryDir dir;
    TmpfsMount stickA(dir.filePath(QStringLiteral("A")), 4 << 20);
    QVERIFY2(stickA.mounted(), qPrintable(stickA.error()));
    const QString mountB = dir.filePath(QStringLiteral("B"));
    // With nothing mounted here, a write to this path would succeed and land in the temporary
    // folder's own file system. That is the mistake the checks below look for.
    QVERIFY(QDir().mkpath(mountB));
    writeFile(dir.filePath(QStringLiteral("A/a.txt")), "a");
    writeFile(dir.filePath(QStringLiteral("A/b.txt")), "b");
    // The number at the end is not part of the stick's identity: further down the same stick is
    // listed with Device0 and is accepted. The text shown to the operator leaves out "USB Device1"
    // altogether.
    const QString keyB = QStringLiteral("Kingston DataTraveler USB Device1");
    QList<JournalRow> rows;
    for (const char *name : {"a.txt", "b.txt"}) {
        JournalRow row;
        row.source = dir.filePath(QStringLiteral("A/") + QLatin1String(name));
        row.target = mountB + u'/' + QLatin1String(name);
        row.receivingRoot = mountB;
        row.receivingKey = keyB;
        row.direction = QStringLiteral("local");
        row.state = JournalRow::State::Running;
        row.temporaryPrefix = ".filehub-77-";
        rows << row;
    }
    const QString journal = dir.filePath(QStringLiteral("j"));
    QVERIFY(TransferJournal(journal).save(rows));
    const KnownDevice a{QStringLiteral("SanDisk Cruzer USB Device0"), stickA.path(), {}};
    const KnownDevice b{keyB, mountB, {}};
    // Hidden is included so that a temporary file with a leading dot counts as content too.
    // Without NoDotAndDotDot the entries "." and ".." would make every folder look filled.
    auto bareFolderIsEmpty = [&] { return QDir(mountB).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot); };

    TransferQueue queue;
    QueueJournal keeper(&queue, journal);
    QCOMPARE(keeper.restore(), QString());
    const QList<int> ids = queue.rowIds();
    QCOMPARE(ids.size(), 2);
    const QString waits = QStringLiteral("Kingston DataTraveler 연결을 기다리는 중");
    // Before the first scan, and after one that does not show B.
    QCOMPARE(TransferTexts::stateLine(*queue.row(ids[0]), false), waits);
    queue.setDevices({a});
    QCOMPARE(TransferTexts::stateLine(*queue.row(ids[0]), false), waits);
    QCOMPARE(TransferTexts::stateLine(*queue.row(ids[1]), false), waits);
    // A scan that lists B at its folder while nothing is mounted there: still nothing written.
    queue.setDevices({a, b});
    // Polled, so the line may change for a moment when B is listed, as long as it settles on
    // waiting again. The check of the bare folder then shows that nothing was written meanwhile.
    QTRY_COMPARE(TransferTexts::stateLine(*queue.row(ids[0]), false), waits);
    QTRY_COMPARE(TransferTexts::stateLine(*queue.row(ids[1]), false), waits);
    QVERIFY(bareFolderIsEmpty());
    // state gives the bare word, while stateLine names the stick that the row waits for.
    QCOMPARE(TransferTexts::state(*queue.row(ids[0]), false), TransferTexts::stateWord(TransferRow::State::Waiting));
    // The operator cancels one; the other starts by itself once B is mounted again.
    queue.cancelOrRemove(ids[1]);
    QCOMPARE(queue.row(ids[1])->state, TransferRow::State::Cancelled);
    QVERIFY(bareFolderIsEmpty());
    // Mounted over the bare folder, so the path stays the same and only what lies behind it
    // changes.
    TmpfsMount stickB(mountB, 4 << 20);
    QVERIFY2(stickB.mounted(), qPrintable(stickB.error()));
    // Another stick mounted there is not B; B itself may come back first in the scan.
    queue.setDevices({a, {QStringLiteral("Verbatim Store USB Device1"), mountB, {}}});
    QTRY_COMPARE(TransferTexts::stateLine(*queue.row(ids[0]), false), waits);
    QCOMPARE(readFile(mountB + QStringLiteral("/a.txt")), QByteArray("<missing>"));
    // B now comes first in the list and with another number. The new scan is the only trigger;
    // nothing asks for the row to be retried.
    queue.setDevices({{QStringLiteral("Kingston DataTraveler USB Device0"), mountB, {}}, a});
    QTRY_COMPARE_WITH_TIMEOUT(queue.row(ids[0])->state, TransferRow::State::Finished, 30000);
    QCOMPARE(readFile(mountB + QStringLiteral("/a.txt")), QByteArray("a"));
    // The row cancelled while B was away stays cancelled when B returns.
    QVERIFY(!QFile::exists(mountB + QStringLiteral("/b.txt")));
    QCOMPARE(leftovers(mountB), QStringList{});
    // The journal keeps the stick the row was made for.
    keeper.saveNow();
    keeper.waitForSaves();
    // The saved key is still the one ending in Device1, though the copy ran with the stick listed
    // as Device0.
    QCOMPARE(TransferJournal(journal).load().rows.at(0).receivingKey, keyB);
}

void tst_JournalRestart::handEditedRows_data()
{
    // One waiting or running row of a journal as someone may have edited it, restored by
    // journaldriver with sticks A and B known to the scan. "dropped": not restored, with
    // a warning; "waits": shown waiting for its stick; "copies": an honest row, done.
    // Nothing outside the sticks is ever read onto them, written or removed.
    QTest::addColumn<QString>("source");         // "@" stands for the test's folder
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("receivingRoot");
    QTest::addColumn<QString>("direction");
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<QString>("partial");
    QTest::addColumn<QString>("outcome");
    // Every absolute path lies under "/", so a check that the target is inside its root would pass
    // here. The root itself has to be refused.
    QTest::newRow("root is /") << "@/A/a.txt" << "@/outside/victim.txt" << "/" << "local" << QByteArray() << ""
                               << "dropped";
    // Root and target agree with each other, but no known stick is mounted at that root. The row
    // is kept waiting, as for a stick that is not plugged in.
    QTest::newRow("root is no stick") << "@/A/a.txt" << "@/outside/victim.txt" << "@/outside" << "local"
                                      << QByteArray() << "" << "waits";
    QTest::newRow("target outside its root") << "@/A/a.txt" << "@/outside/victim.txt" << "@/B" << "local"
                                             << QByteArray() << "" << "dropped";
    // The text begins with "@/B/", yet the path resolves to @/outside/victim.txt. Comparing the
    // beginnings of the strings would let it through.
    QTest::newRow("dot-dot in the target") << "@/A/a.txt" << "@/B/../outside/victim.txt" << "@/B" << "local"
                                           << QByteArray() << "" << "dropped";
    QTest::newRow("source off the sticks") << "@/outside/secret.txt" << "@/B/secret.txt" << "@/B" << "local"
                                           << QByteArray() << "" << "waits";
    // Without the number the prefix would fit the temporary files of any run, and also
    // outside/.filehub-notours if that folder were searched.
    QTest::newRow("prefix without a pid") << "@/A/a.txt" << "@/B/a.txt" << "@/B" << "local"
                                          << QByteArray(".filehub-") << "" << "dropped";
    QTest::newRow("prefix with more after it") << "@/A/a.txt" << "@/B/a.txt" << "@/B" << "local"
                                               << QByteArray(".filehub-12-notours") << "" << "dropped";
    QTest::newRow("unknown direction") << "@/A/a.txt" << "@/B/a.txt" << "@/B" << "sideways" << QByteArray() << ""
                                       << "dropped";
    // Cancelling a download removes the partial file its row names, so a partial outside the
    // receiving folder would let a row delete a foreign file.
    QTest::newRow("download's partial elsewhere") << "/pub/a.txt" << "@/B/a.txt" << "@/B" << "download"
                                                  << QByteArray() << "@/outside/.notours.filehub-part" << "dropped";
    // The prefix fits the planted B/.filehub-12-0, which has to be gone after the run.
    QTest::newRow("honest row") << "@/A/a.txt" << "@/B/a.txt" << "@/B" << "local" << QByteArray(".filehub-12-")
                                << "" << "copies";
}

// All the bait files are made for each data row, whatever it is about, so the checks at the end
// hold for every outcome.
void tst_JournalRestart::handEditedRows()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(QString, receivingRoot);
    QFETCH(QString, direction);
    QFETCH(QByteArray, prefix);
    QFETCH(QString, partial);
    QFETCH(QString, outcome);
    QTemporaryDir dir;
    TmpfsMount stickA(dir.filePath(QStringLiteral("A")), 4 << 20);
    TmpfsMount stickB(dir.filePath(QStringLiteral("B")), 4 << 20);
    QVERIFY2(stickA.mounted() && stickB.mounted(), qPrintable(stickA.error()));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("outside")));
    writeFile(dir.filePath(QStringLiteral("A/a.txt")), "from the stick");
    writeFile(dir.filePath(QStringLiteral("outside/victim.txt")), "victim");
    writeFile(dir.filePath(QStringLiteral("outside/secret.txt")), "secret");
    writeFile(dir.filePath(QStringLiteral("outside/.filehub-notours")), "not ours");
    writeFile(dir.filePath(QStringLiteral("outside/.notours.filehub-part")), "not ours");
    writeFile(dir.filePath(QStringLiteral("B/.filehub-12-0")), "a leftover of ours");
    // Takes the path by value because replace changes it in place. "@/A/a.txt" becomes the test
    // folder plus "/A/a.txt"; "/" and "/pub/a.txt" hold no "@" and stay as they are.
    auto at = [&](QString path) { return path.replace(QLatin1Char('@'), dir.path()); };
    JournalRow row;
    row.source = at(source);
    row.target = at(target);
    row.receivingRoot = at(receivingRoot);
    row.direction = direction;
    row.state = JournalRow::State::Running;
    // Set for every row, so that a row wrongly accepted would overwrite victim.txt without a
    // question and be caught below.
    row.decision = QStringLiteral("replace");
    row.temporaryPrefix = prefix;
    row.partial = at(partial);
    const QString journal = dir.filePath(QStringLiteral("j"));
    QVERIFY(TransferJournal(journal).save({row}));

    QProcess run;
    run.start(QStringLiteral(JOURNAL_DRIVER), {journal, "--stick", stickA.path(), "--stick", stickB.path()});
    QVERIFY(run.waitForFinished(60000));
    const QByteArray out = run.readAllStandardOutput();
    const QByteArray err = run.readAllStandardError();
    // The driver has to end normally even when its row was dropped or is still waiting.
    QCOMPARE(run.exitCode(), 0);
    const QByteArray shownTarget = QFile::encodeName(row.target);
    if (outcome == QLatin1String("dropped")) {
        // The Korean text says that the row was not restored. The warning must also name the
        // target as it stands in the journal, dot-dot included.
        QVERIFY2(err.contains("되살리지 않았습니다") && err.contains(shownTarget), err.constData());
        QVERIFY2(!out.contains("restored"), out.constData());
    } else if (outcome == QLatin1String("waits")) {
        QVERIFY2(out.contains("waiting " + shownTarget + ": Waiting for "), out.constData());
    } else {
        QVERIFY2(out.contains("finished verified /a.txt"), out.constData());
        QCOMPARE(readFile(row.target), QByteArray("from the stick"));
        QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("B/.filehub-12-0"))));
    }
    QCOMPARE(readFile(dir.filePath(QStringLiteral("outside/victim.txt"))), QByteArray("victim"));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("B/secret.txt"))));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("outside/.filehub-notours"))));
    QVERIFY(QFile::exists(dir.filePath(QStringLiteral("outside/.notours.filehub-part"))));
    // Four files were put there: victim.txt, secret.txt and the two with a leading dot, which
    // Hidden brings into the count. A fifth would mean that something was written outside the
    // sticks.
    QCOMPARE(QDir(dir.filePath(QStringLiteral("outside"))).entryList(QDir::Files | QDir::Hidden).size(), 4);
}

void tst_JournalRestart::restoredDownloadOfAnOlderJournal()
{
    // Journals of earlier versions name no receiving folder for a download: the scan's
    // stick that holds its target stands for it, whether the scan or the connection
    // comes first.
    for (bool scanFirst : {true, false}) {
        QTemporaryDir dir;
        TmpfsMount stick(dir.filePath(QStringLiteral("S")), 4 << 20);
        QVERIFY2(stick.mounted(), qPrintable(stick.error()));
        JournalRow row;
        row.source = QStringLiteral("/pub/film.mkv");
        // receivingRoot is left unset on this row; the target's path is the only hint to the
        // stick.
        row.target = stick.path() + QStringLiteral("/film.mkv");
        row.direction = QStringLiteral("download");
        row.state = JournalRow::State::Running;
        const QString journal = dir.filePath(QStringLiteral("j"));
        QVERIFY(TransferJournal(journal).save({row}));
        JournalReadingRemote remote(journal);
        // Set before the queue gets the remote, so that the queue begins without a connection and
        // the lambda below can make the change.
        remote.connected = false;
        TransferQueue queue;
        queue.setRemote(&remote);
        QueueJournal keeper(&queue, journal);
        QCOMPARE(keeper.restore(), QString());
        // The flag changes before the listener is told, so a listener that asks remoteConnected()
        // during the call gets the new answer.
        auto connect = [&] {
            remote.connected = true;
            remote.listener->remoteConnectionChanged(true);
        };
        if (!scanFirst)
            connect();
        queue.setDevices({{QStringLiteral("S"), stick.path(), {}}});
        if (scanFirst)
            connect();
        QTRY_COMPARE(remote.onDiskAtStart.size(), 1);
        // The snapshot was read from disk inside the start call, so the stick's folder had already
        // been filled in and saved by then.
        QCOMPARE(remote.onDiskAtStart[0].at(0).receivingRoot, stick.path());
    }
}

void tst_JournalRestart::remoteRowIsOnDiskBeforeItStarts_data()
{
    QTest::addColumn<bool>("download");
    QTest::newRow("download") << true;
    QTest::newRow("upload") << false;
}

void tst_JournalRestart::remoteRowIsOnDiskBeforeItStarts()
{
    // The plug-in makes the row's temporary file as soon as it starts: by then the
    // journal on disk names the row and that file.
    QFETCH(bool, download);
    QTemporaryDir dir;
    const QString journal = dir.filePath(QStringLiteral("j"));
    // Connected from the beginning, so the added transfer can start without a further signal.
    JournalReadingRemote remote(journal);
    TransferQueue queue;
    queue.setRemote(&remote);
    QueueJournal keeper(&queue, journal);
    QCOMPARE(keeper.restore(), QString());
    TransferRequest request;
    request.kind = download ? TransferRow::Kind::Download : TransferRow::Kind::Upload;
    // The upload's source is not created: the remote here only records the start and reads no
    // file.
    request.source = download ? QStringLiteral("/pub/film.mkv") : dir.filePath(QStringLiteral("film.mkv"));
    request.targetDir = download ? dir.path() : QStringLiteral("/pub");
    request.name = QStringLiteral("/film.mkv");
    request.fromText = QStringLiteral("from");
    request.toText = QStringLiteral("to");
    queue.add(request);
    QTRY_COMPARE(remote.onDiskAtStart.size(), 1);
    const QList<JournalRow> rows = remote.onDiskAtStart.first();
    QCOMPARE(rows.size(), 1);
    // The row is still Waiting on disk, because the save comes before the start and not after it.
    QCOMPARE(rows[0].state, JournalRow::State::Waiting);
    QCOMPARE(rows[0].direction, download ? QStringLiteral("download") : QStringLiteral("upload"));
    // The partial file belongs to the receiving side: the local folder for a download, /pub on the
    // server for an upload.
    QCOMPARE(rows[0].partial, download ? dir.filePath(QStringLiteral(".film.mkv.filehub-part"))
                                       : QStringLiteral("/pub/.film.mkv.filehub-part"));
}

void tst_JournalRestart::quitMidCopyResumes_data()
{
    QTest::addColumn<bool>("stopAll");
    QTest::newRow("window goes") << false;
    QTest::newRow("shutdown stops everything") << true;
}

void tst_JournalRestart::quitMidCopyResumes()
{
    // The program ends while copies run or wait: through the shutdown's stop of
    // everything, or with the window going. Neither is the operator cancelling the
    // rows: they are done after the next start. A row the operator cancelled stays so.
    QFETCH(bool, stopAll);
    QTemporaryDir dir;
    TmpfsMount mount1(dir.filePath(QStringLiteral("stick1")), 32 << 20);
    TmpfsMount mount2(dir.filePath(QStringLiteral("stick2")), 32 << 20);
    QVERIFY2(mount1.mounted() && mount2.mounted(), qPrintable(mount1.error()));
    const QList<KnownDevice> sticks{{QStringLiteral("stick1"), mount1.path(), {}},
                                    {QStringLiteral("stick2"), mount2.path(), {}}};
    const QString journal = dir.filePath(QStringLiteral("j"));
    const QString stick2 = dir.filePath(QStringLiteral("stick2"));
    // Each file is 3 MiB of the first letter of its own name, so the content shows which source a
    // copy came from.
    for (const char *name : {"a.bin", "b.bin", "c.bin"})
        writeFile(dir.filePath(QStringLiteral("stick1/") + QLatin1String(name)), QByteArray(3 << 20, *name));
    auto request = [&](const char *name) {
        TransferRequest r;
        r.source = dir.filePath(QStringLiteral("stick1/") + QLatin1String(name));
        r.targetDir = stick2;
        r.name = QLatin1Char('/') + QLatin1String(name);
        r.fromText = QStringLiteral("usb Stick B");
        r.toText = QStringLiteral("usb Stick A");
        // Ties the row to stick2, so that it can be matched with the scan after the restart.
        r.receivingRoot = stick2;
        return r;
    };
    {
        // The end of this block plays the end of the program: the keeper is destroyed first, then
        // the queue. With stopAll the keeper is still there when the rows are stopped, and must
        // not record that as the operator's cancel.
        TransferQueue queue;
        QueueJournal keeper(&queue, journal);
        QCOMPARE(keeper.restore(), QString());
        queue.setDevices(sticks);
        // Paused before anything is added, so the small copies can't finish before the block ends.
        queue.setPaused(true);
        for (const char *name : {"a.bin", "b.bin", "c.bin"})
            queue.add(request(name));
        QTRY_COMPARE(queue.rowIds().size(), 3);
        // Waits until the worker really holds a copy; otherwise the end could come while all the
        // rows were merely listed.
        QTRY_VERIFY(queue.worker()->hasWork());
        queue.cancelOrRemove(queue.rowIds()[2]);
        QTRY_COMPARE(queue.row(queue.rowIds()[2])->state, TransferRow::State::Cancelled);
        if (stopAll)
            queue.stopAll();
    }
    // The first queue and keeper are gone, so the file is read in its final state. The size is
    // checked first because the rows are then indexed.
    QCOMPARE(states(journal).size(), 3);
    QVERIFY(!TransferJournal(journal).load().rows[0].ended());
    QVERIFY(!TransferJournal(journal).load().rows[1].ended());
    QCOMPARE(states(journal)[2], JournalRow::State::Cancelled);

    TransferQueue queue;
    QueueJournal keeper(&queue, journal);
    QCOMPARE(keeper.restore(), QString());
    queue.setDevices(sticks);
    QCOMPARE(queue.rowIds().size(), 3);
    // The texts given with the request come back from the journal, so a restored row reads as it
    // did before.
    QCOMPARE(queue.row(queue.rowIds()[0])->fromText, QStringLiteral("usb Stick B"));
    // The files can be checked only when no row is active any more; the new queue is not paused
    // and works through both copies.
    QTRY_VERIFY_WITH_TIMEOUT(!queue.hasActive(), 30000);
    QCOMPARE(readFile(dir.filePath(QStringLiteral("stick2/a.bin"))), QByteArray(3 << 20, 'a'));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("stick2/b.bin"))), QByteArray(3 << 20, 'b'));
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("stick2/c.bin"))));
    QCOMPARE(leftovers(stick2), QStringList{});
    // Polled because the save may reach the disk a little after the queue shows its rows as done.
    QTRY_COMPARE(states(journal), (QList<JournalRow::State>{JournalRow::State::Verified, JournalRow::State::Verified,
                                                            JournalRow::State::Cancelled}));
}

// Runs with a QCoreApplication and so needs no display, while the event loop used by the polling
// macros and QProcess is still there.
QTEST_GUILESS_MAIN(tst_JournalRestart)
#include "tst_journalrestart.moc"
