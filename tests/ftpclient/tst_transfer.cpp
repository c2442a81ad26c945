// Transfers of the client engine (file and folder, both ways) against pyftpdlib, our
// oruftpd and a fake server that cuts connections, refuses renames or lists bad names.
#include "ftptestserver.h"
#include "knownservers.h"
#include "listingparser.h"
#include "ftptransfer.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <atomic>
#include <thread>
#include <unistd.h>

using namespace oruftp;

namespace {

// Relative path -> SHA-256 of every file under root ("/" after folder names).
QMap<QString, QByteArray> treeOf(const QString &root)
{
    // Keys are relative to root, so two trees in different places compare equal when names and
    // contents match. QMap sorts its keys, which makes the order of the directory walk irrelevant.
    QMap<QString, QByteArray> tree;
    // Hidden is needed to see names with a leading dot, such as a leftover temporary file. Links
    // to folders are not followed, because FollowSymlinks is not set.
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(root).relativeFilePath(path);
        // A folder is entered with an empty value. The slash keeps it apart from a file of the
        // same name and lets an empty folder count in the comparison.
        if (it.fileInfo().isDir())
            tree.insert(rel + '/', QByteArray());
        else
            tree.insert(rel, QCryptographicHash::hash(readFile(path), QCryptographicHash::Sha256).toHex());
    }
    return tree;
}

// Searches the whole tree and stops at the first file name ending in Transfer::kTempSuffix.
// Temporary names begin with a dot, so without the Hidden filter this would miss them.
bool holdsTemporaries(const QString &root)
{
    QDirIterator it(root, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        if (it.next().endsWith(QLatin1String(Transfer::kTempSuffix)))
            return true;
    }
    return false;
}

// A folder with Korean and blank names, a sub-folder and an empty file.
void makeSampleFolder(const QString &dir)
{
    // Other tests depend on this content: roundTrip() expects 4 files and 307205 + 11 + 0 + 71680
    // = 378896 bytes, and verifiedDownloads() expects 4 digests. Change the numbers there together
    // with the files here.
    writeFile(dir + QStringLiteral("/한글 파일.bin"), randomBytes(300 * 1024 + 5, 21));
    writeFile(dir + QStringLiteral("/blank name.txt"), "blank name\n");
    writeFile(dir + QStringLiteral("/empty"), QByteArray());
    writeFile(dir + QStringLiteral("/sub dir/inner.bin"), randomBytes(70 * 1024, 22));
    // The empty folder adds nothing to the file count, but treeOf() lists it, so a transfer that
    // skips it fails the comparison. A failing QVERIFY returns from this helper, not from the test
    // that called it.
    QVERIFY(QDir().mkpath(dir + QStringLiteral("/sub dir/empty folder")));
}

// The real servers every round trip runs against.
QStringList testedServers()
{
    // Without FILEHUB_ORUFTPD in the build, the tests that take their rows from this list run
    // against pyftpdlib alone.
    QStringList servers{QStringLiteral("pyftpdlib")};
#ifdef FILEHUB_ORUFTPD
    servers << QStringLiteral("oruftpd");
#endif
    return servers;
}

} // namespace

// Runs whole transfers and then checks both ends directly on disk, since the servers serve folders
// below m_tmp on this machine. The two real servers start once and are shared by the tests, so
// names placed in their roots carry the row's tag or are otherwise distinct. Fake servers live
// inside one test function. The local folder and the trace are made anew for each row, and many
// checks search the trace for server replies to prove which path the engine took.
class tst_Transfer : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void listingFormats_data();
    void listingFormats();
    void roundTrip_data();
    void roundTrip();
    void manyFilesOnSeveralConnections_data();
    void manyFilesOnSeveralConnections();
    void droppedConnectionResumes_data();
    void droppedConnectionResumes();
    void restoredJobContinuesItsTemporaryFile_data();
    void restoredJobContinuesItsTemporaryFile();
    void verifiedDownloads_data();
    void verifiedDownloads();
    void wrongDigestFailsAndKeepsWhatWasThere();
    void refusedRename();
    void activeWhenPassiveIsRefused();
    void unsafeRemoteNames();
    void pauseHoldsAndCancelCleansUp_data();
    void pauseHoldsAndCancelCleansUp();
    void localSideFailures();
    void linksOnTheReceivingSide_data();
    void linksOnTheReceivingSide();

private:
    // The name and password are those the servers are started with in initTestCase(); change them
    // together.
    TransferLogin loginFor(quint16 port) const { return {"127.0.0.1", port, "user", "secret"}; }
    std::unique_ptr<Transfer> make(quint16 port, TransferJob::Direction direction, const QString &remote,
                                   const QString &local, bool folder, bool resume = false);

    // Declared before the servers and the trace, so it is destroyed after them: the folders stay
    // in place until the servers using them are gone.
    QTemporaryDir m_tmp;
    TestServer m_pyftpd;
    TestServer m_oruftpd;
    QString m_pyRoot, m_oruRoot, m_local;
    std::unique_ptr<TraceCapture> m_trace;
};

