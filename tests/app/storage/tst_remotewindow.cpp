// Transfers between a stick and the FTP server through the window's queue, with a
// stand-in for the FTP plug-in's remote-transfer interface: which transfers are asked
// for, how their rows live, and that "다운로드" moves what is highlighted.
#include "fakeboard.h"
#include "tmpfsmount.h"
#include "mainwidget.h"
#include "modalboxcloser.h"
#include "remotetransferinterface.h"
#include "touchdialogs.h"
#include "transferlist.h"
#include "transferlistmodel.h"
#include "transferrows.h"
#include "transferqueue.h"
#include "transfertexts.h"

#include <QCheckBox>
#include <functional>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <functional>

// Copies are flushed to the disk and read back: on a loaded machine that can take a
// while, so the waits for their ends are generous.
#define QTRY_LONG_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, 30000)
// Both macros poll and go on as soon as the condition holds, so the 30 seconds are spent only on a
// failure. On a timeout they return from the enclosing function.
#define QTRY_LONG_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 30000)

namespace {

// Rows are compared by the words the list shows for a state.
using TransferTexts::stateWord;
using S = TransferRow::State;

// Must equal the text the trees show for the disk that init() adds; stickItem() finds the stick by
// this exact text.
const QString kFirst = QStringLiteral("SanDisk Cruzer USB Device");
const QString kRemoteRoot = RemoteItem::rootText();

// Stands for the FTP plug-in: remote items carry their paths, and it knows which are
// folders.
class FakeRemote : public RemoteTransferInterface
{
public:
    // The listener is kept but not owned. The tests call it directly to play the server's progress
    // and end reports.
    void setRemoteTransferListener(RemoteTransferListener *l) override { listener = l; }
    bool remoteConnected() const override { return connected; }
    // A path that was never added gives false and so counts as a file.
    bool remotePathIsFolder(const QString &path) const override { return entries.value(path); }
    bool remoteListingHas(const QString &folder, const QString &name) const override
    {
        // The root already ends in a slash: "/" and "pub" give "/pub", while "/pub" and
        // "report.pdf" give "/pub/report.pdf".
        return entries.contains(folder == u'/' ? u'/' + name : folder + u'/' + name);
    }
    // Only records the request and hands out the next id. Nothing moves by itself: a transfer
    // advances or ends when the test reports it with that id.
    quint64 startRemoteTransfer(const RemoteTransferRequest &request) override
    {
        started.append(request);
        return nextId++;
    }
    void pauseRemoteTransfer(quint64 id, bool paused) override { pauses.append({id, paused}); }
    void cancelRemoteTransfer(quint64 id) override { cancelled.append(id); }
    void setRemoteTransfersPending(bool p) override { pending = p; }
    // -1 stands for a size that is not known. Only downloadAndCopyShareTheStickRoom fills sizes,
    // so the other tests run with unknown sizes.
    qint64 remoteFileSize(const QString &path) const override { return sizes.value(path, -1); }

    // Adds the remote root with the given entries (path -> folder?) to a tree.
    // Puts the server's entries in the tree, in place of those shown before (the trees
    // keep remote items across device scans, as the plug-in's own do).
    void addRemoteItems(QTreeWidget *tree, const QList<std::pair<QString, bool>> &entries)
    {
        // Deleting an item takes it out of its tree. findItems returned a list of its own, so the
        // loop is not disturbed, but pointers to the old remote items are invalid afterwards.
        for (QTreeWidgetItem *old : tree->findItems(kRemoteRoot, Qt::MatchExactly))
            delete old;
        auto *root = new QTreeWidgetItem(tree, {kRemoteRoot});
        root->setData(0, RemoteItem::PathRole, QByteArray("/"));
        // The parameter hides the member of the same name, hence this->. The member keeps paths
        // from earlier calls; only the tree's items are replaced.
        this->entries.insert(QStringLiteral("/"), true);
        for (const auto &[path, folder] : entries)
            addEntry(root, path, folder);
        // The entries must be laid out under an open root, or touch() would have no rectangle to
        // click.
        root->setExpanded(true);
    }
    // The item shows the last part of the path: for "/pub/report.pdf" the last slash is at 4, so
    // the text starts at 5 and reads "report.pdf". The full path goes in the data role and in
    // entries, which keeps the tree and the answers about folders in step.
    QTreeWidgetItem *addEntry(QTreeWidgetItem *parent, const QString &path, bool folder)
    {
        auto *item = new QTreeWidgetItem(parent, {path.mid(path.lastIndexOf(u'/') + 1)});
        item->setData(0, RemoteItem::PathRole, path.toUtf8());
        entries.insert(path, folder);
        return item;
    }

