// The backup engine on two real tmpfs sticks: the mirror, its manifest checked by
// xxh128sum, incremental runs, a file failing its verification, cancel, a run
// killed mid-way and continued, and a target without room.

#include "backupjob.h"
#include "backupmanifest.h"
#include "backupplan.h"
#include "filecopier.h"
#include "posixio.h"
#include "testmounts.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <chrono>
#include <future>
#include <memory>
#include <thread>

namespace {

// Sets the times only after close(), since a buffered write flushed later would move the
// modification time again. The odd nanosecond part, 123456789, lets a comparison notice a copy
// that keeps whole seconds only. A failing check in here returns from this helper alone, so the
// calling test goes on with its failure already noted.
void writeFile(const QString &path, const QByteArray &content, qint64 mtimeSeconds)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly | QIODevice::Truncate), qPrintable(path));
    QCOMPARE(file.write(content), content.size());
    file.close();
    const struct timespec times[2] = {{mtimeSeconds, 0}, {mtimeSeconds, 123456789}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// Call it after everything inside the folder exists: creating or removing an entry sets the
// folder's own modification time to now. The 5 ns serve the same purpose as the nanoseconds of a
// file.
void setFolderTime(const QString &path, qint64 mtimeSeconds)
{
    const struct timespec times[2] = {{mtimeSeconds, 0}, {mtimeSeconds, 5}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, 0), 0);
}

// The seed fixes the content, so the same size and seed give the same bytes on every run and a
// failure can be repeated. bounded(256) yields 0 to 255, so zero bytes and newlines occur as well.
QByteArray randomBytes(qsizetype size, quint32 seed)
{
    QByteArray bytes(size, Qt::Uninitialized);
    QRandomGenerator generator(seed);
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char(generator.bounded(256));
    return bytes;
}

// Every entry below root: "<path>" -> "D <mtime>" or "F <mtime> <content>".
QMap<QString, QByteArray> treeOf(const QString &root, bool filesOnly = false)
{
    // Keys are relative to root, so the trees of the source and the mirror can be compared
    // directly. The root folder itself is not an entry, and its time is therefore never compared.
    QMap<QString, QByteArray> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        struct stat st;
        // lstat looks at a link itself, not at what it points to. An entry that vanished since it
        // was listed is left out.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        // The nanoseconds are appended without padding: 5 ns after 1400000000 reads
        // "1400000000.5". That is no decimal fraction, but equal times give equal text and
        // different times different text, which is all a comparison needs.
        const QByteArray time = QByteArray::number(qint64(st.st_mtim.tv_sec)) + '.'
                + QByteArray::number(qint64(st.st_mtim.tv_nsec));
        QByteArray what;
        if (S_ISDIR(st.st_mode)) {
            // Folders are dropped where only the files matter: removing a temporary file changes
            // its folder's time although no file in place has changed.
            if (filesOnly)
                continue;
            what = "D " + time;
        } else {
            QFile file(path);
            file.open(QIODevice::ReadOnly);
            what = "F " + time + ' ' + file.readAll();
        }
        tree.insert(QDir(root).relativeFilePath(path), what);
    }
    return tree;
}

// Lists the backup's temporary files by their name prefix, below root at any depth. The leading
// dot matters twice: such entries are only seen with QDir::Hidden, and the regular folder
// "filehub-backups" does not match.
QStringList leftovers(const QString &root)
{
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (it.fileName().startsWith(QLatin1String(".filehub-backup")))
            found << path;
    }
    return found;
}

// xxh128sum -c in the mirror; its whole output on failure.
QString checkManifest(const QString &mirror, const QString &manifest, int *lines = nullptr)
{
    QProcess check;
    // The manifest names its files relative to the mirror, so the tool has to run there.
    check.setWorkingDirectory(mirror);
    check.start(QStringLiteral("xxh128sum"), {QStringLiteral("-c"), manifest});
    // False as well when the tool could not be started, so a machine without xxh128sum fails here.
    // `lines` is left untouched in that case.
    if (!check.waitForFinished(30000))
        return QStringLiteral("xxh128sum did not finish");
    const QByteArray out = check.readAllStandardOutput() + check.readAllStandardError();
    if (lines)
        *lines = int(out.count("OK\n"));
    if (check.exitStatus() != QProcess::NormalExit || check.exitCode() != 0)
        return QString::fromUtf8(out);
    return QString();
}

// A job that tells which files it recorded and can act at a chosen read-back.
class WatchedJob : public BackupJob
{
public:
    using BackupJob::BackupJob;
    // Runs inside run(), on the thread that called it, so the job stands still until it returns. n
    // counts from 1 over the life of the object, which is why each test makes a new job for each
    // run.
    std::function<void(int n, const QString &path)> atReadBack;
    // Files copied by this job, in the order they were recorded. Skipped files do not appear,
    // which is what the tests of later runs rely on.
    QList<QByteArray> recorded;

protected:
    // Called when the copy at `path` is written but not yet compared, so a change made to that
    // file here is what the verification gets to see.
    void beforeReadBack(const QString &path) override
    {
        ++m_readBacks;
        // Calling an empty std::function throws, and many tests set no hook.
        if (atReadBack)
            atReadBack(m_readBacks, path);
    }
    void fileRecorded(const QByteArray &path) override { recorded.append(path); }

private:
    int m_readBacks = 0;
};