void tst_Transfer::initTestCase()
{
    // oruftpd offers TLS with a certificate of its own per run: remembered here.
    KnownServers::setDefaultFile(m_tmp.filePath(QStringLiteral("KnownServers.txt")));
    QVERIFY(m_tmp.isValid());
    m_pyRoot = m_tmp.filePath(QStringLiteral("py-root"));
    QVERIFY(QDir().mkpath(m_pyRoot));
    QVERIFY2(startPyFtpd(m_pyftpd, m_pyRoot, QStringLiteral("user"), QStringLiteral("secret")), m_pyftpd.errors());
#ifdef FILEHUB_ORUFTPD
    // The configuration folder lies beside the served root, not in it, so its files cannot turn up
    // in the trees the tests compare.
    m_oruRoot = m_tmp.filePath(QStringLiteral("oru-root"));
    const QString config = m_tmp.filePath(QStringLiteral("oru-config"));
    QVERIFY(QDir().mkpath(m_oruRoot) && QDir().mkpath(config));
    QVERIFY2(startOruFtpd(m_oruftpd, config, m_oruRoot, QStringLiteral("user"), QStringLiteral("secret")),
             m_oruftpd.errors());
#endif
}

void tst_Transfer::init()
{
    m_trace = std::make_unique<TraceCapture>();
    // Function and row name together give each row its own folder. A test without rows has no data
    // tag, which leaves the last part empty, as in "local-refusedRename-".
    m_local = m_tmp.filePath(QStringLiteral("local-%1-%2")
                                 .arg(QString::fromLatin1(QTest::currentTestFunction()),
                                      QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-')));
    // Clears what an earlier run of the same row may have left, so checks for missing or leftover
    // files start from an empty folder.
    QDir(m_local).removeRecursively();
    QVERIFY(QDir().mkpath(m_local));
}

void tst_Transfer::cleanup()
{
    // The trace has to be printed before the reset below drops it. A test's own Transfer objects
    // are destroyed when its function returns, so none of them still writes to the trace here.
    if (QTest::currentTestFailed())
        qWarning().noquote() << "transfer trace:\n" << QString::fromUtf8(m_trace->text());
    m_trace.reset();
}

// Builds a transfer with the settings the tests share: short of nothing but the job's own options,
// it gets the test timeouts, a small retry delay and the row's trace as output. The meaning of the
// paths depends on direction: an upload names a local source and a remote folder to put it in, a
// download names a remote source and a local folder. Digest checks have no parameter here, so
// those tests build their Transfer by hand.
std::unique_ptr<Transfer> tst_Transfer::make(quint16 port, TransferJob::Direction direction, const QString &remote,
                                             const QString &local, bool folder, bool resume)
{
    TransferJob job;
    job.direction = direction;
    // Remote names travel as UTF-8, while the local path is encoded the way the local file system
    // expects it.
    job.remotePath = remote.toUtf8();
    job.localPath = QFile::encodeName(local);
    job.isFolder = folder;
    job.resume = resume;
    auto t = std::make_unique<Transfer>(loginFor(port), job);
    t->setTimeouts(testTimeouts());
    t->setRetryDelay(50);
    t->setOutput(m_trace->file());
    return t;
}

void tst_Transfer::listingFormats_data()
{
    QTest::addColumn<bool>("mlsd");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArrayList>("names");
    QTest::addColumn<QList<qint64>>("sizes");  // -2 for a folder
    // The size 5000000000 is above 4294967296, so a 32-bit value would not hold it. The symbolic
    // link and the "total" line must give no entry, which leaves two of the four lines.
    QTest::newRow("LIST with blanks and a 64-bit size")
        << false
        << QByteArray("drwxr-xr-x 2 u g 4096 Jan 01 00:00 sub dir\r\n"
                      "-rw-r--r-- 1 u g 5000000000 Jan 01 2020 big file.bin\r\n"
                      "lrwxrwxrwx 1 u g 3 Jan 01 00:00 link -> x\r\ntotal 8\r\n")
        << QByteArrayList{"sub dir", "big file.bin"} << QList<qint64>{-2, 5000000000LL};
    // The name starts after the blank that ends the facts, so the semicolon and the blank inside
    // "a;b c.txt" belong to the name. The link entry is dropped along with cdir and pdir.
    QTest::newRow("MLSD facts, cdir and pdir skipped")
        << true
        << QByteArray("type=cdir;modify=20200101000000; .\r\ntype=pdir; ..\r\n"
                      "type=dir;modify=20200101000000; 사진 폴더\r\n"
                      "size=12;type=file;perm=r; a;b c.txt\r\n"
                      "type=OS.unix=slink:/x; link\r\n")
        << QByteArrayList{"사진 폴더", "a;b c.txt"} << QList<qint64>{-2, 12};
}

void tst_Transfer::listingFormats()
{
    QFETCH(bool, mlsd);
    QFETCH(QByteArray, text);
    QFETCH(QByteArrayList, names);
    QFETCH(QList<qint64>, sizes);
    const QList<ListEntry> entries = mlsd ? parseMlsdText(text) : parseListText(text);
    // The counts are compared first because a mismatch returns at once, which keeps the index into
    // names and sizes within range in the loop.
    QCOMPARE(entries.size(), names.size());
    for (int i = 0; i < entries.size(); ++i) {
        QCOMPARE(entries[i].name, names[i]);
        QCOMPARE(entries[i].isFolder, sizes[i] == -2);
        if (sizes[i] != -2)
            QCOMPARE(entries[i].size, sizes[i]);
    }
    // Refused are the empty name, the two dot names, names with a slash, and names with control
    // characters. The last one holds U+009B, a control character that takes two bytes in UTF-8, so
    // a check of bytes below 0x20 would miss it.
    for (const char *bad : {"..", ".", "", "a/b", "../x", "tab\there", "esc\x1b[2J", "c1\xc2\x9b"})
        QVERIFY2(!isSafeEntryName(bad), bad);
    QVERIFY(isSafeEntryName("한글 이름.txt"));
    // Leading dots alone are no reason to refuse a name; just "." and ".." as whole names are
    // special.
    QVERIFY(isSafeEntryName("..hidden"));
}

void tst_Transfer::roundTrip_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("upload");
    QTest::addColumn<bool>("folder");
    // Gives four rows per server. manyFilesOnSeveralConnections_data() uses the same table, so a
    // change of columns reaches that test as well.
    for (const QString &server : testedServers()) {
        const QByteArray s = server.toLatin1();
        QTest::addRow("%s download file", s.constData()) << server << false << false;
        QTest::addRow("%s download folder", s.constData()) << server << false << true;
        QTest::addRow("%s upload file", s.constData()) << server << true << false;
        QTest::addRow("%s upload folder", s.constData()) << server << true << true;
    }
}

// Byte for byte, Korean and blank names, totals known before the first byte, nothing
// temporary left on either side.
void tst_Transfer::roundTrip()
{
    QFETCH(QString, server);
    QFETCH(bool, upload);
    QFETCH(bool, folder);
    const bool oru = server == QLatin1String("oruftpd");
    const QString root = oru ? m_oruRoot : m_pyRoot;
    const quint16 port = oru ? m_oruftpd.port() : m_pyftpd.port();
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
    const QString remoteDir = QStringLiteral("/받는 곳 %1").arg(tag);
    // The remote folder is made directly on disk in the server's root. The tag in its name keeps
    // the rows apart, because the root is shared.
    QVERIFY(QDir().mkpath(root + remoteDir));

    QString source, receiving, arrived;
    if (upload) {
        source = m_local + QStringLiteral("/사진 폴더");
        receiving = root + remoteDir;
    } else {
        source = root + remoteDir + QStringLiteral("/사진 폴더");
        receiving = m_local;
    }
    // For a single file, source is extended inside the call and names the file from then on; the
    // arrival path and the remote path below are derived from the new value.
    if (folder)
        makeSampleFolder(source);
    else
        writeFile(source = source + QStringLiteral(" 한 파일.bin"), randomBytes(1024 * 1024 + 17, 23));
    arrived = receiving + '/' + QFileInfo(source).fileName();

    // An upload is given the folder to put things in, a download the path of the item itself. The
    // local argument of make() mirrors this.
    const QString remotePath = upload ? remoteDir : remoteDir + '/' + QFileInfo(source).fileName();
    auto t = make(port, upload ? TransferJob::Direction::Upload : TransferJob::Direction::Download, remotePath,
                  upload ? source : m_local, folder);
    QVERIFY2(t->run(), qPrintable(t->error()));
    if (folder) {
        QCOMPARE(treeOf(arrived), treeOf(source));
        // Folders are not counted as files: the sample has four files, the empty one included, and
        // two sub-folders.
        QCOMPARE(t->filesTotal(), 4);
        QCOMPARE(t->bytesTotal(), qint64(300 * 1024 + 5 + 11 + 70 * 1024));
    } else {
        QCOMPARE(readFile(arrived), readFile(source));
        QCOMPARE(t->filesTotal(), 1);
    }
    QCOMPARE(t->filesDone(), t->filesTotal());
    QCOMPARE(t->bytesDone(), t->bytesTotal());
    QVERIFY(!holdsTemporaries(root));
    QVERIFY(!holdsTemporaries(m_local));
    // Passive by default: EPSV where the server has it (pyftpdlib), PASV otherwise.
    QVERIFY(m_trace->text().contains(oru ? "[--]22" : "[--]229 "));
    QVERIFY(!m_trace->text().contains("PORT"));

    // The same file again, changed: it replaces the one that arrived before.
    if (!folder) {
        // The new content is 4000 bytes against 1048593 before, so a target that was overwritten
        // but not shortened would keep an old tail and fail the comparison.
        writeFile(source, randomBytes(4000, 27));
        auto again = make(port, upload ? TransferJob::Direction::Upload : TransferJob::Direction::Download, remotePath,
                          upload ? source : m_local, false);
        QVERIFY2(again->run(), qPrintable(again->error()));
        QCOMPARE(readFile(arrived), readFile(source));
    }
}

void tst_Transfer::manyFilesOnSeveralConnections_data() { roundTrip_data(); }

// A folder of many files moves on several connections at once; every file arrives whole
// and the counters add up.
void tst_Transfer::manyFilesOnSeveralConnections()
{
    QFETCH(QString, server);
    QFETCH(bool, upload);
    QFETCH(bool, folder);
    if (!folder)
        QSKIP("folders only");
    const bool oru = server == QLatin1String("oruftpd");
    const QString root = oru ? m_oruRoot : m_pyRoot;
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
    const QString source = (upload ? m_local : root) + QStringLiteral("/많은 파일 ") + tag;
    // Tied to the engine's constant and not to a fixed number, so the folder grows with it and
    // still calls for the second login checked below.
    constexpr int files = 3 * Transfer::kFilesPerExtraLane;
    qint64 total = 0;
    for (int i = 0; i < files; ++i) {
        // The upper bound is exclusive, so sizes run from 1 to 39999 bytes and differ from run to
        // run. That is why the expected total is summed up here.
        const QByteArray content = randomBytes(QRandomGenerator::global()->bounded(1, 40000), quint32(100 + i));
        total += content.size();
        // Files are spread over the sub-folders 0, 1 and 2; number 4, for example, becomes "1/f
        // 4.bin".
        writeFile(source + QStringLiteral("/%1/f %2.bin").arg(i % 3).arg(i), content);
    }
    const QString receiving = upload ? root : m_local;
    auto t = make(oru ? m_oruftpd.port() : m_pyftpd.port(),
                  upload ? TransferJob::Direction::Upload : TransferJob::Direction::Download,
                  upload ? QStringLiteral("/") : '/' + QFileInfo(source).fileName(), upload ? source : m_local, true);
    QVERIFY2(t->run(), qPrintable(t->error()));
    QCOMPARE(treeOf(receiving + '/' + QFileInfo(source).fileName()), treeOf(source));
    QCOMPARE(t->filesDone(), files);
    QVERIFY(m_trace->text().count("[--]230") >= 2);  // more than one login
    QCOMPARE(t->bytesTotal(), total);
    // The byte counter is fed from several connections, so an exact match shows that no block was
    // lost or counted twice.
    QCOMPARE(t->bytesDone(), total);
    QVERIFY(!holdsTemporaries(root));
    QVERIFY(!holdsTemporaries(m_local));
}

void tst_Transfer::droppedConnectionResumes_data()
{
    QTest::addColumn<bool>("upload");
    QTest::newRow("download") << false;
    QTest::newRow("upload") << true;
}

// The fake server cuts the first transfer after 100000 bytes: the next connection resumes
// there (REST) and the file arrives whole.
void tst_Transfer::droppedConnectionResumes()
{
    QFETCH(bool, upload);
    // "served" is the fake server's root and "stick" the local side. Both lie in the row's own
    // folder, so the download and upload rows do not meet.
    const QString served = m_local + QStringLiteral("/served");
    const QString stick = m_local + QStringLiteral("/stick");
    QVERIFY(QDir().mkpath(served) && QDir().mkpath(stick));
    // At 716803 bytes the file is well past the point where the server cuts, so the cut falls in
    // the middle of it.
    const QByteArray content = randomBytes(700 * 1024 + 3, 24);
    writeFile((upload ? stick : served) + QStringLiteral("/cut file.bin"), content);
    TestServer fake;
    QVERIFY(fake.start(QStringLiteral(FILEHUB_PYTHON3),
                       {QStringLiteral(FILEHUB_CLIENT_TEST_DIR "/fake_ftpd.py"), QStringLiteral("flaky"), served}));
    auto t = upload ? make(fake.port(), TransferJob::Direction::Upload, QStringLiteral("/"),
                           stick + QStringLiteral("/cut file.bin"), false)
                    : make(fake.port(), TransferJob::Direction::Download, QStringLiteral("/cut file.bin"), stick, false);
    QVERIFY2(t->run(), qPrintable(t->error()));
    QCOMPARE(readFile((upload ? served : stick) + QStringLiteral("/cut file.bin")), content);
    // A correct file alone could also come from starting over at byte 0; the 350 reply shows that
    // the second connection continued.
    QVERIFY(m_trace->text().contains("[--]350 restarting"));  // REST 100000 on the new connection
    QVERIFY(!holdsTemporaries(served));
    QVERIFY(!holdsTemporaries(stick));
}

void tst_Transfer::restoredJobContinuesItsTemporaryFile_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("upload");
    for (const QString &server : testedServers()) {
        const QByteArray s = server.toLatin1();
        QTest::addRow("%s download", s.constData()) << server << false;
        QTest::addRow("%s upload", s.constData()) << server << true;
    }
}