    RemoteTransferListener *listener = nullptr;
    bool connected = true;
    bool pending = false;
    QList<RemoteTransferRequest> started;
    QList<std::pair<quint64, bool>> pauses;
    QList<quint64> cancelled;
    QHash<QString, bool> entries;   // remote path -> folder?
    QHash<QString, qint64> sizes;
    // The tests spell out 41, 42 and 43, so they rely on this start value and on init() putting in
    // a new FakeRemote each time.
    quint64 nextId = 41;
};

// The parent must not be null, as it is dereferenced at once; the remote root and the stick have
// to be in the tree before remoteItem() or stickItem() is called.
QTreeWidgetItem *child(QTreeWidgetItem *parent, const QString &text)
{
    for (int i = 0; i < parent->childCount(); ++i) {
        if (parent->child(i)->text(0) == text)
            return parent->child(i);
    }
    return nullptr;
}

QTreeWidgetItem *topItem(QTreeWidget *tree, const QString &text)
{
    const auto found = tree->findItems(text, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.first();
}

// A failed QVERIFY here leaves only this helper. The test is marked as failed, yet its next lines
// still run.
void touch(QTreeWidget *tree, QTreeWidgetItem *item)
{
    QVERIFY(item);
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
}

// Opening for writing empties an existing file, and the folder must already exist. The data
// reaches the file at the latest when QFile closes on return, so it can be used right after the
// call.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), data.size());
}

} // namespace

// init() and cleanup() run around each test and each data row, so every one starts with a new
// board, window and fake remote and an empty transfer list.
class tst_RemoteWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void downloadAndUploadRows();
    void highlightedItemsAreMoved();
    void remoteToRemoteRefused();
    void oneRemoteTransferAtATime();
    void speedAndTimeLeftDuringALongTransfer();
    void nameOnTheOtherSideAsksFirst();
    void reportsDoNotRedrawEachTime();
    void downloadAndCopyShareTheStickRoom_data();
    void downloadAndCopyShareTheStickRoom();

private:
    QTreeWidget *tree(const char *name) { return m_window->findChild<QTreeWidget *>(name); }
    TransferList *transfers() { return m_window->findChild<TransferList *>("transferList"); }
    QPushButton *button(const char *name) { return m_window->findChild<QPushButton *>(name); }
    QString stateOf(int row) { return TransferRows::text(transfers(), row, TransferListModel::StateRole); }
    QTreeWidgetItem *remoteItem(const char *treeName, const QString &name)
    {
        return child(topItem(tree(treeName), kRemoteRoot), name);
    }
    QTreeWidgetItem *stickItem(const char *treeName, const QString &name)
    {
        return child(topItem(tree(treeName), kFirst), name);
    }
    // click() works on the button directly, so the page that holds it need not be in view, as it
    // must be for the mouse clicks of touch().
    void press() { button("downloadButton")->click(); }

    std::unique_ptr<FakeBoard> m_board;
    std::unique_ptr<QTemporaryDir> m_plugins;
    std::unique_ptr<Widget> m_window;
    // Held by value, so its address stays the same when init() assigns a new state. The window
    // keeps a pointer to it.
    FakeRemote m_remote;
    QString m_stick;
};

void tst_RemoteWindow::init()
{
    m_board = std::make_unique<FakeBoard>();
    m_board->addDisk('a', FakeBoard::usbAttributes("SanDisk ", "Cruzer"));
    m_stick = m_board->mountStick('a', QStringLiteral("usb0"));
    QVERIFY(QDir(m_stick).mkpath(QStringLiteral("inbox")));
    QVERIFY(QDir(m_stick).mkpath(QStringLiteral("outbox/sub")));
    writeFile(m_stick + QStringLiteral("/report.pdf"), QByteArray(3000, 'r'));
    writeFile(m_stick + QStringLiteral("/outbox/sub/a.txt"), "a");

    // Done while no window exists, since cleanup() has removed the last one. Clears the recorded
    // calls and starts the ids at 41 again.
    m_remote = FakeRemote();
    m_plugins = std::make_unique<QTemporaryDir>();
    ModalBoxCloser closer;
    // The plug-in folder is empty, so no real FTP plug-in comes in and the fake set below is the
    // window's only remote side.
    m_window = std::make_unique<Widget>(m_plugins->path());
    m_window->setRemoteTransfers(&m_remote);
    // The queue itself is the listener, so whatever a test reports through m_remote.listener goes
    // straight to the rows.
    QCOMPARE(m_remote.listener, static_cast<RemoteTransferListener *>(m_window->queue()));
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    QSignalSpy scanned(m_window.get(), &Widget::usbScanFinished);
    button("deviceTreesButton")->click();
    QVERIFY(scanned.wait());
    // Each tree needs items of its own, since an item belongs to one tree. Both show the same
    // three paths, so any of them can be touched as sender or receiver.
    for (const char *name : {"receiveTree", "sendTree"})
        m_remote.addRemoteItems(tree(name), {{QStringLiteral("/pub"), true},
                                             {QStringLiteral("/movie.mkv"), false},
                                             {QStringLiteral("/photos"), true}});
}