// Together with kUuid this gives the folder name "USB DISK 1234-ABCD" that mirror() spells out;
// change them together.
const char *const kName = "USB DISK";
const char *const kUuid = "1234-ABCD";

}

// Qt Test runs each private slot as a test and calls init() before and cleanup() after it, for
// every data row too, so no test depends on what another left behind. Tests that need the sticks
// call mount() themselves; the text and name tests run without mounting.
class tst_Backup : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void folderName_data();
    void folderName();
    void recordLines();
    void reportText();

    void firstBackupMirrorsTheStick();
    void secondRunCopiesOnlyWhatChanged();
    void failedVerificationFailsThatFileOnly();
    void cancelStopsWriting();
    void cancelFromAnotherThread();
    void removedStickStopsTheRun();
    void killedRunContinues();
    void tooLittleSpaceIsRefused();
    void fileUnderWayMovesTheBar();

private:
    BackupRequest request() const
    {
        return {m_sourceRoot, QString::fromUtf8(kName), QString::fromUtf8(kUuid), m_targetRoot, m_targetRoot};
    }
    // Written out by hand instead of asked from the job, so that the tests check the job's choice
    // of folder against it. Reports, manifests and the progress record live beside it, in the same
    // path with ".reports" added.
    QString mirror() const { return m_targetRoot + "/filehub-backups/USB DISK 1234-ABCD"; }
    void makeTree();
    bool mount(int targetKiB);

    // Holds the two folders the sticks are mounted on, so it has to outlive both mounts.
    std::unique_ptr<QTemporaryDir> m_dir;
    ScopedMount m_source;
    ScopedMount m_target;
    QString m_sourceRoot;
    QString m_targetRoot;
};

void tst_Backup::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_sourceRoot = m_dir->filePath(QStringLiteral("source"));
    m_targetRoot = m_dir->filePath(QStringLiteral("target"));
    QDir().mkpath(m_sourceRoot);
    QDir().mkpath(m_targetRoot);
}

// Returns false instead of skipping by itself, because QSKIP only leaves the function it stands
// in. The source gets 32 MiB; the size of the target is the caller's choice, 2048 giving a stick
// of 2 MiB.
bool tst_Backup::mount(int targetKiB)
{
    m_source = ScopedMount::tmpfs(m_sourceRoot, 32 * 1024);
    m_target = ScopedMount::tmpfs(m_targetRoot, targetKiB);
    return m_source.valid() && m_target.valid();
}

// Also runs after a failed or skipped test. The mounts go first: removing the temporary folder
// deletes its tree, which cannot work on folders that are still mount points.
void tst_Backup::cleanup()
{
    m_source.release();
    m_target.release();
    m_dir.reset();
}

// Nine files, a number the tests count on: 3 copied before a cancel leave 6, for instance. The
// names cover blanks at the start and inside, a hidden file, Korean letters and a backslash, which
// is an ordinary character in a Linux file name. Adding or removing a file here means changing
// those counts.
void tst_Backup::makeTree()
{
    const QString s = m_sourceRoot;
    writeFile(s + "/a/b/c/deep.txt", "deep", 1500000000);
    writeFile(s + "/a/b/side.txt", "side", 1500000100);
    writeFile(s + QString::fromUtf8("/사진 모음/여름 휴가.jpg"), randomBytes(300000, 1), 1600000000);
    writeFile(s + "/ blank start.txt", "blank", 1500000200);
    writeFile(s + "/name with  spaces .txt", "spaces", 1500000300);
    writeFile(s + "/empty.bin", QByteArray(), 1500000400);
    // 5 MiB and 17 bytes, 5242897 in all, so the last piece is a partial one whatever power of two
    // the copy works in.
    writeFile(s + "/big.bin", randomBytes(5 * 1024 * 1024 + 17, 2), 1500000500);
    writeFile(s + "/.hidden", "hidden", 1500000600);
    writeFile(s + "/back\\slash.txt", "backslash", 1500000700);
    QVERIFY(QDir().mkpath(s + "/empty folder"));
    // All folder times are set once the last file is in place, since every file created before
    // would have overwritten them.
    setFolderTime(s + "/empty folder", 1400000000);
    setFolderTime(s + "/a/b/c", 1400000100);
    setFolderTime(s + "/a/b", 1400000200);
    setFolderTime(s + "/a", 1400000300);
    setFolderTime(s + QString::fromUtf8("/사진 모음"), 1400000400);
}