// A job restored after the program ended mid-transfer continues the temporary file the
// last run left (local for a download, on the server for an upload): the bytes it holds
// are not sent again, and the result is whole.
void tst_Transfer::restoredJobContinuesItsTemporaryFile()
{
    QFETCH(QString, server);
    QFETCH(bool, upload);
    const bool oru = server == QLatin1String("oruftpd");
    const QString root = oru ? m_oruRoot : m_pyRoot;
    const quint16 port = oru ? m_oruftpd.port() : m_pyftpd.port();
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-');
    const QString remoteDir = QStringLiteral("/이어서 %1").arg(tag);
    QVERIFY(QDir().mkpath(root + remoteDir));
    const QByteArray data = randomBytes(2 * 1024 * 1024 + 3, 31);
    const qint64 kept = 700 * 1024;
    const QString name = QStringLiteral("큰 파일.bin");
    const QString source = (upload ? m_local : root + remoteDir) + '/' + name;
    const QString receiving = upload ? root + remoteDir : m_local;
    writeFile(source, data);
    // The name has to match what the engine itself uses, a dot, the file name and the suffix, in
    // the folder of the target. The content is a true prefix of the data: 716800 of 2097155 bytes,
    // which leaves 1380355 to move.
    writeFile(receiving + QStringLiteral("/.") + name + QLatin1String(Transfer::kTempSuffix), data.left(kept));

    auto t = make(port, upload ? TransferJob::Direction::Upload : TransferJob::Direction::Download,
                  upload ? remoteDir : remoteDir + '/' + name, upload ? source : m_local, false, true);
    // The resume is told while the rest moves, not only once the file is in.
    std::atomic<qint64> resumedMidway{-1};
    t->setProgressHook([&] {
        // Takes the first report made before the file is complete and ignores later ones. Had the
        // engine still told 0 resumed bytes at that moment, the 0 would stay and fail the
        // comparison below.
        if (t->bytesDone() < data.size() && resumedMidway < 0)
            resumedMidway = t->resumedBytes();
    });
    QVERIFY2(t->run(), qPrintable(t->error()));
    QCOMPARE(readFile(receiving + '/' + name), data);
    QCOMPARE(t->resumedBytes(), kept);
    QCOMPARE(resumedMidway.load(), kept);
    QVERIFY(!holdsTemporaries(root));
    QVERIFY(!holdsTemporaries(m_local));
}