void tst_RemoteWindow::cleanup()
{
    // m_remote is declared after m_window and would be destroyed before it. Ending the window
    // here, while the fake and the board still exist, keeps its pointers valid to the end.
    m_window.reset();
    m_board.reset();
}

void tst_RemoteWindow::downloadAndUploadRows()
{
    // Server file -> stick folder.
    touch(tree("receiveTree"), stickItem("receiveTree", QStringLiteral("inbox")));
    touch(tree("sendTree"), remoteItem("sendTree", QStringLiteral("movie.mkv")));
    auto *route = m_window->findChild<QLabel *>(QStringLiteral("transferRoute"));
    QCOMPARE(route->accessibleName(), QStringLiteral("ftp /movie.mkv → usb SanDisk Cruzer/inbox"));
    press();
    TransferList *list = transfers();
    QCOMPARE(TransferRows::count(list), 1);
    // The row is in the list as soon as the button is pressed, but the request goes out later,
    // after the room on the stick is checked, so it has to be awaited.
    QTRY_COMPARE(m_remote.started.size(), 1);
    const RemoteTransferRequest down = m_remote.started[0];
    QCOMPARE(down.direction, RemoteTransferRequest::Direction::Download);
    QCOMPARE(down.remotePath, QStringLiteral("/movie.mkv"));
    // For a download localPath is the receiving folder, without the file name, and remotePath is
    // the source. For an upload, checked further down, the roles are swapped: localPath is the
    // source and remotePath the receiving folder.
    QCOMPARE(down.localPath, m_stick + QStringLiteral("/inbox"));
    QVERIFY(!down.isFolder);
    QCOMPARE(TransferRows::text(list, 0, TransferListModel::SenderRole), QStringLiteral("ftp"));
    QCOMPARE(TransferRows::text(list, 0, TransferListModel::ReceiverRole), QStringLiteral("usb"));
    QCOMPARE(TransferRows::text(list, 0, TransferListModel::FileRole), QStringLiteral("/movie.mkv"));
    // Being asked of the server does not make a row Sending; it stays Waiting until the first
    // progress report.
    QCOMPARE(stateOf(0), stateWord(S::Waiting));
    QVERIFY(m_remote.pending);
    QCOMPARE(list->displayedLines(0)[2], QStringLiteral("ftp / → usb SanDisk Cruzer/inbox"));

    // 500 of 1000 bytes must read as 50%. The row takes up reports on the queue's next tick, so
    // the checks after it poll.
    m_remote.listener->remoteTransferProgress(41, {500, 1000, 0, 1, QStringLiteral("movie.mkv"), {}});
    QTRY_LONG_COMPARE(stateOf(0), stateWord(S::Sending));
    QTRY_LONG_COMPARE(TransferRows::text(list, 0, TransferListModel::ProgressRole), QStringLiteral("50%"));
    QCOMPARE(list->displayedLines(0).size(), 6);   // with its bar and bytes
    // Read back from the stick and compared with the server's digest.
    QVERIFY(down.verify);
    // All bytes have arrived, but the report says the file is still being checked, so the row must
    // read Verifying and not Finished.
    m_remote.listener->remoteTransferProgress(41, {1000, 1000, 0, 1, QStringLiteral("movie.mkv"), {}, true, 0});
    QTRY_LONG_COMPARE(stateOf(0), stateWord(S::Verifying));
    m_remote.listener->remoteTransferProgress(41, {1000, 1000, 1, 1, QStringLiteral("movie.mkv"), {}, false, 1});
    // Unlike progress, an end is taken up within the call, so the state is compared below without
    // a wait.
    m_remote.listener->remoteTransferEnded(41, true, {});
    QCOMPARE(stateOf(0), stateWord(S::Finished));
    QVERIFY(m_window->queue()->row(TransferRows::id(list, 0))->verified);
    QVERIFY(!m_remote.pending);

    // Stick folder -> server folder; a failure says why. The transfer page's option goes
    // with the request.
    m_window->findChild<QCheckBox *>(QStringLiteral("verifyCheckBox"))->setChecked(false);
    touch(tree("receiveTree"), remoteItem("receiveTree", QStringLiteral("pub")));
    touch(tree("sendTree"), stickItem("sendTree", QStringLiteral("outbox")));
    QCOMPARE(route->accessibleName(), QStringLiteral("usb SanDisk Cruzer/outbox → ftp /pub"));
    press();
    QTRY_COMPARE(m_remote.started.size(), 2);
    const RemoteTransferRequest up = m_remote.started[1];
    QCOMPARE(up.direction, RemoteTransferRequest::Direction::Upload);
    QCOMPARE(up.localPath, m_stick + QStringLiteral("/outbox"));
    QCOMPARE(up.remotePath, QStringLiteral("/pub"));
    QVERIFY(up.isFolder);
    QVERIFY(!up.verify);
    QCOMPARE(TransferRows::text(list, 1, TransferListModel::SenderRole), QStringLiteral("usb"));
    QCOMPARE(TransferRows::text(list, 1, TransferListModel::ReceiverRole), QStringLiteral("ftp"));
    QVERIFY(m_remote.pending);
    // 42 is the id of the second request. The server's words take the place of the percentage in
    // the row.
    m_remote.listener->remoteTransferEnded(42, false, QStringLiteral("553 Could not create file."));
    QCOMPARE(stateOf(1), stateWord(S::Failed));
    QCOMPARE(TransferRows::text(list, 1, TransferListModel::ProgressRole), QStringLiteral("553 Could not create file."));
    QVERIFY(!m_remote.pending);

    // Retry asks the server again; cancelling aborts it there.
    button("transferFirstButton")->click();
    // A retry is a new request with a new id, 43, while the row stays the same one at index 1.
    QTRY_COMPARE(m_remote.started.size(), 3);
    QCOMPARE(stateOf(1), stateWord(S::Waiting));
    QVERIFY(m_remote.pending);
    // The list's page must be showing before the click below can hit row 1 and select it.
    button("transfersButton")->click();
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      TransferRows::rect(list, 1).center());
    button("transferRemoveButton")->click();
    // Removing a row that is under way cancels it: the abort goes out under the retry's id, and
    // the row stays in the list as Cancelled without waiting for an end report.
    QCOMPARE(m_remote.cancelled, QList<quint64>{43});
    QCOMPARE(stateOf(1), stateWord(S::Cancelled));
    QVERIFY(!m_remote.pending);
}

