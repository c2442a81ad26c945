// The plug-in's remote-transfer interface, as the host's queue uses it, with a small
// listener: remote items to paths, transfers both ways checked byte for byte, a cut
// connection that resumes, "연결 끊기" refused while transfers are pending, and browsing
// that answers while a big transfer holds its own connection.
#include "ftptestsupport.h"
#include "hostfixture.h"
#include "remotetransferinterface.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCryptographicHash>
#include <QDirIterator>
#include <QLineEdit>
#include <QThread>

using namespace ftptest;

namespace {

// Records what the plug-in reports, keyed by the id that startRemoteTransfer or
// removeRemoteTemporary returned, so a test can start several jobs and wait until ends holds each
// id. One object serves the whole run and nothing clears it between tests, so the waits rely on an
// id not coming back: a reused one would look finished at once.
struct Listener : RemoteTransferListener {
    struct End {
        bool ok = false;
        QString reason;
    };
    QHash<quint64, QList<RemoteTransferProgress>> progress;
    QHash<quint64, End> ends;
    // Sticky: the callbacks only OR into it, so a single call from another thread stays recorded
    // until cleanup() checks it. It is not reset, so the cleanups after that fail too.
    bool offGuiThread = false;

    void remoteTransferProgress(quint64 id, const RemoteTransferProgress &p) override
    {
        offGuiThread |= QThread::currentThread() != qApp->thread();
        progress[id].append(p);
    }
    void remoteTransferEnded(quint64 id, bool ok, const QString &reason) override
    {
        offGuiThread |= QThread::currentThread() != qApp->thread();
        ends.insert(id, {ok, reason});
    }
};

// Maps each path below root to the SHA-256 of its content, or to "/" for a folder, which no
// 32-byte hash can equal. Comparing two maps thus compares names, kinds and contents at once.
// Empty folders and hidden entries count, so a leftover temporary file shows up as a difference.
// The root's own name is left out, so trees under different names can match.
QMap<QString, QByteArray> treeOf(const QString &root)
{
    QMap<QString, QByteArray> tree;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        // next() has to come before fileInfo(), which describes the entry next() has just
        // returned.
        const QString path = it.next();
        tree.insert(QDir(root).relativeFilePath(path),
                    it.fileInfo().isDir() ? QByteArray("/") : QCryptographicHash::hash(readAll(path), QCryptographicHash::Sha256));
    }
    return tree;
}

} // namespace

class tst_FtpBridgeTransfer : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void bothWays_data();
    void bothWays();
    void cutConnectionResumes_data();
    void cutConnectionResumes();
    void removeRemoteTemporary_data();
    void removeRemoteTemporary();
    void disconnectRefusedWhilePending();
    void browsingWhileABigTransferRuns();
    void uploadUnderANameOfItsOwn_data();
    void uploadUnderANameOfItsOwn();

private:
    void connectTo(quint16 port);
    void disconnect();
    QTreeWidgetItem *rootChild(const QString &text) const;

    QTemporaryDir m_work;
    QTemporaryDir m_root;    // served
    QTemporaryDir m_stick;   // the local side
    // Declared after the temporary folders, so it is destroyed before they are removed.
    HostFixture m_host;
    RemoteTransferInterface *m_transfers = nullptr;
    Listener m_listener;
    // Its text is how the tests read the connection state: "연결 끊기" while connected, "연결"
    // otherwise.
    QPushButton *m_connect = nullptr;
};

void tst_FtpBridgeTransfer::initTestCase()
{
    QVERIFY(m_work.isValid() && m_root.isValid() && m_stick.isValid());
    QVERIFY(QFile::link(QStringLiteral(FILEHUB_RUN_DIR "/image"), m_work.filePath("image")));
    // The current directory belongs to the whole process and is set before the load, so that
    // relative paths used while the plug-in loads already resolve in m_work.
    QVERIFY(QDir::setCurrent(m_work.path()));
    QVERIFY2(m_host.load(false), qPrintable(m_host.loadError));
    m_transfers = qobject_cast<RemoteTransferInterface *>(m_host.pluginObject);
    QVERIFY(m_transfers);
    m_transfers->setRemoteTransferListener(&m_listener);
    m_connect = m_host.find<QPushButton>("connectButton");
}