void tst_Backup::folderName_data()
{
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("uuid");
    QTest::addColumn<QString>("expected");
    QTest::newRow("label and uuid") << "SanDisk Ultra (DATA)" << "1234-ABCD" << "SanDisk Ultra (DATA) 1234-ABCD";
    QTest::newRow("no uuid") << "Kingston DT" << "" << "Kingston DT";
    // Nine characters are refused, the slash, the backslash and seven more, and each one becomes
    // its own underscore.
    QTest::newRow("refused characters") << "a/b\\c:d*e?f\"g<h>i|j" << "" << "a_b_c_d_e_f_g_h_i_j";
    QTest::newRow("control character") << QString("x\ty\nz") << "" << "x_y_z";
    // Dots and blanks go from both ends, so the folder does not end up hidden.
    QTest::newRow("dots and blanks") << " ..hidden. " << "" << "hidden";
    // Nothing is left once the dots are gone, and without a uuid the fixed word stands in. With a
    // uuid, as in the last row, the uuid alone is the name.
    QTest::newRow("only dots") << ".." << "" << "stick";
    QTest::newRow("nothing") << "" << "" << "stick";
    QTest::newRow("korean") << QString::fromUtf8("내 USB") << "" << QString::fromUtf8("내 USB");
    QTest::newRow("uuid only") << "" << "0A1B" << "0A1B";
}

void tst_Backup::folderName()
{
    QFETCH(QString, shown);
    QFETCH(QString, uuid);
    QFETCH(QString, expected);
    QCOMPARE(backupFolderName(shown, uuid), expected);
    // 300 letters of three bytes each would be 900 bytes. The result is 198 bytes, 66 whole
    // letters, so the cut never splits one, and the name stays below the usual limit of 255 bytes
    // even with ".reports" added.
    QCOMPARE(backupFolderName(QString(300, QChar(0xD55C)), QString()).toUtf8().size(), 198);
}

void tst_Backup::recordLines()
{
    // Any name comes back from the record; the manifest leaves out what xxh128sum cannot read.
    for (const QByteArray &path : {QByteArray("plain.txt"), QByteArray("a b/c\\d"), QByteArray("line\nbreak"),
                                   QByteArray("trailing\\")}) {
        // The two times differ so that a mix-up of source and mirror time would show.
        const BackupEntry entry{path, 42, 1700000000123456789, 1700000000000000000, {0x0123456789abcdefULL, 42}};
        BackupEntry back;
        const QByteArray line = recordLine(entry);
        QVERIFY(line.endsWith('\n'));
        // The parser takes a line without its newline, hence chopped(1).
        QVERIFY2(parseRecordLine(QByteArrayView(line).chopped(1), back), line.constData());
        QCOMPARE(back.path, path);
        QCOMPARE(back.size, 42);
        QCOMPARE(back.sourceMtimeNs, entry.sourceMtimeNs);
        QCOMPARE(back.mirrorMtimeNs, entry.mirrorMtimeNs);
        QVERIFY(back.digest == entry.digest);
        // Empty exactly for the name with a line break. A backslash, even at the end of the name,
        // still gets its manifest line.
        QCOMPARE(manifestLine(entry).isEmpty(), path.contains('\n'));
    }
    // The first half of the digest comes first and both are padded to 16 digits: 42 is 2a, written
    // as 000000000000002a.
    QCOMPARE(digestHex({0x0123456789abcdefULL, 42}), QByteArray("0123456789abcdef000000000000002a"));
    BackupEntry bad;
    // Refused for a digest that is not hexadecimal, and below for an empty name after the last
    // blank.
    QVERIFY(!parseRecordLine("zz 1 2 3 x", bad));
    QVERIFY(!parseRecordLine("0123456789abcdef000000000000002a 1 2 3 ", bad));

    // A line torn by a power loss is left out, the whole ones before it stay.
    QTemporaryDir dir;
    const filehub::UniqueFd fd(::open(QFile::encodeName(dir.path()).constData(), O_RDONLY | O_DIRECTORY));
    {
        // The inner block ends the writer before the file is opened a second time to damage it.
        BackupRecordWriter writer;
        QVERIFY(writer.open(fd.get(), "record"));
        QVERIFY(writer.append({"one", 1, 2, 3, {4, 5}}));
    }
    QFile torn(dir.filePath("record"));
    QVERIFY(torn.open(QIODevice::Append));
    // Takes away the newline and the two bytes before it, as if the write had stopped there.
    torn.write(recordLine({"two", 1, 2, 3, {4, 5}}).chopped(3));
    torn.close();
    {
        BackupRecordWriter writer;   // goes on after the torn line
        QVERIFY(writer.open(fd.get(), "record"));
        QVERIFY(writer.append({"three", 1, 2, 3, {4, 5}}));
    }
    BackupEntries entries;
    QVERIFY(readRecord(fd.get(), "record", entries));
    // The sets must be equal, so neither "two" nor a shortened form of it may appear, and "three"
    // must not have been joined to the torn line.
    QCOMPARE(QSet<QByteArray>(entries.keyBegin(), entries.keyEnd()), (QSet<QByteArray>{"one", "three"}));
}