void tst_RemoteWindow::highlightedItemsAreMoved()
{
    // A local folder touched above earlier, then a remote one: the remote one receives.
    touch(tree("receiveTree"), stickItem("receiveTree", QStringLiteral("inbox")));
    touch(tree("receiveTree"), remoteItem("receiveTree", QStringLiteral("photos")));
    touch(tree("sendTree"), stickItem("sendTree", QStringLiteral("report.pdf")));
    press();
    QTRY_COMPARE(m_remote.started.size(), 1);
    QCOMPARE(m_remote.started[0].direction, RemoteTransferRequest::Direction::Upload);
    QCOMPARE(m_remote.started[0].remotePath, QStringLiteral("/photos"));
    QCOMPARE(m_remote.started[0].localPath, m_stick + QStringLiteral("/report.pdf"));
    QVERIFY(!QFileInfo::exists(m_stick + QStringLiteral("/inbox/report.pdf")));
    // Remote transfers run one at a time, so this one has to end before the next request can go
    // out.
    m_remote.listener->remoteTransferEnded(41, true, {});

    // A stick file touched below earlier, then a remote file: the remote file is sent.
    touch(tree("receiveTree"), stickItem("receiveTree", QStringLiteral("inbox")));
    touch(tree("sendTree"), stickItem("sendTree", QStringLiteral("report.pdf")));
    touch(tree("sendTree"), remoteItem("sendTree", QStringLiteral("movie.mkv")));
    press();
    QTRY_COMPARE(m_remote.started.size(), 2);
    QCOMPARE(m_remote.started[1].direction, RemoteTransferRequest::Direction::Download);
    QCOMPARE(m_remote.started[1].remotePath, QStringLiteral("/movie.mkv"));
    m_remote.listener->remoteTransferEnded(42, true, {});
    // Had the earlier stick choice been used instead of the remote file, report.pdf would have
    // been copied into inbox.
    QVERIFY(!QFileInfo::exists(m_stick + QStringLiteral("/inbox/report.pdf")));

    // And back to local: the remote choice below is replaced by the stick file.
    touch(tree("sendTree"), stickItem("sendTree", QStringLiteral("report.pdf")));
    press();
    // The receiving choice is still inbox from the touch before. This move is between two places
    // on the stick, so it adds a third row while the number of remote requests stays at 2.
    QTRY_LONG_COMPARE(TransferRows::count(transfers()), 3);
    QTRY_COMPARE(m_remote.started.size(), 2);
    QTRY_LONG_COMPARE(stateOf(2), stateWord(S::Finished));
    QCOMPARE(TransferRows::text(transfers(), 2, TransferListModel::SenderRole), QStringLiteral("usb"));
    QVERIFY(QFileInfo::exists(m_stick + QStringLiteral("/inbox/report.pdf")));
}