void tst_Transfer::verifiedDownloads_data()
{
    QTest::addColumn<QString>("server");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("verify");
    QTest::addColumn<int>("verified");
#ifdef FILEHUB_ORUFTPD
    QTest::newRow("oruftpd file") << QStringLiteral("oruftpd") << false << true << 1;
    // Four is the number of files in makeSampleFolder(); the empty file is verified like the
    // others.
    QTest::newRow("oruftpd folder") << QStringLiteral("oruftpd") << true << true << 4;
    QTest::newRow("oruftpd file, verify off") << QStringLiteral("oruftpd") << false << false << 0;
    // The direction is part of the server name: the test reads " upload" from its end and
    // "oruftpd" from its start.
    QTest::newRow("oruftpd upload folder") << QStringLiteral("oruftpd upload") << true << true << 4;
#endif
    // No HASH there: the size it announced is all that is compared.
    QTest::newRow("pyftpdlib file") << QStringLiteral("pyftpdlib") << false << true << 0;
}

// Each file is read back after its flush and compared with the server's SHA-256 where the
// server offers HASH; the transfer succeeds either way and says how many files matched.
void tst_Transfer::verifiedDownloads()
{
    QFETCH(QString, server);
    QFETCH(bool, folder);
    QFETCH(bool, verify);
    QFETCH(int, verified);
    const bool upload = server.endsWith(QLatin1String(" upload"));
    const bool oru = server.startsWith(QLatin1String("oruftpd"));
    const QString root = oru ? m_oruRoot : m_pyRoot;
    // One row name contains a comma, which is dropped as the tag becomes a file name: "oruftpd
    // file, verify off" gives "oruftpd-file-verify-off".
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-').remove(',');
    const QString source = (upload ? m_local : root) + QStringLiteral("/검증 ") + tag;
    if (folder)
        makeSampleFolder(source);
    else
        writeFile(source, randomBytes(3 * 1024 * 1024 + 7, 41));
    TransferJob job;
    job.direction = upload ? TransferJob::Direction::Upload : TransferJob::Direction::Download;
    job.remotePath = upload ? QByteArray("/") : ('/' + QFileInfo(source).fileName()).toUtf8();
    job.localPath = QFile::encodeName(upload ? source : m_local);
    job.isFolder = folder;
    job.verify = verify;
    Transfer t(loginFor(oru ? m_oruftpd.port() : m_pyftpd.port()), job);
    t.setTimeouts(testTimeouts());
    t.setOutput(m_trace->file());
    QVERIFY2(t.run(), qPrintable(t.error()));
    const QString arrived = (upload ? root : m_local) + '/' + QFileInfo(source).fileName();
    if (folder)
        QCOMPARE(treeOf(arrived), treeOf(source));
    else
        QCOMPARE(readFile(arrived), readFile(source));
    QCOMPARE(t.filesVerified(), verified);
    QVERIFY(!t.verifying());
    // The digest reply must be in the trace exactly when files were verified, so with verify off a
    // digest fetched and then ignored would fail here.
    QCOMPARE(m_trace->text().contains("213 SHA-256 0-"), verified > 0);
    QVERIFY(!holdsTemporaries(m_local));
    QVERIFY(!holdsTemporaries(root));
}