void tst_Backup::reportText()
{
    // The report as it lands on the target, labels in Korean, one line each.
    BackupReport report;
    report.outcome = BackupReport::Outcome::CompletedWithErrors;
    report.source = QStringLiteral("USB DISK 1234-ABCD  /media/USB");
    report.target = QStringLiteral("/media/BACKUP/filehub-backups/USB DISK 1234-ABCD");
    report.start = QDateTime(QDate(2027, 1, 1), QTime(9, 58, 7));
    // 3725 seconds are 1 h 2 min 5 s, so 09:58:07 becomes 11:00:12 and the duration reads 1:02:05.
    report.end = report.start.addSecs(3725);
    report.filesTotal = 12;
    // 3145728 bytes, shown as 3.0 MB with the exact count in brackets. The 100 skipped bytes below
    // stay "100 B" without brackets, since nothing was rounded.
    report.bytesTotal = 3 * 1024 * 1024;
    report.filesCopied = 9;
    report.bytesCopied = 2048;
    report.filesSkipped = 2;
    report.bytesSkipped = 100;
    report.failed = {{QStringLiteral("사진/a.jpg"), QStringLiteral("verify failed: content differs")}};
    report.removedOnSource = {QStringLiteral("old.txt")};
    report.notInManifest = {QStringLiteral("two lines")};
    // Compares the whole text, so the order of the lines, the indent of the listed files and the
    // last newline are all fixed by this test.
    QCOMPARE(report.text(), QStringLiteral("결과: 완료 (오류 있음)\n"
                                           "원본: USB DISK 1234-ABCD  /media/USB\n"
                                           "대상: /media/BACKUP/filehub-backups/USB DISK 1234-ABCD\n"
                                           "시작: 2027-01-01 09:58:07\n"
                                           "끝: 2027-01-01 11:00:12\n"
                                           "걸린 시간: 1:02:05\n"
                                           "원본의 파일: 파일 12개, 3.0 MB (3145728 bytes)\n"
                                           "복사함: 파일 9개, 2.0 KB (2048 bytes)\n"
                                           "바뀌지 않아 건너뜀: 파일 2개, 100 B\n"
                                           "실패: 1\n"
                                           "  사진/a.jpg: verify failed: content differs\n"
                                           "원본에서 지워졌지만 남겨 둠: 1\n"
                                           "  old.txt: removed on the source, kept\n"
                                           "매니페스트에 없음: 1\n"
                                           "  two lines: 복사함, 이름에 줄바꿈이 있어 매니페스트에 없음\n"));
    // A run that did not start says why, right below its word.
    BackupReport refused;
    refused.outcome = BackupReport::Outcome::Refused;
    refused.reason = BackupTexts::notEnoughSpace(2048, 1024);
    QVERIFY(refused.text().startsWith(QStringLiteral("결과: 시작할 수 없음\n사유: 대상의 빈 공간이 부족합니다: "
                                                     "2.0 KB (2048 bytes) 필요, 1.0 KB (1024 bytes) 남음\n")));
}

void tst_Backup::firstBackupMirrorsTheStick()
{
    if (!mount(32 * 1024))
        QSKIP("tmpfs cannot be mounted here");
    makeTree();
    WatchedJob job(request());
    const BackupReport report = job.run();
    QCOMPARE(report.word(), QStringLiteral("완료"));
    QCOMPARE(report.filesCopied, 9);
    QCOMPARE(report.filesTotal, 9);
    QCOMPARE(report.failed.size(), 0);
    QCOMPARE(job.mirrorFolder(), mirror());
    QCOMPARE(treeOf(mirror()), treeOf(m_sourceRoot));   // names, bytes, file and folder times
    QVERIFY(leftovers(m_targetRoot).isEmpty());

    // The reports folder stands beside the mirror, not in it; inside, it would show up as an extra
    // entry in the tree comparison above.
    QVERIFY(job.manifestPath().startsWith(mirror() + ".reports/"));
    QVERIFY(job.manifestPath().endsWith(".xxh128"));
    QCOMPARE(QFileInfo(job.reportPath()).completeBaseName(), QFileInfo(job.manifestPath()).completeBaseName());
    // A date and a time to the second, such as "2027-01-01 095807".
    QVERIFY(QRegularExpression("^\\d{4}-\\d\\d-\\d\\d \\d{6}$").match(QFileInfo(job.reportPath()).completeBaseName()).hasMatch());
    int verified = 0;
    const QString problem = checkManifest(mirror(), job.manifestPath(), &verified);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // The empty file and the one with a backslash in its name are among the nine.
    QCOMPARE(verified, 9);
    QFile reportFile(job.reportPath());
    QVERIFY(reportFile.open(QIODevice::ReadOnly));
    const QString text = QString::fromUtf8(reportFile.readAll());
    QCOMPARE(text, report.text());
    QVERIFY(text.startsWith(QStringLiteral("결과: 완료\n")));
    QVERIFY(text.contains(QStringLiteral("\n복사함: 파일 9개, ")));
    QVERIFY(text.contains(m_sourceRoot));
    // The run's own progress record is gone once the manifest is there.
    QVERIFY(!QFile::exists(mirror() + ".reports/.filehub-progress"));
    const BackupProgress progress = job.progress();
    QCOMPARE(progress.phase, BackupPhase::Ended);
    QCOMPARE(progress.filesDone, 9);
    QCOMPARE(progress.bytesDone, progress.bytesTotal);
}