void tst_RemoteWindow::remoteToRemoteRefused()
{
    touch(tree("receiveTree"), remoteItem("receiveTree", QStringLiteral("pub")));
    touch(tree("sendTree"), remoteItem("sendTree", QStringLiteral("movie.mkv")));
    press();
    auto *message = m_window->findChild<TouchMessage *>("touchMessage");
    QTRY_LONG_VERIFY(message->isVisible());
    QVERIFY(message->findChild<QLabel *>("touchDialogText")->text().contains(QStringLiteral("FTP server")));
    // The refusal comes before queueing, so no row is left behind, not even a failed one.
    QCOMPARE(TransferRows::count(transfers()), 0);
    QVERIFY(m_remote.started.isEmpty());
    // The message has to be closed here because the next refusal is looked for in the same widget.
    QTest::mouseClick(message->findChild<QPushButton *>("touchMessageOk"), Qt::LeftButton);

    // Without a connection nothing is asked of the server either.
    m_remote.connected = false;
    // The remote file is still chosen below, so only the receiver changes; this would be a valid
    // download if there were a connection.
    touch(tree("receiveTree"), stickItem("receiveTree", QStringLiteral("inbox")));
    press();
    QTRY_LONG_VERIFY(message->isVisible());
    QVERIFY(message->findChild<QLabel *>("touchDialogText")->text().contains(QStringLiteral("FTP 서버에 연결되어 있지 않습니다")));
    QVERIFY(m_remote.started.isEmpty());
}

void tst_RemoteWindow::oneRemoteTransferAtATime()
{
    touch(tree("receiveTree"), stickItem("receiveTree", QStringLiteral("inbox")));
    touch(tree("sendTree"), remoteItem("sendTree", QStringLiteral("movie.mkv")));
    press();
    // inbox stays chosen as the receiver, so touching another sender is enough for the second
    // transfer.
    touch(tree("sendTree"), remoteItem("sendTree", QStringLiteral("photos")));
    press();
    QCOMPARE(TransferRows::count(transfers()), 2);
    QTRY_COMPARE(m_remote.started.size(), 1);   // the second waits its turn
    QVERIFY(m_remote.started[0].remotePath == QStringLiteral("/movie.mkv"));

    // Pause holds the running one and starts nothing new.
    button("transferPauseButton")->click();
    // Only id 41 is paused at the remote side. The second row has no request yet and is held by
    // the queue alone, though both rows show the paused word.
    QCOMPARE(m_remote.pauses, (QList<std::pair<quint64, bool>>{{41, true}}));
    QCOMPARE(stateOf(0), stateWord(S::Waiting, true));
    QCOMPARE(stateOf(1), stateWord(S::Waiting, true));
    // The running transfer may still end during the pause; that must not let the next one start.
    m_remote.listener->remoteTransferEnded(41, true, {});
    QTRY_COMPARE(m_remote.started.size(), 1);
    // The same button ends the pause, and the waiting row then gets id 42.
    button("transferPauseButton")->click();
    QTRY_COMPARE(m_remote.started.size(), 2);
    QCOMPARE(m_remote.started[1].remotePath, QStringLiteral("/photos"));
    QVERIFY(m_remote.started[1].isFolder);
    QVERIFY(m_remote.pending);
    // A total of -1 means it is not known yet. The row must read Sending all the same, and the
    // retry note must show in its second line.
    m_remote.listener->remoteTransferProgress(42, {10, -1, 1, 0, QStringLiteral("a.jpg"),
                                                   QStringLiteral("retrying (2 of 3)")});
    QTRY_LONG_COMPARE(stateOf(1), stateWord(S::Sending));
    QTRY_LONG_VERIFY(transfers()->displayedLines(1)[1].contains(QStringLiteral("retrying (2 of 3)")));
    m_remote.listener->remoteTransferEnded(42, false, QStringLiteral("connection lost"));
    QCOMPARE(TransferRows::text(transfers(), 1, TransferListModel::ProgressRole), QStringLiteral("connection lost"));
    QVERIFY(!m_remote.pending);
}