// The server's digest differs from what was read back (or sent): the transfer fails in
// words, the copy is removed and the file that was there before stays as it was.
void tst_Transfer::wrongDigestFailsAndKeepsWhatWasThere()
{
    const QString served = m_local + QStringLiteral("/served");
    const QString stick = m_local + QStringLiteral("/stick");
    QVERIFY(QDir().mkpath(served) && QDir().mkpath(stick));
    writeFile(served + QStringLiteral("/photo.jpg"), randomBytes(200 * 1024 + 1, 42));
    // A file of the same name already waits at the target. It can survive only if the digest is
    // compared before the new copy takes over the name.
    writeFile(stick + QStringLiteral("/photo.jpg"), "the copy of last week");
    TestServer fake;
    QVERIFY(fake.start(QStringLiteral(FILEHUB_PYTHON3),
                       {QStringLiteral(FILEHUB_CLIENT_TEST_DIR "/fake_ftpd.py"), QStringLiteral("wronghash"), served}));
    TransferJob job;
    job.direction = TransferJob::Direction::Download;
    job.remotePath = "/photo.jpg";
    job.localPath = QFile::encodeName(stick);
    job.verify = true;
    Transfer t(loginFor(fake.port()), job);
    t.setTimeouts(testTimeouts());
    t.setOutput(m_trace->file());
    QVERIFY(!t.run());
    QCOMPARE(t.error(), QStringLiteral("verify failed: content differs"));
    QCOMPARE(t.filesVerified(), 0);
    QCOMPARE(readFile(stick + QStringLiteral("/photo.jpg")), QByteArray("the copy of last week"));
    QVERIFY(!holdsTemporaries(stick));

    // The same for an upload: the server keeps what it had, and no temporary file.
    writeFile(stick + QStringLiteral("/notes.txt"), randomBytes(70000, 43));
    // The upload gets the same trap on the server's side: an older file under the target name
    // whose content must outlast the failed transfer.
    writeFile(served + QStringLiteral("/notes.txt"), "the server's notes");
    TransferJob up;
    up.direction = TransferJob::Direction::Upload;
    up.remotePath = "/";
    up.localPath = QFile::encodeName(stick + QStringLiteral("/notes.txt"));
    up.verify = true;
    Transfer u(loginFor(fake.port()), up);
    u.setTimeouts(testTimeouts());
    u.setOutput(m_trace->file());
    QVERIFY(!u.run());
    QCOMPARE(u.error(), QStringLiteral("verify failed: content differs"));
    QCOMPARE(readFile(served + QStringLiteral("/notes.txt")), QByteArray("the server's notes"));
    QVERIFY(!holdsTemporaries(served));
}