void tst_Backup::secondRunCopiesOnlyWhatChanged()
{
    if (!mount(32 * 1024))
        QSKIP("tmpfs cannot be mounted here");
    makeTree();
    QCOMPARE(WatchedJob(request()).run().word(), QStringLiteral("완료"));

    writeFile(m_sourceRoot + "/a/b/side.txt", "side, changed", 1500009999);   // changed
    writeFile(m_sourceRoot + "/a/new.txt", "new", 1500010000);                 // added
    QVERIFY(QFile::remove(m_sourceRoot + "/ blank start.txt"));               // deleted
    // Same size, new time only: changed as well.
    const struct timespec touched[2] = {{1, 0}, {1700000000, 0}};
    QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(m_sourceRoot + "/.hidden").constData(), touched, 0), 0);
    // A mirror file changed on the target is copied again too.
    const QString tampered = mirror() + "/empty.bin";
    // Gets the same modification time, to the nanosecond, that makeTree() gave the source file.
    // Only the size, 1 instead of 0, tells that the mirror file is no longer the one recorded.
    writeFile(tampered, "x", 1500000400);

    WatchedJob job(request());
    const BackupReport report = job.run();
    QCOMPARE(report.word(), QStringLiteral("완료"));
    QCOMPARE(QSet<QByteArray>(job.recorded.begin(), job.recorded.end()),
             (QSet<QByteArray>{"a/b/side.txt", "a/new.txt", ".hidden", "empty.bin"}));
    QCOMPARE(report.filesCopied, 4);
    // The source still has nine files, one deleted and one added. Four of them are copied and the
    // other five are left alone.
    QCOMPARE(report.filesSkipped, 5);
    QCOMPARE(report.removedOnSource, QList<QString>{" blank start.txt"});
    QVERIFY(report.text().contains(" blank start.txt: removed on the source, kept"));

    // The deleted file stays in the mirror and in its manifest; the rest is the source.
    QMap<QString, QByteArray> expected = treeOf(m_sourceRoot);
    const QMap<QString, QByteArray> mirrored = treeOf(mirror());
    QVERIFY(mirrored.contains(" blank start.txt"));
    // This value and the one for "a" come from the mirror itself, so the comparison only shows
    // that the two entries exist. The bytes of the kept file are covered by the manifest check
    // below.
    expected.insert(" blank start.txt", mirrored.value(" blank start.txt"));
    expected.insert("a", mirrored.value("a"));   // the folder time is the source's at the run
    QCOMPARE(mirrored, expected);
    int verified = 0;
    const QString problem = checkManifest(mirror(), job.manifestPath(), &verified);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    // Nine files of the source and the kept one.
    QCOMPARE(verified, 10);

    // Nothing changed: nothing copied, the deleted file still kept and reported.
    WatchedJob third(request());
    const BackupReport again = third.run();
    QCOMPARE(again.filesCopied, 0);
    QCOMPARE(again.filesSkipped, 9);
    // The deleted file is reported by every later run, not just by the first that misses it.
    QCOMPARE(again.removedOnSource.size(), 1);
    QVERIFY(checkManifest(mirror(), third.manifestPath()).isEmpty());
    // One report for each run. The names only count seconds, so runs that fall into the same
    // second still have to end up in separate files.
    QCOMPARE(QDir(mirror() + ".reports").entryList({"*.txt"}).size(), 3);
}