// Runs after every data row, also after a failed one, and brings the shared host back to a
// disconnected state. The pending flag goes first, because the plug-in refuses to disconnect while
// it is set.
void tst_FtpBridgeTransfer::cleanup()
{
    m_transfers->setRemoteTransfersPending(false);
    if (m_connect->text() == QStringLiteral("연결 끊기"))
        disconnect();
    // The loop ends only when message() returns null, so closing a notice must make message() stop
    // finding it.
    while (QLabel *notice = message())
        notice->close();
    QVERIFY(!m_listener.offGuiThread);
}

// Connects through the pages as a user would, to a server on this machine. A failed check here
// returns from this helper only: the calling test is marked failed but carries on with its next
// line.
void tst_FtpBridgeTransfer::connectTo(quint16 port)
{
    m_host.pages->setCurrentIndex(2);
    QVERIFY(m_host.press("wlanFtpButton"));
    QVERIFY(m_host.press("ftpClientButton"));
    m_host.find<QComboBox>("addressBox")->setEditText(QStringLiteral("127.0.0.1:%1").arg(port));
    m_host.find<QLineEdit>("userEdit")->setText("bob");
    m_host.find<QLineEdit>("passwordEdit")->setText("s3cret");
    QVERIFY(m_host.press("connectButton"));
    // Checked without waiting: the press returns with the session already up. What the server
    // holds is listed later, so callers wait for rootChild() before they use an item.
    QCOMPARE(m_connect->text(), QStringLiteral("연결 끊기"));
    QVERIFY(m_transfers->remoteConnected());
    m_host.rescan();
}

// Presses the same button that connected, after bringing its row to the front. The outcome is left
// to the caller, since disconnectRefusedWhilePending() also uses this for a press that must be
// refused. Inside this class the name hides QObject::disconnect.
void tst_FtpBridgeTransfer::disconnect()
{
    m_host.rows->setCurrentIndex(m_host.firstRow + 1);
    QVERIFY(m_host.press("connectButton"));
}

// Looks only at the direct children of the remote root in the send tree. Gives null while the root
// or the entry is not there yet, so it can be polled; the item stays owned by the tree.
QTreeWidgetItem *tst_FtpBridgeTransfer::rootChild(const QString &text) const
{
    QTreeWidgetItem *root = m_host.sendTree->topLevelItem(0);
    for (int i = 0; root && i < root->childCount(); ++i) {
        if (root->child(i)->text(0) == text)
            return root->child(i);
    }
    return nullptr;
}

void tst_FtpBridgeTransfer::bothWays_data()
{
    QTest::addColumn<bool>("ours");
    QTest::newRow("oruftpd") << true;
    QTest::newRow("pyftpdlib") << false;
}