void tst_RemoteWindow::speedAndTimeLeftDuringALongTransfer()
{
    touch(tree("receiveTree"), stickItem("receiveTree", QStringLiteral("inbox")));
    touch(tree("sendTree"), remoteItem("sendTree", QStringLiteral("movie.mkv")));
    press();
    // The server side moves 1 MiB every 50 ms of 1 GiB: a long transfer.
    qint64 done = 0;
    // Declared after done, so the timer and its connection are gone before the variable the lambda
    // refers to.
    QTimer feed;
    QObject::connect(&feed, &QTimer::timeout, [&] {
        // 1 MiB every 50 ms is about 20 MiB a second, so 1 GiB would take some 51 seconds. The
        // 20-second wait below therefore falls well inside the transfer.
        done += 1 << 20;
        m_remote.listener->remoteTransferProgress(41, {done, qint64(1) << 30, 0, 1, {}, {}});
    });
    // The speed and the time left need reports spread over real time, so they come from a timer
    // and not from a loop.
    feed.start(50);
    TransferList *list = transfers();
    // Beside the bar the time left; below it the bytes and the speed.
    QTRY_VERIFY_WITH_TIMEOUT(list->displayedLines(0).value(4).endsWith(QStringLiteral(" 남음")), 20000);
    // value() gives an empty text when the row has fewer lines, so a row not yet fully drawn fails
    // the check instead of going out of range.
    const QString bytes = list->displayedLines(0).value(5);
    QVERIFY2(bytes.contains(QStringLiteral(" / 1.0 GB · ")) && bytes.endsWith(QStringLiteral("MB/s")), qPrintable(bytes));
    // Stopped before the end is reported, so no progress for id 41 follows its end.
    feed.stop();
    m_remote.listener->remoteTransferEnded(41, true, {});
    QCOMPARE(stateOf(0), stateWord(S::Finished));
}

void tst_RemoteWindow::nameOnTheOtherSideAsksFirst()
{
    // Four bytes under the name of the server's file: this is the size the sheet must show as "4
    // B".
    writeFile(m_stick + QStringLiteral("/inbox/movie.mkv"), "mine");
    auto *sheet = m_window->findChild<ConflictSheet *>("conflictSheet");
    // The same download is asked for twice and answered once each way. Skip leaves the existing
    // file alone, so the clash is still there for the second round.
    for (const char *choice : {"conflictSkip", "conflictReplace"}) {
        touch(tree("receiveTree"), stickItem("receiveTree", QStringLiteral("inbox")));
        touch(tree("sendTree"), remoteItem("sendTree", QStringLiteral("movie.mkv")));
        press();
        // Each round adds a row at the end: index 0 for the skipped one, 1 for the replacing one.
        const int row = TransferRows::count(transfers()) - 1;
        QCOMPARE(stateOf(row), stateWord(S::NeedsDecision));
        QVERIFY(m_remote.started.isEmpty());   // nothing moves before the answer
        QTRY_LONG_VERIFY(sheet->isVisible());
        QVERIFY(sheet->findChild<QLabel *>("touchDialogText")->text().contains(QStringLiteral("있는 것: 4 B")));
        // Keeping both and taking the newer one are not offered for a transfer with the server, so
        // these two buttons must be hidden.
        QVERIFY(!sheet->findChild<QPushButton *>("conflictKeepBoth")->isVisible());
        QVERIFY(!sheet->findChild<QPushButton *>("conflictNewer")->isVisible());
        QTest::mouseClick(sheet->findChild<QPushButton *>(choice), Qt::LeftButton);
        QTRY_LONG_VERIFY(!sheet->isVisible());
    }
    QCOMPARE(stateOf(0), stateWord(S::Skipped));
    QCOMPARE(stateOf(1), stateWord(S::Waiting));
    // Only the replacing row reaches the server. The skipped one used up no id, which is why 41 is
    // ended below.
    QTRY_COMPARE(m_remote.started.size(), 1);
    QCOMPARE(m_remote.started[0].remotePath, QStringLiteral("/movie.mkv"));
    m_remote.listener->remoteTransferEnded(41, true, {});

    // A name the server's listing of the receiving folder shows.
    QTreeWidgetItem *pub = remoteItem("receiveTree", QStringLiteral("pub"));
    // Adding the entry also makes remoteListingHas() answer true for "/pub" and "report.pdf", the
    // name of the stick file sent next.
    m_remote.addEntry(pub, QStringLiteral("/pub/report.pdf"), false);
    touch(tree("receiveTree"), pub);
    touch(tree("sendTree"), stickItem("sendTree", QStringLiteral("report.pdf")));
    press();
    QCOMPARE(stateOf(2), stateWord(S::NeedsDecision));
    // The count is still the one from the download above: the upload must wait for the answer, and
    // goes to 2 only after Replace.
    QTRY_COMPARE(m_remote.started.size(), 1);
    QTRY_LONG_VERIFY(sheet->isVisible());
    QVERIFY(sheet->findChild<QLabel *>("touchDialogText")->text().contains(QStringLiteral("FTP 서버의")));
    QTest::mouseClick(sheet->findChild<QPushButton *>("conflictReplace"), Qt::LeftButton);
    QTRY_COMPARE(m_remote.started.size(), 2);
    QCOMPARE(m_remote.started[1].direction, RemoteTransferRequest::Direction::Upload);
}