void tst_Backup::failedVerificationFailsThatFileOnly()
{
    if (!mount(32 * 1024))
        QSKIP("tmpfs cannot be mounted here");
    makeTree();
    WatchedJob job(request());
    QString flipped;
    job.atReadBack = [&flipped](int n, const QString &path) {
        if (n != 3)
            return;
        // The device gives back other bytes than were written.
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QByteArray first = file.read(1);
        // The empty file has no byte to flip. `flipped` then stays empty and the check after the
        // run fails, instead of the test passing without having damaged anything.
        if (first.isEmpty())
            return;
        // Changes one bit and leaves the size as it was, so only a comparison of the content can
        // find it.
        first[0] = char(first[0] ^ 0x40);
        // Reading moved the position to 1; without the seek the second byte would be overwritten.
        // The file is closed when the hook returns, which puts the change in place before the job
        // reads.
        file.seek(0);
        file.write(first);
        flipped = path;
    };
    const BackupReport report = job.run();
    QVERIFY(!flipped.isEmpty());
    QCOMPARE(report.outcome, BackupReport::Outcome::CompletedWithErrors);
    QCOMPARE(report.word(), QStringLiteral("완료 (오류 있음)"));
    QCOMPARE(report.failed.size(), 1);
    QCOMPARE(report.failed.front().reason, QStringLiteral("확인 실패: 내용이 다릅니다"));
    QCOMPARE(report.filesCopied, 8);
    const QString failed = report.failed.front().path;
    // A copy that fails its check never appears under its final name, and its temporary file is
    // removed as well.
    QVERIFY(!QFile::exists(mirror() + '/' + failed));
    QVERIFY(leftovers(m_targetRoot).isEmpty());
    QVERIFY(report.text().contains(failed + ": 확인 실패: 내용이 다릅니다"));
    QVERIFY(report.text().startsWith(QStringLiteral("결과: 완료 (오류 있음)\n")));
    int verified = 0;
    QVERIFY(checkManifest(mirror(), job.manifestPath(), &verified).isEmpty());
    QCOMPARE(verified, 8);

    // The next run copies that one file and is done.
    WatchedJob next(request());
    const BackupReport second = next.run();
    QCOMPARE(second.word(), QStringLiteral("완료"));
    // Exactly one entry: the eight files verified before are recognised from the first run and
    // skipped.
    QCOMPARE(next.recorded, QList<QByteArray>{failed.toUtf8()});
    QVERIFY(checkManifest(mirror(), next.manifestPath(), &verified).isEmpty());
    QCOMPARE(verified, 9);
}

void tst_Backup::cancelStopsWriting()
{
    if (!mount(32 * 1024))
        QSKIP("tmpfs cannot be mounted here");
    makeTree();
    WatchedJob job(request());
    QMap<QString, QByteArray> atCancel;
    job.atReadBack = [&](int n, const QString &path) {
        // At the fourth read-back three files are done and the fourth is written but not verified,
        // so the cancel falls in the middle of a file.
        if (n != 4)
            return;
        const BackupProgress progress = job.progress();
        QCOMPARE(progress.phase, BackupPhase::Copying);
        QCOMPARE(progress.filesDone, 3);
        QCOMPARE(progress.filesTotal, 9);
        QCOMPARE(progress.filesScanned, 9);
        QVERIFY(progress.bytesDone > 0 && progress.bytesDone < progress.bytesTotal);
        job.cancel();
        // Taken after cancel() but before the job goes on, so any file put in place later shows up
        // as a difference at the end.
        atCancel = treeOf(mirror(), true);
        // The copies staged but not yet in place, the one under way among them, go.
        for (auto it = atCancel.begin(); it != atCancel.end();)
            it = QFileInfo(it.key()).fileName().startsWith(".filehub-backup-") ? atCancel.erase(it) : std::next(it);
        QVERIFY(!atCancel.contains(QDir(mirror()).relativeFilePath(path)));
    };
    const BackupReport report = job.run();
    QCOMPARE(report.outcome, BackupReport::Outcome::Cancelled);
    QCOMPARE(report.word(), QStringLiteral("중단됨"));
    QCOMPARE(report.filesCopied, 3);
    QCOMPARE(treeOf(mirror(), true), atCancel);   // nothing written after the cancel
    QVERIFY(leftovers(m_targetRoot).isEmpty());
    // A manifest stands for a finished run only. The report is written all the same and says that
    // the run was cancelled.
    QVERIFY(job.manifestPath().isEmpty());
    QVERIFY(QDir(mirror() + ".reports").entryList({"*.xxh128"}).isEmpty());
    QFile reportFile(job.reportPath());
    QVERIFY(reportFile.open(QIODevice::ReadOnly));
    QVERIFY(reportFile.readAll().startsWith(QStringLiteral("결과: 중단됨\n").toUtf8()));

    // Cancelled before it started: nothing at all is written.
    WatchedJob early(request());
    early.cancel();
    const BackupReport none = early.run();
    QCOMPARE(none.word(), QStringLiteral("중단됨"));
    QCOMPARE(treeOf(mirror(), true), atCancel);

    // The next run goes on: what was verified is not copied again.
    WatchedJob next(request());
    const BackupReport rest = next.run();
    QCOMPARE(rest.word(), QStringLiteral("완료"));
    // Nine less the three that were verified before the cancel.
    QCOMPARE(rest.filesCopied, 6);
    QCOMPARE(rest.filesSkipped, 3);
    for (const QByteArray &path : job.recorded)
        QVERIFY(!next.recorded.contains(path));
    QCOMPARE(treeOf(mirror()), treeOf(m_sourceRoot));
    QVERIFY(checkManifest(mirror(), next.manifestPath()).isEmpty());
}