void tst_FtpBridgeTransfer::bothWays()
{
    QFETCH(bool, ours);
    // Both rows share m_root and m_stick; the row's name in each file and folder name keeps the
    // second row from finding what the first one left.
    const QString tag = QString::fromLatin1(QTest::currentDataTag());
    const QString remoteFile = QStringLiteral("원격 파일 %1.bin").arg(tag);
    const QString remoteFolder = QStringLiteral("원격 폴더 %1").arg(tag);
    // 2097159 bytes: seven more than 2 MiB, so the file does not end on a power-of-two block and a
    // short last piece has to arrive too.
    const QByteArray fileContent = randomBytes(2 * 1024 * 1024 + 7, 31);
    QVERIFY(writeFile(m_root.filePath(remoteFile), fileContent));
    QVERIFY(QDir(m_root.path()).mkpath(remoteFolder + "/안쪽"));
    QVERIFY(writeFile(m_root.filePath(remoteFolder + "/안쪽/a b.txt"), "inside"));
    QVERIFY(writeFile(m_root.filePath(remoteFolder + "/top.bin"), randomBytes(100000, 32)));
    const QString stickFolder = m_stick.filePath(QStringLiteral("보낼 폴더 %1").arg(tag));
    QVERIFY(QDir().mkpath(stickFolder + "/sub"));
    QVERIFY(writeFile(stickFolder + "/sub/x.bin", randomBytes(300000, 33)));
    QVERIFY(writeFile(stickFolder + "/y.txt", "y"));

    OruFtpd oruftpd;
    PyFtpServer pyftpd;
    // Both servers are constructed, but only the one this row names is started.
    QVERIFY(ours ? oruftpd.start(m_root.path(), "bob", "s3cret") : pyftpd.start(m_root.path(), "bob", "s3cret"));
    connectTo(ours ? oruftpd.port() : pyftpd.port());
    // The root listing arrives after the connect; the answers by path below depend on it.
    QTRY_VERIFY(rootChild(remoteFile) && rootChild(remoteFolder));
    // The items carry their paths; the plug-in answers by path from its listings.
    QCOMPARE(rootChild(remoteFile)->data(0, RemoteItem::PathRole).toByteArray(), ('/' + remoteFile).toUtf8());
    QVERIFY(!m_transfers->remotePathIsFolder('/' + remoteFile));
    QVERIFY(m_transfers->remotePathIsFolder('/' + remoteFolder));
    QVERIFY(m_transfers->remotePathIsFolder(QStringLiteral("/")));
    // False also covers a path no listing has shown, so it does not mean that the path is a file.
    QVERIFY(!m_transfers->remotePathIsFolder(QStringLiteral("/not listed")));
    QVERIFY(m_transfers->remoteListingHas(QStringLiteral("/"), remoteFile));
    // This folder exists, but one level further down; only direct entries of the asked folder
    // count.
    QVERIFY(!m_transfers->remoteListingHas(QStringLiteral("/"), QStringLiteral("안쪽")));
    QVERIFY(!m_transfers->remoteListingHas('/' + remoteFolder, QStringLiteral("top.bin")));   // not listed yet

    const QString downloads = m_stick.filePath("in-" + tag);
    QVERIFY(QDir().mkpath(downloads));
    using D = RemoteTransferRequest::Direction;
    // For a download the remote path is the source and the local path is the folder it lands in;
    // for an upload the remote path is the receiving folder and the local path the source. The
    // three are started without waiting for one another, so their reports may interleave and are
    // told apart by id.
    const quint64 a = m_transfers->startRemoteTransfer({D::Download, '/' + remoteFile, downloads, false, 0});
    const quint64 b = m_transfers->startRemoteTransfer({D::Download, '/' + remoteFolder, downloads, true, 0});
    const quint64 c = m_transfers->startRemoteTransfer({D::Upload, QStringLiteral("/"), stickFolder, true, 0});
    QVERIFY(a != 0 && b != a && c != b);
    QTRY_VERIFY_WITH_TIMEOUT(m_listener.ends.contains(a) && m_listener.ends.contains(b) && m_listener.ends.contains(c),
                             60000);
    for (quint64 id : {a, b, c})
        QVERIFY2(m_listener.ends[id].ok, qPrintable(m_listener.ends[id].reason));
    QCOMPARE(readAll(downloads + '/' + remoteFile), fileContent);
    QCOMPARE(treeOf(downloads + '/' + remoteFolder), treeOf(m_root.filePath(remoteFolder)));
    // With no remote target set, the uploaded folder lands in "/" under its own name.
    QCOMPARE(treeOf(m_root.filePath(QFileInfo(stickFolder).fileName())), treeOf(stickFolder));
    // The last progress before the end covers the whole transfer.
    const RemoteTransferProgress last = m_listener.progress[a].last();
    QCOMPARE(last.bytesDone, fileContent.size());
    QCOMPARE(last.bytesTotal, fileContent.size());
    QCOMPARE(last.filesDone, 1);
    // Two, for sub/x.bin and y.txt: the folder sub is not counted as a file.
    QCOMPARE(m_listener.progress[c].last().filesTotal, 2);
}