void tst_RemoteWindow::reportsDoNotRedrawEachTime()
{
    touch(tree("receiveTree"), stickItem("receiveTree", QStringLiteral("inbox")));
    touch(tree("sendTree"), remoteItem("sendTree", QStringLiteral("movie.mkv")));
    press();
    QTRY_COMPARE(m_remote.started.size(), 1);   // once the stick's room is checked
    // The signal carries a row's id, not its index, so the id is kept to pick out this row's
    // redraws below.
    const int id = TransferRows::id(transfers(), 0);
    QSignalSpy redrawn(m_window->queue(), &TransferQueue::rowChanged);
    // A thousand reports at once: the row is redrawn on the queue's next tick, not per report.
    for (qint64 done = 1; done <= 1000; ++done)
        m_remote.listener->remoteTransferProgress(41, {done * 1000, 2000000, 0, 1, {}, {}});
    // The event loop has not run since the first report, so the queue's tick cannot have come and
    // nothing may have been redrawn.
    QCOMPARE(redrawn.size(), 0);
    // Polling lets the tick run. The last report was 1000 * 1000 of 2000000 bytes, so 50% shows
    // that the newest report is the one drawn.
    QTRY_LONG_COMPARE(TransferRows::text(transfers(), 0, TransferListModel::ProgressRole), QStringLiteral("50%"));
    int forRow = 0;
    // Each comparison adds 0 or 1, so signals for other rows are not counted.
    for (const QList<QVariant> &signal : std::as_const(redrawn))
        forRow += signal.at(0).toInt() == id;
    QVERIFY2(forRow <= 2, qPrintable(QString::number(forRow)));
}

void tst_RemoteWindow::downloadAndCopyShareTheStickRoom_data()
{
    QTest::addColumn<bool>("downloadFirst");
    QTest::addColumn<bool>("folder");   // a download whose size is told once it runs
    QTest::newRow("download, then a copy") << true << false;
    QTest::newRow("copy, then a download") << false << false;
    QTest::newRow("copy, then a folder download") << false << true;
}