void tst_Backup::cancelFromAnotherThread()
{
    if (!mount(32 * 1024))
        QSKIP("tmpfs cannot be mounted here");
    makeTree();
    // The worker holds at its second read-back until the cancel has been given.
    WatchedJob job(request());
    // Two signals in opposite directions: `held` tells the test that the worker has arrived,
    // `cancelled` lets the worker go on. A promise can be fulfilled only once, which holds because
    // the second read-back comes once per job.
    std::promise<void> held;
    std::promise<void> cancelled;
    std::shared_future<void> cancelGiven = cancelled.get_future().share();
    job.atReadBack = [&](int n, const QString &) {
        if (n != 2)
            return;
        held.set_value();
        // Both waits have a limit, so a run that goes wrong ends in a failed test and not in one
        // that hangs.
        cancelGiven.wait_for(std::chrono::seconds(30));
    };
    BackupReport report;
    std::thread worker([&] { report = job.run(); });
    const bool reached = held.get_future().wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    // Read while the worker is held, so the number of finished files is exactly one and not a
    // matter of timing.
    const BackupProgress progress = job.progress();
    job.cancel();
    cancelled.set_value();
    worker.join();
    // Checked only after join(). A failing QVERIFY returns at once, and destroying a thread that
    // was not joined ends the whole program. The join also makes `report` complete before it is
    // read.
    QVERIFY(reached);
    QCOMPARE(progress.phase, BackupPhase::Copying);
    QCOMPARE(progress.filesDone, 1);
    QCOMPARE(report.word(), QStringLiteral("중단됨"));
    QCOMPARE(report.filesCopied, 1);
    QCOMPARE(job.progress().phase, BackupPhase::Ended);
    QVERIFY(leftovers(m_targetRoot).isEmpty());
}

void tst_Backup::removedStickStopsTheRun()
{
    if (!mount(32 * 1024))
        QSKIP("tmpfs cannot be mounted here");
    makeTree();
    WatchedJob job(request());
    job.atReadBack = [this](int n, const QString &) {
        // The mark is set on FileCopier itself, by the path of the source root, not on the job.
        if (n == 3)
            FileCopier::deviceRemoved(m_sourceRoot);
    };
    const BackupReport report = job.run();
    // Taken back before the first check, because a failing one returns and would leave the root
    // marked as removed.
    FileCopier::deviceBack(m_sourceRoot);
    QCOMPARE(report.outcome, BackupReport::Outcome::Failed);
    QCOMPARE(report.word(), QStringLiteral("실패"));
    QCOMPARE(report.reason, FileCopier::kDeviceRemoved);
    QCOMPARE(report.filesCopied, 2);
    QCOMPARE(report.failed.size(), 1);   // the file under way; the rest is not tried
    QVERIFY(job.manifestPath().isEmpty());
    QVERIFY(leftovers(m_targetRoot).isEmpty());

    // Once the stick is back, the next run goes on where this one stopped.
    WatchedJob next(request());
    const BackupReport rest = next.run();
    QCOMPARE(rest.word(), QStringLiteral("완료"));
    // Nine less the two recorded before the stick was gone; the file under way at that moment is
    // copied anew.
    QCOMPARE(rest.filesCopied, 7);
    QCOMPARE(rest.removedOnSource.size(), 0);
    QVERIFY(checkManifest(mirror(), next.manifestPath()).isEmpty());
}

