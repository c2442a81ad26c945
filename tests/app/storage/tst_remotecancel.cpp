// Uploads cut off by the end of the program come back from the journal waiting for the
// FTP server; cancelled before they resume, their temporary files on the server go
// (DELE over a login of their own): at once while the client page is connected, else
// once it connects, the journal keeping what is still to be done meanwhile. Only the
// hidden temporary names this program makes are deleted; a refused delete reads in the
// row. The window with the real FTP plug-in, against our oruftpd and pyftpdlib.
#include "fakeboard.h"
#include "ftptestsupport.h"
#include "mainwidget.h"
#include "modalboxcloser.h"
#include "queuejournal.h"
#include "transferqueue.h"
#include "transfertexts.h"

#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

namespace {

JournalRow upload(const QString &target, const QString &partial, bool folder = false)
{
    JournalRow row;
    row.source = QStringLiteral("/media/usb0") + target.mid(target.lastIndexOf(u'/'));
    row.target = target;
    row.folder = folder;
    row.state = JournalRow::State::Running;
    row.bytesDone = 5;
    row.bytesTotal = 1000;
    row.direction = QStringLiteral("upload");
    row.fromText = QStringLiteral("usb Stick");
    row.toText = QStringLiteral("ftp /uploads");
    row.partial = partial;
    return row;
}

} // namespace

class tst_RemoteCancel : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void restoredUploadsCancelled();
    void refusedDeleteReadsInTheRow();

private:
    void connectTo(quint16 port);
    void disconnect();
    int rowOf(const QString &target) const;
    QString stateLine(const QString &target) const
    {
        const TransferRow *row = m_window->queue()->row(rowOf(target));
        return row ? TransferTexts::stateLine(*row, false) : QStringLiteral("<no row>");
    }
    QString served(const QString &path) const { return m_served.path() + path; }

    QTemporaryDir m_work;
    QTemporaryDir m_served;
    QTemporaryDir m_plugins;
    std::unique_ptr<FakeBoard> m_board;
    std::unique_ptr<Widget> m_window;
    QString m_journal;
};

void tst_RemoteCancel::initTestCase()
{
    QVERIFY(m_work.isValid() && m_served.isValid() && m_plugins.isValid());
    QVERIFY(QDir::setCurrent(m_work.path()));   // the plug-in records ./ClientID.txt
    QVERIFY(QFile::link(QStringLiteral(FTPBRIDGE_PLUGIN_PATH), m_plugins.filePath("libFtpBridgePlugin.so")));
    m_journal = m_work.filePath("transfers.journal");
    m_board = std::make_unique<FakeBoard>();   // the window's device scans find no sticks
    {
        ModalBoxCloser closer;   // the other three plug-ins are missing
        m_window = std::make_unique<Widget>(m_plugins.path());
    }
    QVERIFY(m_window->queue()->remote());
}

void tst_RemoteCancel::cleanupTestCase()
{
    m_window.reset();
    m_board.reset();
}

void tst_RemoteCancel::connectTo(quint16 port)
{
    m_window->showNetworkSettingsPage();
    for (const char *name : {"wlanFtpButton", "ftpClientButton"})
        m_window->findChild<QPushButton *>(name)->click();
    m_window->findChild<QComboBox *>("addressBox")->setEditText(QStringLiteral("127.0.0.1:%1").arg(port));
    m_window->findChild<QLineEdit *>("userEdit")->setText("bob");
    m_window->findChild<QLineEdit *>("passwordEdit")->setText("s3cret");
    auto *button = m_window->findChild<QPushButton *>("connectButton");
    button->click();
    QCOMPARE(button->text(), QStringLiteral("연결 끊기"));
    QVERIFY(m_window->queue()->remote()->remoteConnected());
}

void tst_RemoteCancel::disconnect()
{
    auto *button = m_window->findChild<QPushButton *>("connectButton");
    if (button->text() != QStringLiteral("연결 끊기"))
        return;
    button->click();
    QTRY_VERIFY_WITH_TIMEOUT(!m_window->queue()->remote()->remoteConnected(), 20000);
    QCOMPARE(button->text(), QStringLiteral("연결"));
}