void tst_RemoteWindow::downloadAndCopyShareTheStickRoom()
{
    // A 2 MB stick: each transfer alone fits (600 KB and the margin), both together do
    // not. Whichever comes second is refused, with what it needs and what is left.
    QFETCH(bool, downloadFirst);
    QFETCH(bool, folder);
    // By size alone both would fit: two files of 614400 bytes are 1228800 of 2097152. The refusal
    // depends on the margin the queue adds, so a change of kBytes, the mount size or that margin
    // can upset the test.
    TmpfsMount small(m_stick + QStringLiteral("/small"), 2 << 20);
    QVERIFY2(small.mounted(), qPrintable(small.error()));
    constexpr qint64 kBytes = 600 * 1024;
    // Lies outside the small mount, so the source takes none of the room being shared.
    writeFile(m_stick + QStringLiteral("/outbox/photo.raw"), QByteArray(kBytes, 'p'));
    // The file's size is known before it starts. "/album" gets none, so the fake answers -1 for
    // it.
    m_remote.sizes.insert(QStringLiteral("/movie.mkv"), kBytes);
    // The trees have to be scanned again to show the new "small" folder and photo.raw; the remote
    // entries are then replaced by the two used here.
    QSignalSpy scanned(m_window.get(), &Widget::usbScanFinished);
    button("deviceTreesButton")->click();
    QVERIFY(scanned.wait());
    for (const char *name : {"receiveTree", "sendTree"})
        m_remote.addRemoteItems(tree(name), {{QStringLiteral("/movie.mkv"), false}, {QStringLiteral("/album"), true}});
    QSignalSpy refused(m_window->queue(), &TransferQueue::refused);
    auto download = [&] {
        touch(tree("receiveTree"), stickItem("receiveTree", QStringLiteral("small")));
        touch(tree("sendTree"), remoteItem("sendTree", folder ? QStringLiteral("album") : QStringLiteral("movie.mkv")));
        press();
    };
    auto copy = [&] {
        touch(tree("receiveTree"), stickItem("receiveTree", QStringLiteral("small")));
        QTreeWidgetItem *outbox = stickItem("sendTree", QStringLiteral("outbox"));
        touch(tree("sendTree"), outbox);
        // The first touch opens outbox and its files may appear later. The item must be there
        // before it is touched; on a timeout only this lambda is left.
        QTRY_VERIFY(child(outbox, QStringLiteral("photo.raw")));
        touch(tree("sendTree"), child(outbox, QStringLiteral("photo.raw")));
        press();
    };
    if (downloadFirst) {
        download();
        // Waiting for the start makes sure the download's room is already reserved when the copy
        // is checked.
        QTRY_COMPARE(m_remote.started.size(), 1);   // it fits, and is under way
        copy();
    } else {
        // The copy holds its room while it waits for the operator's decision.
        writeFile(small.path() + QStringLiteral("/photo.raw"), "older");
        // The older photo.raw in the target makes the copy stop at the question, so its 600 KB
        // stay reserved for the whole test and nothing is written that would change the free room.
        copy();
        QTRY_COMPARE(TransferRows::count(transfers()), 1);
        QTRY_COMPARE(stateOf(0), stateWord(S::NeedsDecision));
        download();
        if (folder) {
            // Its size is not known before it starts: it is refused once the transfer tells it.
            QTRY_COMPARE(m_remote.started.size(), 1);
            // The first report names a total of 614400 bytes for 3 files. Only now can the queue
            // see that the folder does not fit beside the waiting copy, and it cancels the
            // transfer that is already running.
            m_remote.listener->remoteTransferProgress(41, {0, kBytes, 0, 3, {}, {}});
            QTRY_COMPARE(m_remote.cancelled, QList<quint64>{41});
        }
    }
    QTRY_COMPARE(refused.size(), 1);
    const QString message = refused.at(0).at(0).toString();
    // 614400 / 1024 gives the 600.0 KB. The free room after it is left out of the comparison,
    // since it depends on what the mount itself uses.
    QVERIFY2(message.startsWith(QStringLiteral("받는 장치의 공간이 모자랍니다: 600.0 KB 필요, 여유 ")),
             qPrintable(message));
    // The part in brackets is the other transfer's reservation, here the same 600.0 KB, which
    // tells the operator why the free room is not enough.
    QVERIFY2(message.contains(QStringLiteral("(대기열의 전송에 600.0 KB 예약됨)")), qPrintable(message));
    // The two kinds are refused at different points: a copy that does not fit gets no row, while a
    // download has its row first and then fails.
    if (downloadFirst) {
        QCOMPARE(TransferRows::count(transfers()), 1);   // the copy was not queued
    } else {
        // The folder had to start to tell its size; the file's size was known, so it was refused
        // without asking the server.
        QCOMPARE(m_remote.started.size(), folder ? 1 : 0);   // a file's download never started
        QTRY_COMPARE(TransferRows::count(transfers()), 2);
        QTRY_COMPARE(stateOf(1), stateWord(S::Failed));
        // The row keeps the same words the signal carried, so the reason can still be read in the
        // list after the message is gone.
        QCOMPARE(m_window->queue()->row(TransferRows::id(transfers(), 1))->reason, message);
    }
}

QTEST_MAIN(tst_RemoteWindow)
#include "tst_remotewindow.moc"