void tst_FtpBridgeTransfer::cutConnectionResumes_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<bool>("upload");
    QTest::addColumn<QString>("reason");  // empty: the transfer ends whole
    QTest::newRow("download cut") << QStringLiteral("flaky") << false << QString();
    QTest::newRow("upload cut") << QStringLiteral("flaky") << true << QString();
    QTest::newRow("rename refused") << QStringLiteral("norename") << true
                                    << QStringLiteral("rename refused: 553 Renaming is not allowed here.");
}

// The server cuts the first transfer after 100000 bytes: the row says it retries, then
// the file arrives whole. A server that refuses the rename: the row says so.
void tst_FtpBridgeTransfer::cutConnectionResumes()
{
    QFETCH(QString, mode);
    QFETCH(bool, upload);
    QFETCH(QString, reason);
    // Folders of this row's own, so that the check for leftovers on the server sees nothing from
    // other tests.
    QTemporaryDir served;
    QTemporaryDir stick;
    // Nine times the 100000 bytes after which the server cuts, so the cut surely falls inside the
    // file.
    const QByteArray content = randomBytes(900000, 34);
    QVERIFY(writeFile((upload ? stick : served).filePath("cut.bin"), content));
    QProcess fake;
    fake.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral(FILEHUB_FAKE_FTPD), mode, served.path()});
    QVERIFY(fake.waitForStarted(5000));
    QTRY_VERIFY(fake.canReadLine());
    // The server's first line ends in its port: mid(5) drops the five characters before the number
    // and trimmed() the line end, so a remaining "40123\n" gives 40123. Text that is no number
    // gives 0, which the next check catches.
    const quint16 port = quint16(fake.readLine().mid(5).trimmed().toUInt());
    QVERIFY(port != 0);
    connectTo(port);
    const quint64 id = upload
        ? m_transfers->startRemoteTransfer(
              {RemoteTransferRequest::Direction::Upload, QStringLiteral("/"), stick.filePath("cut.bin"), false, 0})
        : m_transfers->startRemoteTransfer(
              {RemoteTransferRequest::Direction::Download, QStringLiteral("/cut.bin"), stick.path(), false, 0});
    QTRY_VERIFY_WITH_TIMEOUT(m_listener.ends.contains(id), 30000);
    if (!reason.isEmpty()) {
        QVERIFY(!m_listener.ends[id].ok);
        QCOMPARE(m_listener.ends[id].reason, reason);
        // Hidden files are listed as well: after a refused rename neither the final file nor the
        // temporary one may remain on the server.
        QCOMPARE(QDir(served.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    } else {
        QVERIFY2(m_listener.ends[id].ok, qPrintable(m_listener.ends[id].reason));
        QCOMPARE(readAll((upload ? served : stick).filePath("cut.bin")), content);
        // The retry is a passing note on some progress report, not part of the end, so the whole
        // history is searched. The server cuts only once, so the first retry is enough.
        bool retried = false;
        for (const RemoteTransferProgress &p : std::as_const(m_listener.progress[id]))
            retried |= p.note == QStringLiteral("retrying (1 of 3)");
        QVERIFY(retried);
    }
    // The session is ended while the server still runs; only then is the server's input closed and
    // the process given up to five seconds to finish.
    disconnect();
    fake.closeWriteChannel();
    fake.waitForFinished(5000);
}

void tst_FtpBridgeTransfer::removeRemoteTemporary_data()
{
    QTest::addColumn<QString>("path");     // asked to delete
    QTest::addColumn<QString>("made");     // on the server before (a folder when it ends in "/"), empty: nothing
    QTest::addColumn<QString>("reason");   // empty: it went (or was not there)
    QTest::newRow("an upload's temporary file") << "/.t.bin.filehub-part" << "/.t.bin.filehub-part" << QString();
    QTest::newRow("in a folder") << "/d/.t.bin.filehub-part" << "/d/.t.bin.filehub-part" << QString();
    // Nothing is there to delete, and that still counts as success: the aim is that the file is
    // absent.
    QTest::newRow("gone already") << "/.gone.bin.filehub-part" << QString() << QString();
    // The name passes the plug-in's check, so the request reaches the server; the reason is the
    // server's own refusal, passed on unchanged.
    QTest::newRow("a folder by that name") << "/.f.filehub-part" << "/.f.filehub-part/"
                                           << "501 Error in parameters.";
    QTest::newRow("not hidden") << "/t.bin.filehub-part" << "/t.bin.filehub-part"
                                << "not a temporary file of ours: \"/t.bin.filehub-part\"";
    QTest::newRow("a real file") << "/t.bin" << "/t.bin" << "not a temporary file of ours: \"/t.bin\"";
    // Resolved, this path would be exactly the file made here, and its name alone would be
    // acceptable. It is refused for the ".." and the file must survive.
    QTest::newRow("dot dot") << "/d/../.t.bin.filehub-part" << "/.t.bin.filehub-part"
                             << "not a temporary file of ours: \"/d/../.t.bin.filehub-part\"";
}

// DELE of exactly the hidden temporary name an upload makes, over a login of its own.
void tst_FtpBridgeTransfer::removeRemoteTemporary()
{
    QFETCH(QString, path);
    QFETCH(QString, made);
    QFETCH(QString, reason);
    QTemporaryDir served;
    QVERIFY(QDir(served.path()).mkpath("d"));
    // mid(1) drops the leading slash to make the path relative to the served folder:
    // "/.f.filehub-part/" becomes ".f.filehub-part/".
    if (made.endsWith(u'/'))
        QVERIFY(QDir(served.path()).mkpath(made.mid(1)));
    else if (!made.isEmpty())
        QVERIFY(writeFile(served.path() + made, "half"));
    OruFtpd oruftpd;
    QVERIFY(oruftpd.start(served.path(), "bob", "s3cret"));
    connectTo(oruftpd.port());
    // A refused path gets an id as well; the refusal comes through the listener like any other
    // end.
    const quint64 id = m_transfers->removeRemoteTemporary(path);
    QVERIFY(id != 0);
    QTRY_VERIFY_WITH_TIMEOUT(m_listener.ends.contains(id), 30000);
    QCOMPARE(m_listener.ends[id].reason, reason);
    QCOMPARE(m_listener.ends[id].ok, reason.isEmpty());
    QVERIFY(!m_listener.progress.contains(id));
    // Success means the entry is gone, a refusal that it is still there. The row that made nothing
    // has nothing to look for.
    if (!made.isEmpty())
        QCOMPARE(QFileInfo::exists(served.path() + made), !reason.isEmpty());
}

void tst_FtpBridgeTransfer::disconnectRefusedWhilePending()
{
    OruFtpd oruftpd;
    QVERIFY(oruftpd.start(m_root.path(), "bob", "s3cret"));
    connectTo(oruftpd.port());
    // No transfer runs here: the flag the host sets is by itself enough to block the disconnect.
    m_transfers->setRemoteTransfersPending(true);
    disconnect();
    QTRY_VERIFY(message());
    QVERIFY(message()->text().startsWith(QStringLiteral("전송 중인 파일이 있어 연결을 끊을 수 없습니다.")));
    message()->close();
    QCOMPARE(m_connect->text(), QStringLiteral("연결 끊기"));
    QVERIFY(m_transfers->remoteConnected());
    // With the flag lifted the same press works, and the button's text changes before the press
    // returns.
    m_transfers->setRemoteTransfersPending(false);
    disconnect();
    QCOMPARE(m_connect->text(), QStringLiteral("연결"));
    // Not connected: a transfer ends at once, saying why.
    const quint64 id = m_transfers->startRemoteTransfer(
        {RemoteTransferRequest::Direction::Download, QStringLiteral("/x"), m_stick.path(), false, 0});
    // Even without a connection the caller gets an id, and the failure is told through the
    // listener, so the host needs one path for all ends.
    QTRY_VERIFY(m_listener.ends.contains(id));
    QCOMPARE(m_listener.ends[id].reason, QStringLiteral("not connected"));
}

// A 200 MB download holds its own connection (paused in the middle, so that it is surely
// still running); touching a remote folder lists it at once on the browsing connection.
void tst_FtpBridgeTransfer::browsingWhileABigTransferRuns()
{
    QFile big(m_root.filePath("big200.bin"));
    QVERIFY(big.open(QIODevice::WriteOnly) && big.resize(200LL * 1024 * 1024));
    big.close();
    QVERIFY(QDir(m_root.path()).mkpath("browse me/inner"));
    OruFtpd oruftpd;
    QVERIFY(oruftpd.start(m_root.path(), "bob", "s3cret"));
    connectTo(oruftpd.port());
    QTRY_VERIFY(rootChild("browse me"));
    const QString in = m_stick.filePath("big-in");
    QVERIFY(QDir().mkpath(in));
    const quint64 id = m_transfers->startRemoteTransfer(
        {RemoteTransferRequest::Direction::Download, QStringLiteral("/big200.bin"), in, false, 0});
    // Paused right after the start. The wait below runs the event loop, so if the pause did not
    // hold, an end would have time to arrive and fail the check.
    m_transfers->pauseRemoteTransfer(id, true);
    QTest::qWait(300);
    QVERIFY(!m_listener.ends.contains(id));
    QTreeWidgetItem *folder = rootChild("browse me");
    // A child of a collapsed item is not shown, so the root is opened before the folder is
    // touched.
    m_host.sendTree->topLevelItem(0)->setExpanded(true);
    QElapsedTimer clock;
    clock.start();
    m_host.touch(folder);
    // The one child is "inner". The same item is filled in place, so the pointer taken before the
    // touch must stay valid.
    QTRY_VERIFY_WITH_TIMEOUT(folder->childCount() == 1, 5000);
    // Checked again after the listing: this shows that the folder was listed while the download
    // was still unfinished.
    QVERIFY(!m_listener.ends.contains(id));
    // Has to come before the wait for the end, which a paused transfer would not reach.
    m_transfers->pauseRemoteTransfer(id, false);
    QTRY_VERIFY_WITH_TIMEOUT(m_listener.ends.contains(id), 60000);
    QVERIFY2(m_listener.ends[id].ok, qPrintable(m_listener.ends[id].reason));
    QCOMPARE(QFileInfo(in + "/big200.bin").size(), 200LL * 1024 * 1024);
    // m_root and m_stick live until the end of the run, so both 200 MB files are removed here
    // rather than kept for the remaining tests.
    QFile::remove(in + "/big200.bin");
    QFile::remove(m_root.filePath("big200.bin"));
}

// Needs only the class declaration, so the test defined below it runs as well.
QTEST_MAIN(tst_FtpBridgeTransfer)
void tst_FtpBridgeTransfer::uploadUnderANameOfItsOwn_data()
{
    QTest::addColumn<bool>("ours");
    QTest::newRow("pyftpdlib") << false;
    QTest::newRow("oruftpd") << true;
}

// A whole folder uploaded as "/filehub-backups/<name>" with filehub-backups not there
// yet: the folders on the way are made, the tree lands byte for byte under that name;
// a second upload goes into the folders that are there now. A file in the way fails.
void tst_FtpBridgeTransfer::uploadUnderANameOfItsOwn()
{
    QFETCH(bool, ours);
    QTemporaryDir served;
    QTemporaryDir stick;
    QVERIFY(QDir(stick.path()).mkpath(QStringLiteral("DCIM/100 사진")));
    // The stick holds the awkward cases: an empty folder, an empty file, and names with spaces and
    // Korean letters.
    QVERIFY(QDir(stick.path()).mkpath(QStringLiteral("빈 폴더")));
    QVERIFY(writeFile(stick.filePath(QStringLiteral("DCIM/100 사진/a.jpg")), randomBytes(300000, 41)));
    QVERIFY(writeFile(stick.filePath(QStringLiteral("notes.txt")), "first"));
    QVERIFY(writeFile(stick.filePath(QStringLiteral("empty")), QByteArray()));
    QVERIFY(writeFile(served.filePath(QStringLiteral("plain")), "a file, not a folder"));
    OruFtpd oruftpd;
    PyFtpServer pyftpd;
    QVERIFY(ours ? oruftpd.start(served.path(), "bob", "s3cret") : pyftpd.start(served.path(), "bob", "s3cret"));
    connectTo(ours ? oruftpd.port() : pyftpd.port());

    const QString name = QStringLiteral("SanDisk Cruzer USB Device (카메라) 1234-ABCD");
    // Sends the whole stick to target and waits for its end. It uses qWaitFor because the QTRY
    // macros leave with a plain return, which a lambda that returns a value cannot do; a timeout
    // comes back as a failed End with the reason "no end".
    const auto upload = [&](const QString &target) {
        RemoteTransferRequest request{RemoteTransferRequest::Direction::Upload, QStringLiteral("/filehub-backups"),
                                      stick.path(), true, 0};
        // Gives the full path of the copy, so the tree takes that name instead of the local
        // folder's own.
        request.remoteTarget = target;
        const quint64 id = m_transfers->startRemoteTransfer(request);
        if (!QTest::qWaitFor([&] { return m_listener.ends.contains(id); }, 30000))
            return Listener::End{false, QStringLiteral("no end")};
        return m_listener.ends[id];
    };
    const QString mirror = served.filePath(QStringLiteral("filehub-backups/") + name);
    Listener::End end = upload(QStringLiteral("/filehub-backups/") + name);
    QVERIFY2(end.ok, qPrintable(end.reason));
    QCOMPARE(treeOf(mirror), treeOf(stick.path()));
    QVERIFY(QFileInfo(mirror + QStringLiteral("/빈 폴더")).isDir());

    // "first" has 5 bytes and the new text 14, so the comparison below fails if the old file is
    // kept or appended to.
    QVERIFY(writeFile(stick.filePath(QStringLiteral("notes.txt")), "second, longer"));
    QVERIFY(writeFile(stick.filePath(QStringLiteral("DCIM/new.bin")), randomBytes(5000, 42)));
    end = upload(QStringLiteral("/filehub-backups/") + name);
    QVERIFY2(end.ok, qPrintable(end.reason));
    QCOMPARE(treeOf(mirror), treeOf(stick.path()));
    // Still a single entry: the second upload went into the existing folder and left neither a
    // second copy nor a temporary file beside it.
    QCOMPARE(QDir(served.filePath(QStringLiteral("filehub-backups"))).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{name});

    // "plain" is a file, so no folder can be made or entered below it.
    end = upload(QStringLiteral("/plain/") + name);
    QVERIFY(!end.ok);
    // FTP replies that begin with 5 are permanent refusals. The two servers word theirs
    // differently, so only the first digit is compared.
    QVERIFY2(end.reason.startsWith(u'5'), qPrintable(end.reason));
    QCOMPARE(readAll(served.filePath(QStringLiteral("plain"))), QByteArray("a file, not a folder"));
    disconnect();
}

#include "tst_ftpbridgetransfer.moc"