void tst_Backup::killedRunContinues()
{
    if (!mount(32 * 1024))
        QSKIP("tmpfs cannot be mounted here");
    makeTree();
    QProcess first;
    // A separate process, because a SIGKILL would take the test itself down. The driver holds at
    // its fifth read-back and says so on its output.
    first.start(QStringLiteral(BACKUP_DRIVER),
                {m_sourceRoot, m_targetRoot, QString::fromUtf8(kName), QString::fromUtf8(kUuid), "--hold-at", "5"});
    QVERIFY(first.waitForStarted(10000));
    QByteArray said;
    // The condition is tried again and again, and each try adds what has arrived since. The text
    // has to be collected, as the names recorded before the hold are read from it below.
    QTRY_VERIFY_WITH_TIMEOUT((said += first.readAllStandardOutput()).contains("holding"), 30000);
    // The files staged with the fifth, not yet read back, under their temporary names.
    QCOMPARE(leftovers(mirror()).size(), 5);
    first.kill();   // SIGKILL
    QVERIFY(first.waitForFinished(10000));
    QCOMPARE(first.exitStatus(), QProcess::CrashExit);
    QSet<QByteArray> done;
    for (const QByteArray &line : said.split('\n')) {
        // "recorded " is nine characters long, and mid(9) leaves the path.
        if (line.startsWith("recorded "))
            done.insert(line.mid(9));
    }
    QCOMPARE(done.size(), 4);
    QVERIFY(QDir(mirror() + ".reports").entryList({"*.xxh128"}).isEmpty());   // known incomplete

    QProcess second;
    second.start(QStringLiteral(BACKUP_DRIVER), {m_sourceRoot, m_targetRoot, QString::fromUtf8(kName), QString::fromUtf8(kUuid)});
    QVERIFY(second.waitForFinished(30000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    const QByteArray out = second.readAllStandardOutput();
    QVERIFY2(out.contains(QStringLiteral("result 완료\n").toUtf8()), out.constData());
    int copiedAgain = 0;
    for (const QByteArray &line : out.split('\n')) {
        if (line.startsWith("recorded ")) {
            // What the killed run had recorded must not be copied again, so its record has to
            // survive without the process having had a chance to tidy up.
            QVERIFY2(!done.contains(line.mid(9)), line.constData());
            ++copiedAgain;
        }
    }
    QCOMPARE(copiedAgain, 5);
    // The five temporary files of the killed run are gone too, although a different process made
    // them.
    QVERIFY(leftovers(m_targetRoot).isEmpty());
    QCOMPARE(treeOf(mirror()), treeOf(m_sourceRoot));
    const QStringList manifests = QDir(mirror() + ".reports").entryList({"*.xxh128"});
    QCOMPARE(manifests.size(), 1);
    int verified = 0;
    const QString problem = checkManifest(mirror(), mirror() + ".reports/" + manifests.front(), &verified);
    QVERIFY2(problem.isEmpty(), qPrintable(problem));
    QCOMPARE(verified, 9);
}

void tst_Backup::tooLittleSpaceIsRefused()
{
    if (!mount(2048))
        QSKIP("tmpfs cannot be mounted here");
    writeFile(m_sourceRoot + "/one.bin", randomBytes(1500000, 3), 1500000000);
    writeFile(m_sourceRoot + "/two.bin", randomBytes(1000, 4), 1500000000);
    struct statvfs vfs;
    QCOMPARE(::statvfs(QFile::encodeName(m_targetRoot).constData(), &vfs), 0);
    const qint64 free = qint64(vfs.f_bavail) * qint64(vfs.f_frsize);
    // The job asks for 1 MiB on top of the files. Counting bare bytes, 1048576 + 1500000 + 1000 =
    // 2549576, more than the 2097152 of the stick, while the files alone would have fitted. The
    // reason is compared word for word, so this sum has to follow the one in the job.
    const qint64 needed = 1024 * 1024 + spaceNeededFor(1500000) + spaceNeededFor(1000);
    // Makes sure that the sizes chosen above really ask for more than there is, before the job is
    // judged on it.
    QVERIFY(needed > free);

    WatchedJob job(request());
    const BackupReport report = job.run();
    QCOMPARE(report.outcome, BackupReport::Outcome::Refused);
    QCOMPARE(report.reason, BackupTexts::notEnoughSpace(needed, free));
    QVERIFY(report.reason.contains(QString::number(needed)));
    QVERIFY(report.reason.contains(QString::number(free)));
    QVERIFY(job.recorded.isEmpty());
    // A refused run leaves the target as it was, without even a folder or a report.
    QVERIFY(QDir(m_targetRoot).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty());
}

// A main without a GUI application, so the tests need no display.
QTEST_GUILESS_MAIN(tst_Backup)
void tst_Backup::fileUnderWayMovesTheBar()
{
    // A large file moves the bar while it is written and read back: at the start of
    // each read-back every file of the batch is written (half its bytes) and those
    // before it are read back too.
    if (!mount(32 * 1024))
        QSKIP("tmpfs cannot be mounted here");
    // The total is 6291459 + 1000 = 6292459 bytes. It is odd, so the first value expected below,
    // half of it, is rounded down to 3146229.
    const qint64 big = 6 * 1024 * 1024 + 3;
    const qint64 small = 1000;
    writeFile(m_sourceRoot + "/big.bin", randomBytes(big, 3), 1500000000);
    writeFile(m_sourceRoot + "/small.txt", randomBytes(small, 4), 1500000000);
    WatchedJob job(request());
    QList<BackupProgress> seen;
    job.atReadBack = [&](int, const QString &) { seen.append(job.progress()); };
    QCOMPARE(job.run().word(), QStringLiteral("완료"));
    // One read-back for each file. It also guards the two indexes used below.
    QCOMPARE(seen.size(), 2);
    for (const BackupProgress &p : std::as_const(seen)) {
        QCOMPARE(p.phase, BackupPhase::Copying);
        QCOMPARE(p.bytesTotal, big + small);
    }
    QCOMPARE(seen[0].bytesDone, (big + small) / 2);
    // The big file is read back first and counts in full by now, the small one still by half:
    // (6292459 + 6291459) / 2 = 6291959.
    QCOMPARE(seen[1].bytesDone, (big + small + big) / 2);
    QCOMPARE(job.progress().bytesDone, big + small);
}

#include "tst_backup.moc"