// A server that refuses the rename: the row says so, the temporary upload is removed.
void tst_Transfer::refusedRename()
{
    const QString served = m_local + QStringLiteral("/served");
    QVERIFY(QDir().mkpath(served));
    writeFile(m_local + QStringLiteral("/up.bin"), randomBytes(5000, 25));
    TestServer fake;
    QVERIFY(fake.start(QStringLiteral(FILEHUB_PYTHON3),
                       {QStringLiteral(FILEHUB_CLIENT_TEST_DIR "/fake_ftpd.py"), QStringLiteral("norename"), served}));
    auto t = make(fake.port(), TransferJob::Direction::Upload, QStringLiteral("/"), m_local + QStringLiteral("/up.bin"),
                  false);
    QVERIFY(!t->run());
    // The server's own reply is part of the error text, so the user sees the reason it gave.
    QCOMPARE(t->error(), QStringLiteral("rename refused: 553 Renaming is not allowed here."));
    // Hidden files are included because the temporary upload starts with a dot. An empty list
    // rules out both the temporary file and the target.
    QVERIFY(QDir(served).entryList(QDir::Files | QDir::Hidden).isEmpty());
}

// A server without passive mode: the transfer falls back to an active data connection.
void tst_Transfer::activeWhenPassiveIsRefused()
{
    const QString served = m_local + QStringLiteral("/served");
    QVERIFY(QDir().mkpath(served));
    const QByteArray content = randomBytes(200000, 28);
    writeFile(served + QStringLiteral("/a.bin"), content);
    TestServer fake;
    QVERIFY(fake.start(QStringLiteral(FILEHUB_PYTHON3),
                       {QStringLiteral(FILEHUB_CLIENT_TEST_DIR "/fake_ftpd.py"), QStringLiteral("activeonly"), served}));
    auto t = make(fake.port(), TransferJob::Direction::Download, QStringLiteral("/a.bin"), m_local, false);
    QVERIFY2(t->run(), qPrintable(t->error()));
    QCOMPARE(readFile(m_local + QStringLiteral("/a.bin")), content);
    // The file arriving does not tell which way it came; this trace line proves that passive mode
    // was tried first and then given up.
    QVERIFY(m_trace->text().contains("Passive mode failed; trying an active data connection."));
}