int tst_RemoteCancel::rowOf(const QString &target) const
{
    const TransferQueue *queue = m_window->queue();
    for (int id : queue->rowIds()) {
        if (queue->row(id)->target == target)
            return id;
    }
    return -1;
}

void tst_RemoteCancel::restoredUploadsCancelled()
{
    QVERIFY(QDir(m_served.path()).mkpath("uploads/album/sub"));
    const QByteArray before = ftptest::randomBytes(70000, 9);
    QVERIFY(ftptest::writeFile(served("/uploads/keep.bin"), before));   // the first upload's target
    const QStringList temporaries{"/uploads/.keep.bin.filehub-part", "/uploads/.now.bin.filehub-part",
                                  "/uploads/album/sub/.p.jpg.filehub-part", "/uploads/.earlier.bin.filehub-part"};
    for (const QString &path : temporaries)
        QVERIFY(ftptest::writeFile(served(path), "half an upload"));
    QVERIFY(ftptest::writeFile(served("/uploads/.other.bin.filehub-part"), "no row names it"));
    QVERIFY(ftptest::writeFile(served("/uploads/album/sub/p0.jpg"), "done before"));

    // What the run before left: three uploads under way (one of a folder), one whose
    // journal names no temporary name of ours (not restored, with a warning), and one
    // cancelled while the server was away.
    QList<JournalRow> rows{upload("/uploads/keep.bin", temporaries[0]), upload("/uploads/now.bin", temporaries[1]),
                           upload("/uploads/album", temporaries[2], true),
                           upload("/uploads/c.bin", QStringLiteral("/uploads/keep.bin"))};
    JournalRow earlier = upload("/uploads/earlier.bin", QString());
    earlier.state = JournalRow::State::Cancelled;
    earlier.reason = QString::fromUtf8(TransferQueue::kCleanupRunning);   // the program ended meanwhile
    earlier.endedAt = 1766400000000;
    rows << earlier;
    QVERIFY(TransferJournal(m_journal).save(
            rows, {{QStringLiteral("/uploads/earlier.bin"), false, temporaries[3]}}));

    TransferQueue *queue = m_window->queue();
    QueueJournal journal(queue, m_journal);
    const QString warning = journal.restore();
    QVERIFY2(warning.contains(QStringLiteral("되살리지 않았습니다")) && warning.contains(QStringLiteral("/uploads/c.bin")),
             qPrintable(warning));
    QCOMPARE(rowOf("/uploads/c.bin"), -1);
    queue->setPaused(true);   // nothing resumes: each row is cancelled before it can
    QCOMPARE(stateLine("/uploads/keep.bin"),
             TransferTexts::stateWord(TransferRow::State::Waiting) + QStringLiteral(": ")
                     + QString::fromUtf8(TransferQueue::kWaitsForConnection));

    // Not connected: the clean-up waits for the server, in the row's words and in the journal.
    const QString waits = TransferTexts::stateWord(TransferRow::State::Cancelled) + QStringLiteral(": ")
                          + QString::fromUtf8(TransferQueue::kCleanupWaits);
    QCOMPARE(stateLine("/uploads/earlier.bin"), waits);
    queue->cancelOrRemove(rowOf("/uploads/keep.bin"));
    QCOMPARE(stateLine("/uploads/keep.bin"), waits);
    journal.saveNow();
    journal.waitForSaves();
    const QList<JournalCleanup> pending = TransferJournal(m_journal).load().cleanups;
    QCOMPARE(pending.size(), 2);
    QCOMPARE(pending[0].partial, temporaries[3]);
    QCOMPARE(pending[1].partial, temporaries[0]);
    QVERIFY(QFileInfo::exists(served(temporaries[0])));

    // Connected: both go, and the rows say plainly "Cancelled".
    ftptest::OruFtpd oruftpd;
    QVERIFY(oruftpd.start(m_served.path(), "bob", "s3cret"));
    connectTo(oruftpd.port());
    QTRY_COMPARE_WITH_TIMEOUT(stateLine("/uploads/keep.bin"), TransferTexts::stateWord(TransferRow::State::Cancelled), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(stateLine("/uploads/earlier.bin"), TransferTexts::stateWord(TransferRow::State::Cancelled), 30000);
    QVERIFY(!QFileInfo::exists(served(temporaries[0])));
    QVERIFY(!QFileInfo::exists(served(temporaries[3])));
    QVERIFY(queue->remoteCleanups().isEmpty());

    // While connected: a file's and a folder's temporary file go at once.
    queue->cancelOrRemove(rowOf("/uploads/now.bin"));
    queue->cancelOrRemove(rowOf("/uploads/album"));
    const QString removing = TransferTexts::stateWord(TransferRow::State::Cancelled) + QStringLiteral(": ")
                             + QString::fromUtf8(TransferQueue::kCleanupRunning);
    QCOMPARE(stateLine("/uploads/now.bin"), removing);
    QTRY_COMPARE_WITH_TIMEOUT(stateLine("/uploads/now.bin"), TransferTexts::stateWord(TransferRow::State::Cancelled), 30000);
    QTRY_COMPARE_WITH_TIMEOUT(stateLine("/uploads/album"), TransferTexts::stateWord(TransferRow::State::Cancelled), 30000);
    QVERIFY(!QFileInfo::exists(served(temporaries[1])));
    QVERIFY(!QFileInfo::exists(served(temporaries[2])));

    // A name that is not a temporary one of ours is never deleted.
    QVERIFY(queue->remoteCleanups().isEmpty());
    QCOMPARE(ftptest::readAll(served("/uploads/keep.bin")), before);
    QCOMPARE(ftptest::readAll(served("/uploads/.other.bin.filehub-part")), QByteArray("no row names it"));
    QCOMPARE(ftptest::readAll(served("/uploads/album/sub/p0.jpg")), QByteArray("done before"));
    journal.saveNow();
    journal.waitForSaves();
    QVERIFY(TransferJournal(m_journal).load().cleanups.isEmpty());
    queue->setPaused(false);
    disconnect();
}

// A server that does not let this account delete: the row ends "Cancelled" and says
// what is left and why; the file is there still.
void tst_RemoteCancel::refusedDeleteReadsInTheRow()
{
    const QString partial = QStringLiteral("/uploads/.kept.bin.filehub-part");
    QVERIFY(ftptest::writeFile(served(partial), "half an upload"));
    TransferRow row;
    row.kind = TransferRow::Kind::Upload;
    row.senderSide = QStringLiteral("usb");
    row.receiverSide = QStringLiteral("ftp");
    row.name = QStringLiteral("/kept.bin");
    row.source = QStringLiteral("/media/usb0/kept.bin");
    row.target = QStringLiteral("/uploads/kept.bin");
    row.state = TransferRow::State::Sending;
    row.partial = partial;
    TransferRequest request;
    request.kind = TransferRow::Kind::Upload;
    request.source = row.source;
    request.targetDir = QStringLiteral("/uploads");
    request.name = row.name;
    request.resumeFrom = 5;
    TransferQueue *queue = m_window->queue();
    queue->setPaused(true);
    const int id = queue->restoreRow(row, request, std::nullopt);

    ftptest::PyFtpServer pyftpd;
    QVERIFY(pyftpd.start(m_served.path(), "bob", "s3cret", QStringLiteral("elrw")));   // no "d"
    connectTo(pyftpd.port());
    queue->cancelOrRemove(id);
    const QString left = TransferTexts::stateWord(TransferRow::State::Cancelled) + QStringLiteral(": ")
                         + QString::fromUtf8(TransferQueue::kCleanupFailed);
    QTRY_VERIFY_WITH_TIMEOUT(TransferTexts::stateLine(*queue->row(id), false).startsWith(left), 30000);
    QCOMPARE(queue->row(id)->state, TransferRow::State::Cancelled);
    QVERIFY2(queue->row(id)->reason.contains(QStringLiteral("550")), qPrintable(queue->row(id)->reason));
    QCOMPARE(ftptest::readAll(served(partial)), QByteArray("half an upload"));
    QVERIFY(queue->remoteCleanups().isEmpty());
    queue->setPaused(false);
    disconnect();
}

QTEST_MAIN(tst_RemoteCancel)
#include "tst_remotecancel.moc"