// A listing that names "../escape.txt": the folder download is refused before any byte
// moves, and nothing lands outside the receiving folder.
void tst_Transfer::unsafeRemoteNames()
{
    TestServer fake;
    QVERIFY(startFakeFtpd(fake, QStringLiteral("evil")));
    // One level below m_local, so that a name climbing out with ".." would land in a folder the
    // test can inspect.
    const QString receiving = m_local + QStringLiteral("/receiving");
    QVERIFY(QDir().mkpath(receiving));
    auto t = make(fake.port(), TransferJob::Direction::Download, QStringLiteral("/stuff"), receiving, true);
    QVERIFY(!t->run());
    QCOMPARE(t->error(), QStringLiteral("remote name refused: \"../escape.txt\""));
    // The escape is looked for in two places: taken from the receiving folder, "../escape.txt"
    // ends up in m_local; taken from its sub-folder "stuff", it ends up in the receiving folder.
    QVERIFY(!QFileInfo::exists(m_local + QStringLiteral("/escape.txt")));
    QVERIFY(!QFileInfo::exists(receiving + QStringLiteral("/escape.txt")));
    // An ordinary name must be missing as well, since one bad name refuses the whole folder and
    // not just that entry.
    QVERIFY(!QFileInfo::exists(receiving + QStringLiteral("/stuff/plain.txt")));
}

void tst_Transfer::pauseHoldsAndCancelCleansUp_data()
{
    QTest::addColumn<bool>("upload");
    QTest::newRow("download") << false;
    QTest::newRow("upload") << true;
}

// Paused: nothing moves. Released, then cancelled in the middle: ABOR, and neither side
// keeps a temporary or a target file.
void tst_Transfer::pauseHoldsAndCancelCleansUp()
{
    QFETCH(bool, upload);
    const QString name = upload ? QStringLiteral("cancel-up.bin") : QStringLiteral("cancel-down.bin");
    const QString source = (upload ? m_local : m_pyRoot) + '/' + name;
    // With 48 MiB the transfer is far from its end when the hook stops it shortly after 2 MiB, so
    // the cancel really falls in the middle.
    writeFile(source, randomBytes(48 * 1024 * 1024, 26));
    auto t = upload ? make(m_pyftpd.port(), TransferJob::Direction::Upload, QStringLiteral("/"), source, false)
                    : make(m_pyftpd.port(), TransferJob::Direction::Download, '/' + name, m_local + "/in", false);
    QVERIFY(QDir().mkpath(m_local + "/in"));
    // Once a few blocks have moved, the transfer holds itself (as the operator's pause would).
    t->setProgressHook([&t] {
        if (t->bytesDone() > 2 * 1024 * 1024)
            t->setPaused(true);
    });
    // Paused before run() starts, so the check after the wait can demand exactly 0 bytes.
    t->setPaused(true);
    bool result = true;
    // run() blocks until the transfer ends, so it gets a thread of its own while this one pauses
    // and cancels. The result is read after join(), which is what makes the plain bool sufficient.
    std::thread worker([&] { result = t->run(); });
    QTest::qWait(200);
    QCOMPARE(t->bytesDone(), qint64(0));
    t->setPaused(false);
    // Waits for the amount at which the progress hook sets the pause again, for at most 20
    // seconds.
    QTRY_VERIFY_WITH_TIMEOUT(t->bytesDone() > 2 * 1024 * 1024, 20000);
    const qint64 held = t->bytesDone();
    QTest::qWait(200);
    QCOMPARE(t->bytesDone(), held);  // paused between blocks
    // The transfer is paused at this point, so cancel() also has to wake it; otherwise join()
    // would wait forever.
    t->cancel();
    worker.join();
    QVERIFY(!result);
    QCOMPARE(t->error(), QStringLiteral("cancelled"));
    QVERIFY(!holdsTemporaries(m_pyRoot));
    QVERIFY(!holdsTemporaries(m_local));
    QVERIFY(!QFileInfo::exists(upload ? m_pyRoot + '/' + name : m_local + "/in/" + name));
}

// A receiving folder that vanished, and a file bigger than the free space (a 64-bit size).
void tst_Transfer::localSideFailures()
{
    writeFile(m_pyRoot + "/small.bin", "small");
    // The folder "unplugged" is never created, which stands for a device that was pulled out. The
    // upload below reads from the same missing folder and must fail with the same words.
    auto gone = make(m_pyftpd.port(), TransferJob::Direction::Download, QStringLiteral("/small.bin"),
                     m_local + "/unplugged", false);
    QVERIFY(!gone->run());
    QCOMPARE(gone->error(), QStringLiteral("device removed"));

    auto upGone = make(m_pyftpd.port(), TransferJob::Direction::Upload, QStringLiteral("/"),
                       m_local + "/unplugged/file.bin", false);
    QVERIFY(!upGone->run());
    QCOMPARE(upGone->error(), QStringLiteral("device removed"));

    TestServer fake;
    QVERIFY(startFakeFtpd(fake, QStringLiteral("huge")));
    auto huge = make(fake.port(), TransferJob::Direction::Download, QStringLiteral("/huge.bin"), m_local, false);
    QVERIFY(!huge->run());
    QCOMPARE(huge->error(), QStringLiteral("no space left"));
    // The announced size of 2^62 bytes must come through unshortened, and it stays readable after
    // the failure.
    QCOMPARE(huge->bytesTotal(), qint64(1) << 62);
    QVERIFY(!QFileInfo::exists(m_local + "/huge.bin"));
}

void tst_Transfer::linksOnTheReceivingSide_data()
{
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("resume");
    // The row "in" replaces the receiving folder itself by a link; the other rows place the link
    // somewhere inside it.
    QTest::addColumn<QString>("link");    // below the receiving folder
    QTest::addColumn<bool>("toFolder");  // the link leads to the outside folder, else to its file
    // The temporary name is written out here, so it has to follow Transfer::kTempSuffix. If the
    // two differed, the link would not stand in the way and the download would succeed.
    QTest::newRow("temporary name") << false << false << QStringLiteral(".hello.txt.filehub-part") << false;
    // A restored job looks for an existing temporary file to continue, which is a different way of
    // meeting the link than creating a new one.
    QTest::newRow("temporary name, restored job") << false << true << QStringLiteral(".hello.txt.filehub-part")
                                                  << false;
    QTest::newRow("target name") << false << false << QStringLiteral("hello.txt") << false;
    QTest::newRow("receiving folder") << false << false << QStringLiteral("in") << true;
    QTest::newRow("folder on the way") << true << false << QStringLiteral("tree/sub") << true;
    QTest::newRow("folder deeper on the way") << true << false << QStringLiteral("tree/sub/deeper") << true;
    QTest::newRow("file in a folder") << true << true << QStringLiteral("tree/sub/.b.txt.filehub-part") << false;
}

// A symbolic link on the receiving side (planted on the stick, or swapped in for a folder)
// never leads a download's writes outside: the download fails "target is a link", the
// outside file and folder stay as they were, and the link itself stays.
void tst_Transfer::linksOnTheReceivingSide()
{
    QFETCH(bool, folder);
    QFETCH(bool, resume);
    QFETCH(QString, link);
    QFETCH(bool, toFolder);
    const QString tag = QString::fromLatin1(QTest::currentDataTag()).replace(' ', '-').remove(',');
    const QString outside = m_tmp.filePath(QStringLiteral("outside-") + tag);
    writeFile(outside + "/victim.txt", "victim");
    // Taken before the download, so that any file added, changed or removed outside shows up as a
    // difference afterwards.
    const QMap<QString, QByteArray> outsideBefore = treeOf(outside);

    const QString remote = QStringLiteral("/links-") + tag;
    writeFile(m_pyRoot + remote + "/hello.txt", "hello from the server");
    writeFile(m_pyRoot + remote + "/tree/a.txt", "a");
    writeFile(m_pyRoot + remote + "/tree/sub/b.txt", "b");
    writeFile(m_pyRoot + remote + "/tree/sub/deeper/c.txt", "c");

    // The receiving folder, with the folders above the link made already.
    const QString receiving = m_local + "/in";
    // For "in" the link is m_local/in itself; for "tree/sub" it is m_local/in/tree/sub.
    const QString linkPath = m_local + '/' + (link == QLatin1String("in") ? link : "in/" + link);
    // Makes the parent of the link and nothing at the link's own place, because link() fails where
    // a name already exists.
    QVERIFY(QDir().mkpath(QFileInfo(linkPath).path()));
    QVERIFY(QFile::link(toFolder ? outside : outside + "/victim.txt", linkPath));

    auto t = make(m_pyftpd.port(), TransferJob::Direction::Download, remote + (folder ? "/tree" : "/hello.txt"),
                  receiving, folder, resume);
    QVERIFY(!t->run());
    QCOMPARE(t->error(), QString::fromLatin1(Transfer::kTargetIsLink));
    QCOMPARE(treeOf(outside), outsideBefore);
    // The link must still be a link: the engine may neither remove it nor put a real file or
    // folder in its place.
    QVERIFY(QFileInfo(linkPath).isSymLink());
    // exists() follows links. In the "target name" row hello.txt is the link and leads to
    // victim.txt, so it does exist there and that row is exempt.
    QVERIFY(!QFileInfo(receiving + "/hello.txt").exists() || link == QLatin1String("hello.txt"));
}

// Runs the tests with a QCoreApplication, so no display is needed. The moc include after it is
// required because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_GUILESS_MAIN(tst_Transfer)
#include "tst_transfer.moc"
