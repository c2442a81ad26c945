// The window with two fake sticks: device trees, transfers and device removal as the
// operator does them, through touches on the real widgets.
#include "automount.h"
#include "devicewatch.h"
#include "filecopier.h"
#include "labelledbutton.h"
#include "noticeline.h"
#include "fakeboard.h"
#include "tmpfsmount.h"
#include "mainwidget.h"
#include "modalboxcloser.h"
#include "testmounts.h"
#include "copyworker.h"
#include "touchdialogs.h"
#include "transferlist.h"
#include "transferlistmodel.h"
#include "transferrows.h"
#include "transferqueue.h"
#include "transfertexts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

#include <sys/mount.h>

// Copies are flushed to the disk and read back: on a loaded machine that can take a
// while, so the waits for their ends are generous.
#define QTRY_LONG_COMPARE(expr, expected) QTRY_COMPARE_WITH_TIMEOUT(expr, expected, 30000)
// Both macros evaluate the expression again and again while the event loop runs, and go on as soon
// as it holds, so the 30 seconds are spent only on a failure. The expression must therefore be
// cheap and free of side effects.
#define QTRY_LONG_VERIFY(expr) QTRY_VERIFY_WITH_TIMEOUT(expr, 30000)

namespace {

// Rows are compared by the words the list shows for a state.
using TransferTexts::stateWord;
using S = TransferRow::State;

// The generator is seeded with the size, so a given size yields the same bytes in every run. Two
// files of equal length would also have equal contents, so give files that must be told apart
// different sizes.
QByteArray randomBytes(qsizetype size)
{
    // The buffer starts without a fill because the loop below writes every byte before anyone
    // reads it.
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator{quint32(size)};
    for (char &c : data)
        c = char(generator.bounded(256));
    return data;
}

// Creates the file or replaces its contents; the folder must exist already. A failed check here
// records the failure and returns from this helper only, so the calling test runs on. The file
// closes as the helper returns, which flushes the data before anything else reads it.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), data.size());
}

// The marker keeps a file that cannot be opened apart from an empty one: compared with an expected
// text, a missing file fails and shows "<missing>" in the message.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// Looks at direct children only, compares the whole text of the first column and returns the first
// match, or nullptr. The parent is used unchecked, so it must be a real item.
QTreeWidgetItem *child(QTreeWidgetItem *parent, const QString &text)
{
    for (int i = 0; i < parent->childCount(); ++i) {
        if (parent->child(i)->text(0) == text)
            return parent->child(i);
    }
    return nullptr;
}

// Without the recursive flag the search covers only top-level rows, which here are devices and
// remote items. The nullptr for no match lets a test poll until a device appears, or stop using it
// once it is gone.
QTreeWidgetItem *topItem(QTreeWidget *tree, const QString &text)
{
    const auto found = tree->findItems(text, Qt::MatchExactly);
    return found.isEmpty() ? nullptr : found.first();
}

// A touch: press and release on the item's row.
void touch(QTreeWidget *tree, QTreeWidgetItem *item)
{
    // The scroll has to come first: visualItemRect() answers in viewport coordinates, and the
    // middle of a row out of view would lie outside the viewport. Scrolling to an item also opens
    // its closed parents, so an entry of a closed device can be touched directly.
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
}

// The list counterpart of the touch above. The click goes to the viewport, the widget that
// receives an item view's mouse events, and not to the list itself. The row must exist, since its
// item is used without a check.
void touch(QListWidget *list, int row)
{
    QListWidgetItem *item = list->item(row);
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

// Sender, receiver, file, state and progress of a row of the transfer list.
QStringList rowTexts(const TransferList *list, int row)
{
    // The order of the roles is relied on by callers that slice the result: mid(0, 3) is sender,
    // receiver and file, and mid(2) is file, state and progress.
    QStringList out;
    for (int role : {TransferListModel::SenderRole, TransferListModel::ReceiverRole, TransferListModel::FileRole,
                     TransferListModel::StateRole, TransferListModel::ProgressRole})
        out << TransferRows::text(list, row, role);
    return out;
}

// Sets a file's modification time by hand, so that two files written moments apart get a definite
// older and newer one. ReadWrite is used because setFileTime() needs an open file and WriteOnly
// alone would empty it.
void setModified(const QString &path, const QDateTime &when)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadWrite));
    QVERIFY(file.setFileTime(when, QFileDevice::FileModificationTime));
}

// Lists the copier's temporary entries in a folder. Tests read the list both ways: an entry shows
// that a copy has really begun, and an empty list shows that nothing was left behind. QDir::Hidden
// is needed because the names start with a dot.
QStringList hiddenFiles(const QString &dir)
{
    return QDir(dir).entryList({QStringLiteral(".filehub-*")}, QDir::Hidden | QDir::Files | QDir::Dirs);
}

// The device names as the rows show them, built from the vendor and model given to the fake board
// in init(). The trailing blank of "SanDisk " does not double the space: the row reads "SanDisk
// Cruzer USB Device".
const QString kFirst = QStringLiteral("SanDisk Cruzer USB Device");
const QString kSecond = QStringLiteral("Kingston DataTraveler USB Device");

} // namespace

// Each test runs against its own fake board and its own window, built by init() and taken down by
// cleanup(), so no rows, selections or files carry over. A test usually scans through one of the
// two pages, touches rows, and then waits for the transfer list, a signal or a label to show the
// outcome. Copies and scans finish later than the press that starts them, so results are polled or
// awaited, while things that must happen at once are compared directly.
class tst_StorageWindow : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test knows init() and cleanup() by name and runs them around every test function, and
    // around each data row of a test that has a _data slot.
    void init();
    void cleanup();
    void treesFollowTheMountTable();
    void treesKeepTheirStateBetweenVisits();
    void readOnlyStickRefusedAsTarget();
    void ejectUnmountsWhatItMounted();
    void pulledOutMidCopy();
    void copyFromStickToStick();
    void verifyOptionSkipsTheReadBack();
    void readBackIsItsOwnPhase();
    void twoTransfersPauseAndRemoval();
    void removingTheActiveRowCancelsItsCopy();
    void touchedRowStaysChosen();
    void transferListFollowsTheWork();
    void downloadSaysWhatWasQueued();
    void routeFollowsTheSelections();
    void rowTextsFitTheScreen();
    void conflict_data();
    void conflict();
    void conflictApplyToAll();
    void folderMergeAsksOnce_data();
    void folderMergeAsksOnce();
    void freeSpaceRefused();
    void retryAndClear();
    void pauseInWords();
    void shutdownAsksFirst();
    void stopWhileACopyIsChecked();
    void deviceInformation();
    void removal_data();
    void removal();
    void removalRefusedDuringTransfer();
    void deviceNotMounted();
    void noDeviceSaysSo();
    void rescanConnectsOnce();
    void devicesBeforeRemoteItems();
    void bluetoothReceivesOntoScannedSticks();

private:
    // The two ways an operator starts a scan. Both return only after the scan has ended, so the
    // trees and the device list are filled when the next line runs.
    void scanFromDeviceTrees();
    void scanFromUsbSetting();
    // These accessors find widgets by object name, which makes the names a contract with the
    // window: renaming one there gives nullptr here. They look the widget up on each call, so they
    // also work in tests that replace m_window.
    QPushButton *button(const char *name) { return m_window->findChild<QPushButton *>(name); }
    QTreeWidget *tree(const char *name) { return m_window->findChild<QTreeWidget *>(name); }
    QListWidget *deviceList() { return m_window->findChild<QListWidget *>("deviceList"); }
    QLabel *infoLabel() { return m_window->findChild<QLabel *>("deviceInfoLabel"); }
    TransferList *transfers() { return m_window->findChild<TransferList *>("transferList"); }
    ConflictSheet *sheet() { return m_window->findChild<ConflictSheet *>("conflictSheet"); }
    // The state as the list words it, not the enum value, so it is compared with stateWord(). The
    // row is an index that shifts when rows above it are removed.
    QString stateOf(int row) { return TransferRows::text(transfers(), row, TransferListModel::StateRole); }
    // Touches a folder above and an entry below and presses "다운로드".
    void queueCopy(const QString &receiveFolder, const QString &sendName);

    // The members are destroyed in reverse order, so the window goes before the plug-in folder and
    // the board it was built on, even without cleanup().
    std::unique_ptr<FakeBoard> m_board;
    std::unique_ptr<QTemporaryDir> m_plugins;
    std::unique_ptr<Widget> m_window;
    // Mount folders of the two sticks. m_stick1 belongs to kFirst and is where queueCopy() sends
    // to; m_stick2 belongs to kSecond and is where it takes from.
    QString m_stick1;
    QString m_stick2;
};

// Disks, mounts and files are all in place before the window is created, so the first scan of any
// test already finds them.
void tst_StorageWindow::init()
{
    m_board = std::make_unique<FakeBoard>();
    // The vendor carries a trailing blank on purpose, which the device names in the tests must not
    // show.
    m_board->addDisk('a', FakeBoard::usbAttributes("SanDisk ", "Cruzer"));
    m_board->addDisk('b', FakeBoard::usbAttributes("Kingston", "DataTraveler"));
    // The numbers are the total and used 1K blocks that deviceInformation() later expects in
    // words: 7811072 blocks are 7.4 GB and 1234560 blocks are 1.2 GB.
    m_stick1 = m_board->mountStick('a', QStringLiteral("usb0"), 7811072, 1234560);
    // The blank in "My Stick" matters: removal() checks that this path reaches umount as a single
    // argument.
    m_stick2 = m_board->mountStick('b', QStringLiteral("My Stick"), 3900000, 100);
    QVERIFY(QDir(m_stick1).mkpath(QStringLiteral("inbox")));
    writeFile(m_stick1 + QStringLiteral("/keep.txt"), "keep");
    writeFile(m_stick2 + QStringLiteral("/report.pdf"), randomBytes(300000));
    // At 6 MB this is the large file: it is three times the 2 MB that freeSpaceRefused() leaves,
    // and the tests that hold, cancel or queue behind a copy use it.
    writeFile(m_stick2 + QStringLiteral("/big.bin"), randomBytes(6 << 20));
    // One file two folders deep, so that copying "photos" has to recreate a nested folder while
    // counting a single file.
    QVERIFY(QDir(m_stick2).mkpath(QStringLiteral("photos/2024")));
    writeFile(m_stick2 + QStringLiteral("/photos/2024/a.jpg"), randomBytes(1000));

    m_plugins = std::make_unique<QTemporaryDir>();   // no plug-ins: one box each, closed
    ModalBoxCloser closer;
    m_window = std::make_unique<Widget>(m_plugins->path());
    m_window->show();
    // Touches are aimed with visual rectangles and several tests check isVisible(), which only
    // mean something once the window is on the screen.
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void tst_StorageWindow::cleanup()
{
    // The window goes first, because its watcher, scans and worker use the board's devices and
    // folders. Taking the board away first would leave them working on a device that has vanished.
    m_window.reset();
    m_board.reset();
}

void tst_StorageWindow::scanFromDeviceTrees()
{
    // The spy exists before the press, and wait() needs an emission that comes after it is called.
    // This relies on the scan ending through the event loop and not inside click().
    QSignalSpy scanned(m_window.get(), &Widget::usbScanFinished);
    button("deviceTreesButton")->click();
    // The page must change with the press itself, before the scan has ended.
    QCOMPARE(m_window->pages()->currentIndex(), int(Widget::DeviceTreesPage));
    QVERIFY(scanned.wait());
}

void tst_StorageWindow::scanFromUsbSetting()
{
    // The same order as in scanFromDeviceTrees(), for the page that holds the device list and the
    // removal button.
    QSignalSpy scanned(m_window.get(), &Widget::usbScanFinished);
    button("usbSettingButton")->click();
    QCOMPARE(m_window->pages()->currentIndex(), int(Widget::UsbDevicesPage));
    QVERIFY(scanned.wait());
}

// Copies one direct child of the second stick into one direct child of the first. The trees must
// have been scanned before. It returns right after the press, while the new row may appear later,
// so callers wait for the row count. A copy in another direction has to touch the trees itself.
void tst_StorageWindow::queueCopy(const QString &receiveFolder, const QString &sendName)
{
    QTreeWidget *receive = tree("receiveTree");
    QTreeWidget *send = tree("sendTree");
    QTreeWidgetItem *into = child(topItem(receive, kFirst), receiveFolder);
    QTreeWidgetItem *what = child(topItem(send, kSecond), sendName);
    // A missing row ends this helper before any touch. The test is then marked as failed, and its
    // later waits for a row run into their timeouts.
    QVERIFY(into && what);
    touch(receive, into);
    touch(send, what);
    button("downloadButton")->click();
}

void tst_StorageWindow::treesFollowTheMountTable()
{
    // A stick the board's tools start to report, mounted while the trees are shown:
    // the mount-table change brings it into both trees and the device list without
    // a tap, and what the operator opened and chose stays as it was.
    scanFromDeviceTrees();
    // The pointers stay valid through the test, since the window updates the trees in place and
    // does not replace the widgets.
    QTreeWidget *receive = tree("receiveTree");
    QTreeWidget *send = tree("sendTree");
    // Only the first device comes open: every device's row is in view without scrolling.
    for (QTreeWidget *view : {receive, send}) {
        QVERIFY(topItem(view, kFirst)->isExpanded());
        QVERIFY(!topItem(view, kSecond)->isExpanded());
        // contains() asks for the whole row rectangle, so a row that is cut off at the lower edge
        // fails too.
        QVERIFY(view->viewport()->rect().contains(view->visualItemRect(topItem(view, kSecond))));
    }
    // The entries of a closed device are already there as items, so they can be looked up before
    // the device is opened.
    QTreeWidgetItem *photos = child(topItem(send, kSecond), QStringLiteral("photos"));
    QVERIFY(photos);
    touch(send, photos);
    QVERIFY(photos->isExpanded());
    QCOMPARE(send->currentItem(), photos);
    // This choice in the upper tree is made before the third stick arrives and is used at the end
    // by the copy.
    QTreeWidgetItem *inbox = child(topItem(receive, kFirst), QStringLiteral("inbox"));
    touch(receive, inbox);

    // From here on no scan is asked for. The board reports a third disk, and the real mount below
    // is what changes the mount table.
    m_board->addDisk('c', FakeBoard::usbAttributes("Verbatim", "Store n Go"));
    const QString third = m_board->mountStick('c', QStringLiteral("usb2"));
    const ScopedMount mounted = ScopedMount::tmpfs(third, 1024);
    // A skip and not a failure: without root there is no mount, so nothing would trigger the
    // update that this test waits for.
    if (!mounted.valid())
        QSKIP("mounting a tmpfs needs root");
    // Written after the mount, because a file put into the folder earlier would be covered by the
    // tmpfs.
    writeFile(third + QStringLiteral("/new.txt"), "new");
    const QString thirdKey = QStringLiteral("Verbatim Store n Go USB Device");
    // Both trees are polled in one condition, so the checks below see the update completed on both
    // sides.
    QTRY_VERIFY(topItem(receive, thirdKey) && topItem(send, thirdKey));
    QCOMPARE(m_window->findChild<QListWidget *>("deviceList")->count(), 3);
    // indexOfChild() compares pointers, so this also fails if the update had built a new item with
    // the same text.
    QCOMPARE(topItem(send, kSecond)->indexOfChild(photos), 0);   // the same row, still open
    QVERIFY(photos->isExpanded());
    QCOMPARE(send->currentItem(), photos);
    QCOMPARE(receive->currentItem(), inbox);
    // A new device comes closed: the others' rows stay in reach.
    QVERIFY(!topItem(send, thirdKey)->isExpanded());
    QVERIFY(topItem(send, kFirst)->isExpanded());
    // The choice made before the change is the one a copy takes.
    button("downloadButton")->click();
    // The copy carries "photos" from the second stick into "inbox" on the first, both chosen
    // before the trees changed.
    QTRY_LONG_COMPARE(TransferRows::count(transfers()), 1);
    QTRY_LONG_COMPARE(stateOf(0), stateWord(S::Finished));
    QVERIFY(QFileInfo(m_stick1 + QStringLiteral("/inbox/photos/2024/a.jpg")).isFile());
}

void tst_StorageWindow::treesKeepTheirStateBetweenVisits()
{
    // Leaving the trees and coming back keeps the open folders, the choice and the
    // scroll position; a file added meanwhile shows in its open folder.
    scanFromDeviceTrees();
    // With the watcher stopped, mounts made elsewhere on the machine cannot start a scan in
    // between, and the only update is the one caused by coming back to the page.
    m_window->deviceWatcher()->stop();
    QTreeWidget *send = tree("sendTree");
    QTreeWidgetItem *second = topItem(send, kSecond);
    touch(send, second);   // the whole row opens the device
    QVERIFY(second->isExpanded());
    QTreeWidgetItem *photos = child(second, QStringLiteral("photos"));
    touch(send, photos);
    QTreeWidgetItem *year = child(photos, QStringLiteral("2024"));
    touch(send, year);
    QVERIFY(year->isExpanded());
    // Taken after the last touch, because each touch may scroll the tree.
    const int scrolled = send->verticalScrollBar()->value();
    // Added between the two scans, inside a folder that is already open, so the second scan must
    // merge a new child into it.
    writeFile(m_stick2 + QStringLiteral("/photos/2024/b.jpg"), "b");
    button("transfersButton")->click();
    scanFromDeviceTrees();
    // The items themselves are compared, not their texts. Open folders, the choice and the scroll
    // position belong to the items, so they survive only if the second scan keeps the items and
    // does not rebuild them.
    QCOMPARE(topItem(send, kSecond), second);
    QCOMPARE(child(second, QStringLiteral("photos")), photos);
    QCOMPARE(child(photos, QStringLiteral("2024")), year);
    QVERIFY(photos->isExpanded() && year->isExpanded());
    // Shows that the kept folder was still read again: keeping the items must not mean keeping an
    // old listing.
    QVERIFY(child(year, QStringLiteral("b.jpg")));
    QCOMPARE(send->currentItem(), year);
    QCOMPARE(send->verticalScrollBar()->value(), scrolled);
    // No "." or ".." rows anywhere.
    QVERIFY(!child(year, QStringLiteral(".")) && !child(year, QStringLiteral("..")));
    QVERIFY(!child(second, QStringLiteral(".")) && !child(second, QStringLiteral("..")));
}

void tst_StorageWindow::readOnlyStickRefusedAsTarget()
{
    // The first stick mounted read-only: its row says so, and a copy onto it is
    // refused in words before any row starts.
    const ScopedMount readOnly = ScopedMount::tmpfs(m_stick1, 1024, true);
    // The tmpfs covers the folders init() made on this stick, "inbox" among them. That is why the
    // copy below is aimed at the device row itself and not at a folder in it.
    if (!readOnly.valid())
        QSKIP("mounting a tmpfs needs root");
    // The scans in this test are the ones it asks for, so the list is not rebuilt while its texts
    // are compared.
    m_window->deviceWatcher()->stop();
    scanFromUsbSetting();
    auto *list = m_window->findChild<QListWidget *>("deviceList");
    // The note is a second line in the same item. The other stick's text has no such line, which
    // shows that the note follows the mount and is not on every row.
    QCOMPARE(list->item(0)->text(), QStringLiteral("SanDisk Cruzer USB Device\n읽기 전용"));
    QCOMPARE(list->item(1)->text(), QStringLiteral("Kingston DataTraveler USB Device"));
    scanFromDeviceTrees();
    QTreeWidget *receive = tree("receiveTree");
    QTreeWidget *send = tree("sendTree");
    touch(receive, topItem(receive, kFirst));
    touch(send, child(topItem(send, kSecond), QStringLiteral("report.pdf")));
    button("downloadButton")->click();
    auto *message = m_window->findChild<TouchMessage *>("touchMessage");
    // The refusal arrives through the event loop. Only once the message is visible does a row
    // count of 0 prove that the copy was refused and is not merely late.
    QTRY_VERIFY(message->isVisible());
    QCOMPARE(message->findChild<QLabel *>("touchDialogText")->text(),
             QStringLiteral("받는 장치가 읽기 전용이라 복사할 수 없습니다."));
    QCOMPARE(TransferRows::count(transfers()), 0);
}

void tst_StorageWindow::ejectUnmountsWhatItMounted()
{
    // A stick this program mounted itself (an ext4 image on a loop device): "장치제거"
    // writes it back and unmounts it without the board's umount; the all-clear comes
    // only once that worked, and a busy stick says why it stays.
    m_window->deviceWatcher()->stop();
    // Declared before the image that lives in it, so the folder is deleted last.
    const QTemporaryDir images;
    const LoopImage image(images.filePath(QStringLiteral("c.img")), QStringLiteral("CAMERA"), false);
    // An empty node means that no loop device could be set up, and there is nothing to mount.
    if (image.node().isEmpty())
        QSKIP("loop devices and mounting need root");
    m_board->addDisk('c', FakeBoard::usbAttributes("Lexar", "JumpDrive"));
    // The board only reports this stick; the mount itself is made by mountBelow() in the next
    // step, which is what sets it apart from the sticks made with mountStick().
    const QString dir = m_board->reportStick('c', QStringLiteral("CAMERA"));
    // mountBelow() gets the parent of the reported folder and picks the name below it. The check
    // that mounted.dir equals dir makes sure that the board's report and the real mount name the
    // same place.
    const MountOutcome mounted = mountBelow(image.node(), probeFileSystem(image.node()), QFileInfo(dir).path());
    QVERIFY2(mounted.ok, qPrintable(mounted.error));
    QCOMPARE(mounted.dir, dir);
    // Covers the early returns: a failed check must not leave the image mounted. MNT_DETACH works
    // even while open.txt is open. After a successful run the folder is no longer mounted and the
    // call has nothing to do, so its result is ignored.
    auto unmount = qScopeGuard([&] { ::umount2(QFile::encodeName(dir).constData(), MNT_DETACH); });
    scanFromUsbSetting();
    QCOMPARE(deviceList()->count(), 3);
    QSignalSpy shown(m_window.get(), &Widget::usbInformationShown);
    QSignalSpy ended(m_window.get(), &Widget::usbRemovalEnded);

    // An open file keeps the file system in use, so a plain unmount is refused by the kernel. This
    // gives a real "busy" answer and not a simulated one.
    QFile busy(dir + QStringLiteral("/open.txt"));
    QVERIFY(busy.open(QIODevice::WriteOnly));
    touch(deviceList(), 2);
    QVERIFY(shown.wait());
    button("removeDeviceButton")->click();
    QVERIFY(ended.wait());
    QCOMPARE(ended.last().at(0).toBool(), false);
    // The text after "umount: " is left open, since the wording comes from the system; only the
    // fixed part in front is compared.
    QVERIFY2(infoLabel()->text().startsWith(QStringLiteral("장치를 제거하지 못했습니다.\numount: ")), qPrintable(infoLabel()->text()));
    // A word from the all-clear text. It must not appear while the stick is still mounted, which
    // the next check confirms.
    QVERIFY(!infoLabel()->text().contains(QStringLiteral("뽑아도")));
    QVERIFY(nodeIsMounted(image.node()));

    // Closing the file removes the only thing that kept the stick busy, so the second attempt
    // differs from the first in nothing else.
    busy.close();
    touch(deviceList(), 2);
    QVERIFY(shown.wait());
    button("removeDeviceButton")->click();
    QVERIFY(ended.wait());
    QCOMPARE(ended.last().at(0).toBool(), true);
    QCOMPARE(infoLabel()->text(), QStringLiteral("장치를 제거했습니다.\n이제 USB 장치를 뽑아도 됩니다."));
    QVERIFY(!nodeIsMounted(image.node()));
    // The board's umount would have recorded a call, so an empty list shows that the program
    // unmounted the stick itself.
    QCOMPARE(m_board->umountCalls().size(), 0);
}

void tst_StorageWindow::pulledOutMidCopy()
{
    // The sending stick (a real tmpfs) goes under a running copy: lazily unmounted,
    // and the board's df no longer shows it. The mount-table change makes the window
    // scan; the copy stops at its next block with the operator's words, its temporary
    // file on the other stick goes, and a copy between the other sticks goes on.
    ScopedMount pulled = ScopedMount::tmpfs(m_stick2, 16 * 1024);
    // The mount is 16 MB, enough for the 8 MB file. It hides the files init() put on the second
    // stick, so the test writes its own.
    if (!pulled.valid())
        QSKIP("mounting a tmpfs needs root");
    writeFile(m_stick2 + QStringLiteral("/movie.bin"), randomBytes(8 << 20));
    scanFromDeviceTrees();
    TransferQueue *queue = m_window->queue();
    // Paused before the copy is queued, so that it cannot finish before the stick is pulled.
    queue->setPaused(true);   // the copy waits between its blocks
    queueCopy(QStringLiteral("inbox"), QStringLiteral("movie.bin"));
    QTRY_LONG_COMPARE(TransferRows::count(transfers()), 1);
    // The id is kept and not the row index, because the queue is asked for this transfer after the
    // list has had time to change.
    const int id = TransferRows::id(transfers(), 0);
    // The temporary file shows that the copy has opened its target. Without this wait the stick
    // might go before the copy starts, and the test would cover a different failure.
    QTRY_VERIFY(!QDir(m_stick1 + QStringLiteral("/inbox")).entryList({QStringLiteral(".filehub-*")}, QDir::Files | QDir::Hidden).isEmpty());

    // Created before the unmount, so that the scan caused by it is the one being waited for.
    QSignalSpy scanned(m_window.get(), &Widget::usbScanFinished);
    // A header without a data line is df's answer for a stick that is not mounted. It has to be
    // set before release(), since the mount-table change starts the scan that reads it.
    m_board->setDfReport(QStringLiteral("sdb1"), "Filesystem 1K-blocks Used Available Use% Mounted on\n");
    pulled.release();
    QVERIFY(scanned.wait());
    // Resumed only after the scan has ended. A lazily unmounted file system can still be read
    // through files that are open, so an earlier resume could let the copy run to its end.
    queue->setPaused(false);
    QTRY_COMPARE(queue->row(id)->state, TransferRow::State::Failed);
    QCOMPARE(queue->row(id)->reason, FileCopier::kDeviceRemoved);
    // The listing includes hidden entries, so it catches the temporary file as well as a partly
    // written movie.bin.
    QCOMPARE(QDir(m_stick1 + QStringLiteral("/inbox")).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{});

    // The first stick to itself still copies.
    QTreeWidget *receive = tree("receiveTree");
    // queueCopy() sends from the second stick, which is gone, so this copy touches the trees by
    // hand and stays on the first.
    QTreeWidget *send = tree("sendTree");
    touch(receive, child(topItem(receive, kFirst), QStringLiteral("inbox")));
    touch(send, child(topItem(send, kFirst), QStringLiteral("keep.txt")));
    button("downloadButton")->click();
    QTRY_LONG_COMPARE(TransferRows::count(transfers()), 2);
    QTRY_VERIFY(QFileInfo::exists(m_stick1 + QStringLiteral("/inbox/keep.txt")));
}

void tst_StorageWindow::copyFromStickToStick()
{
    scanFromDeviceTrees();
    QTreeWidget *receive = tree("receiveTree");
    QTreeWidget *send = tree("sendTree");
    // Exactly the two sticks: with an empty plug-in folder no remote item is added.
    QCOMPARE(receive->topLevelItemCount(), 2);
    QVERIFY(topItem(receive, kFirst) && topItem(send, kSecond));
    QVERIFY(child(topItem(send, kSecond), QStringLiteral("report.pdf")));

    // With one side untouched, "다운로드" queues nothing.
    TransferList *list = transfers();
    // The first press has nothing chosen on either side, the second only something to send.
    // Neither may add a row.
    button("downloadButton")->click();
    touch(send, child(topItem(send, kSecond), QStringLiteral("report.pdf")));
    button("downloadButton")->click();
    QCOMPARE(TransferRows::count(list), 0);

    // Touching the folder above lists it; the file below is what is sent.
    queueCopy(QStringLiteral("inbox"), QStringLiteral("report.pdf"));
    QTRY_LONG_COMPARE(TransferRows::count(list), 1);
    const QStringList first = rowTexts(list, 0);
    // In this list the sender and receiver columns give only the kind of device; the full names
    // are kept in the queue's row and are checked below.
    QCOMPARE(first.mid(0, 3), (QStringList{"usb", "usb", "/report.pdf"}));
    QTRY_LONG_COMPARE(TransferRows::text(list, 0, TransferListModel::StateRole), stateWord(S::Finished));
    QCOMPARE(readFile(m_stick1 + QStringLiteral("/inbox/report.pdf")),
             readFile(m_stick2 + QStringLiteral("/report.pdf")));
    // The queue is asked by id, which the list hands out for the row. The pointer belongs to the
    // queue and is used at once.
    const TransferRow *done = m_window->queue()->row(TransferRows::id(list, 0));
    QCOMPARE(done->percent(), 100);
    // The whole size of report.pdf as written in init(), so progress is counted in bytes of the
    // file itself.
    QCOMPARE(done->bytesDone, qint64(300000));
    QCOMPARE(done->fromText, QStringLiteral("usb Kingston DataTraveler"));
    QCOMPARE(done->toText, QStringLiteral("usb SanDisk Cruzer/inbox"));

    // A folder is copied whole, as one row; touching a file above sends into its folder.
    QTreeWidgetItem *keep = child(topItem(receive, kFirst), QStringLiteral("keep.txt"));
    touch(receive, keep);
    touch(send, child(topItem(send, kSecond), QStringLiteral("photos")));
    button("downloadButton")->click();
    QTRY_LONG_COMPARE(TransferRows::count(list), 2);
    QCOMPARE(TransferRows::text(list, 1, TransferListModel::FileRole), QStringLiteral("/photos"));
    QTRY_LONG_COMPARE(TransferRows::text(list, 1, TransferListModel::StateRole), stateWord(S::Finished));
    // The folder holds a single file, 2024/a.jpg. Folders are not counted, which keeps this at 1
    // although two were created.
    QCOMPARE(m_window->queue()->row(TransferRows::id(list, 1))->filesDone, 1);
    QCOMPARE(readFile(m_stick1 + QStringLiteral("/photos/2024/a.jpg")),
             readFile(m_stick2 + QStringLiteral("/photos/2024/a.jpg")));
}

// The transfer page's check box, on at start and finger-sized, decides whether a copy is
// read back from the stick: off, the worker never enters its read-back.
void tst_StorageWindow::verifyOptionSkipsTheReadBack()
{
    scanFromDeviceTrees();
    // The check box sits on the transfer page, and isVisible() is true only while its page is the
    // one shown.
    m_window->showTransferPage();
    auto *verify = m_window->findChild<QCheckBox *>(QStringLiteral("verifyCheckBox"));
    QVERIFY(verify);
    QVERIFY(verify->isChecked());
    QVERIFY(verify->isVisible());
    QVERIFY(verify->height() >= 48);
    QVERIFY(m_window->worker()->verifyAfterCopy());
    // Records each phase change of the worker, with the transfer id first and the phase second.
    // The list polled from outside could miss a short read-back; the spy cannot.
    QSignalSpy states(m_window->worker(), &CopyWorker::phaseChanged);
    TransferList *list = transfers();

    queueCopy(QStringLiteral("inbox"), QStringLiteral("report.pdf"));
    QTRY_LONG_COMPARE(TransferRows::count(list), 1);
    QTRY_LONG_COMPARE(TransferRows::text(list, 0, TransferListModel::StateRole), stateWord(S::Finished));
    QVERIFY(m_window->queue()->row(TransferRows::id(list, 0))->verified);
    // Looks through the recorded changes for one that entered the read-back, reading the phase
    // from the second argument.
    auto verifying = [&states] {
        for (const QList<QVariant> &args : std::as_const(states)) {
            if (args.at(1).value<CopyPhase>() == CopyPhase::Verifying)
                return true;
        }
        return false;
    };
    // Shows that the search finds a read-back when there is one. Without it, the negative check at
    // the end would prove little.
    QVERIFY(verifying());

    // The click lands near the left edge, on the box or its text. A check box wider than its label
    // does not react to clicks in the empty part, so the centre could miss.
    QTest::mouseClick(verify, Qt::LeftButton, {}, QPoint(16, verify->height() / 2));
    QVERIFY(!verify->isChecked());
    QVERIFY(!m_window->worker()->verifyAfterCopy());
    // Drops the phases of the first copy, or its read-back would be found again in the check after
    // the second.
    states.clear();
    queueCopy(QStringLiteral("inbox"), QStringLiteral("photos"));
    QTRY_LONG_COMPARE(TransferRows::count(list), 2);
    QTRY_LONG_COMPARE(TransferRows::text(list, 1, TransferListModel::StateRole), stateWord(S::Finished));
    // The row finishes all the same but is not marked as verified, so the two kinds of finished
    // copy can still be told apart.
    QVERIFY(!m_window->queue()->row(TransferRows::id(list, 1))->verified);
    QVERIFY(!verifying());
    QCOMPARE(readFile(m_stick1 + QStringLiteral("/inbox/photos/2024/a.jpg")),
             readFile(m_stick2 + QStringLiteral("/photos/2024/a.jpg")));
}

// The read-back check shows as its own phase: its own bar from 0, and its share in
// words, not the copy's "99%". The worker is held as it starts reading back.
void tst_StorageWindow::readBackIsItsOwnPhase()
{
    scanFromDeviceTrees();
    m_window->showTransferPage();
    CopyWorker *worker = m_window->worker();
    // The direct connection runs the lambda in the thread that emits, before the emit returns. The
    // worker is therefore paused before it reads its first block back; a queued call could come
    // after the check had ended.
    connect(worker, &CopyWorker::phaseChanged, worker, [worker](int, CopyPhase phase) {
        if (phase == CopyPhase::Verifying)
            worker->setPaused(true);
    }, Qt::DirectConnection);
    TransferList *list = transfers();
    queueCopy(QStringLiteral("inbox"), QStringLiteral("report.pdf"));
    QTRY_LONG_COMPARE(TransferRows::count(list), 1);
    // The plain word, without the paused wording, since the worker is held directly and not
    // through the pause button.
    QTRY_LONG_COMPARE(TransferRows::text(list, 0, TransferListModel::StateRole), stateWord(S::Verifying));
    QTRY_VERIFY2(list->displayedLines(0).contains(QStringLiteral("확인 중 0%")),
                 qPrintable(list->displayedLines(0).join(u'|')));
    // The bar starts over. At this point the copy phase is complete, so a value carried over from
    // it would be near 100 and not 0.
    QCOMPARE(list->model()->index(0, 0).data(TransferListModel::PercentRole).toInt(), 0);
    QVERIFY(m_window->queue()->row(TransferRows::id(list, 0))->verifyTotal > 0);
    // The lambda stays connected but acts only on entering the read-back again, so this resume is
    // not undone.
    worker->setPaused(false);
    QTRY_LONG_COMPARE(TransferRows::text(list, 0, TransferListModel::StateRole), stateWord(S::Finished));
    QVERIFY(m_window->queue()->row(TransferRows::id(list, 0))->verified);
}

void tst_StorageWindow::twoTransfersPauseAndRemoval()
{
    scanFromDeviceTrees();
    QPushButton *pause = button("transferPauseButton");
    pause->click();   // paused: the copies wait between blocks
    QVERIFY(m_window->worker()->isPaused());
    queueCopy(QStringLiteral("inbox"), QStringLiteral("big.bin"));
    queueCopy(QStringLiteral("inbox"), QStringLiteral("report.pdf"));
    TransferList *list = transfers();
    QTRY_LONG_COMPARE(TransferRows::count(list), 2);
    // From index 2 on the texts are file, state and progress. The second argument of stateWord()
    // asks for the wording of a paused queue. The first row has begun and shows 0%, the second has
    // no progress text at all.
    QTRY_LONG_COMPARE(rowTexts(list, 0).mid(2), (QStringList{"/big.bin", stateWord(S::Sending, true), "0%"}));
    QCOMPARE(rowTexts(list, 1).mid(2), (QStringList{"/report.pdf", stateWord(S::Waiting, true), ""}));
    // The same name into the same folder again: that is a question, not an overwrite.
    queueCopy(QStringLiteral("inbox"), QStringLiteral("big.bin"));
    // "inbox" was empty at the start and the first big.bin is still only a temporary file. The
    // question therefore comes from the row already queued for the same target, not from a file on
    // the stick.
    QTRY_LONG_COMPARE(TransferRows::count(list), 3);
    QCOMPARE(stateOf(2), stateWord(S::NeedsDecision));
    QTRY_LONG_VERIFY(sheet()->isVisible());
    QTest::mouseClick(sheet()->findChild<QPushButton *>("conflictReplace"), Qt::LeftButton);
    // Answering the question puts the row in line; it does not jump ahead of the others or start
    // while the queue is paused.
    QTRY_LONG_COMPARE(stateOf(2), stateWord(S::Waiting, true));

    // Removing the waiting middle row cancels it; a second press takes it away.
    button("transfersButton")->click();
    // The removal button works on the touched row, so the row has to be chosen on the transfer
    // page first.
    TransferRows::touch(list, 1);
    button("transferRemoveButton")->click();
    QCOMPARE(stateOf(1), stateWord(S::Cancelled));
    button("transferRemoveButton")->click();
    QCOMPARE(TransferRows::count(list), 2);
    // The second big.bin has moved up from index 2 to 1, and the checks below use its new index.
    QCOMPARE(stateOf(1), stateWord(S::Waiting, true));

    pause->click();   // resume
    QVERIFY(!m_window->worker()->isPaused());
    QTRY_LONG_COMPARE(stateOf(0), stateWord(S::Finished));
    // The second big.bin lands on its own row, below the first one.
    QTRY_LONG_COMPARE(stateOf(1), stateWord(S::Finished));
    // The last row can read as finished a moment before the worker lets go, so both the worker and
    // the queue are waited for before the files are examined.
    QTRY_LONG_VERIFY(!m_window->worker()->hasWork() && !m_window->queue()->hasActive());
    // The cancelled row was removed before the resume, so its file must never have reached the
    // stick.
    QVERIFY(!QFileInfo::exists(m_stick1 + QStringLiteral("/inbox/report.pdf")));
    QCOMPARE(readFile(m_stick1 + QStringLiteral("/inbox/big.bin")),
             readFile(m_stick2 + QStringLiteral("/big.bin")));
}

void tst_StorageWindow::removingTheActiveRowCancelsItsCopy()
{
    scanFromDeviceTrees();
    button("transferPauseButton")->click();
    queueCopy(QStringLiteral("inbox"), QStringLiteral("big.bin"));
    // Waits until the temporary file exists, so the cancel below hits a copy in progress and not
    // one that is still waiting.
    QTRY_LONG_VERIFY(!hiddenFiles(m_stick1 + QStringLiteral("/inbox")).isEmpty());
    button("transfersButton")->click();
    TransferList *list = transfers();
    TransferRows::touch(list, 0);
    button("transferRemoveButton")->click();
    // The row reads as cancelled right after the press, without waiting for the worker to stop.
    QCOMPARE(stateOf(0), stateWord(S::Cancelled));
    // The queue is still paused here, so a cancelled copy has to end without being resumed first.
    // Waiting on both objects makes sure its clean-up is over before the folder is listed.
    QTRY_LONG_VERIFY(!m_window->worker()->hasWork() && !m_window->queue()->hasActive());
    QCOMPARE(QDir(m_stick1 + QStringLiteral("/inbox")).entryList(QDir::Hidden | QDir::Files),
             QStringList{});
    button("transferRemoveButton")->click();   // the ended row goes
    QCOMPARE(TransferRows::count(list), 0);
    // The remove button with its index past the end does nothing.
    button("transferRemoveButton")->click();
    // Releases the pause, which was left on until now so that nothing could run during the
    // removals.
    button("transferPauseButton")->click();
}

// The side buttons act on the row highlighted in the list: the touched one, wherever
// rows above it go, and once it has gone the one the list highlights in its place.
void tst_StorageWindow::touchedRowStaysChosen()
{
    scanFromDeviceTrees();
    // The pause keeps all three rows in place; otherwise report.pdf might finish and the clear
    // button would take it away as well.
    button("transferPauseButton")->click();
    queueCopy(QStringLiteral("inbox"), QStringLiteral("report.pdf"));
    queueCopy(QStringLiteral("inbox"), QStringLiteral("photos"));
    queueCopy(QStringLiteral("inbox"), QStringLiteral("big.bin"));
    TransferList *list = transfers();
    QTRY_LONG_COMPARE(TransferRows::count(list), 3);
    button("transfersButton")->click();
    TransferRows::touch(list, 1);
    button("transferRemoveButton")->click();
    QCOMPARE(stateOf(1), stateWord(S::Cancelled));

    TransferRows::touch(list, 2);   // big.bin, then the cancelled row above it goes
    // This button clears ended rows. The cancelled "photos" is the only one, so big.bin moves from
    // index 2 to 1.
    button("transferLastButton")->click();
    QCOMPARE(TransferRows::count(list), 2);
    QCOMPARE(TransferRows::text(list, 1, TransferListModel::FileRole), QStringLiteral("/big.bin"));
    // The highlight must have moved along with big.bin. An index remembered as 2 would now point
    // past the end.
    QCOMPARE(list->selectionModel()->selectedIndexes(), QModelIndexList{list->model()->index(1, 0)});
    // There is deliberately no touch in between: the button must act on the row that is
    // highlighted after the move.
    button("transferRemoveButton")->click();
    QCOMPARE(stateOf(1), stateWord(S::Cancelled));
    QCOMPARE(stateOf(0), stateWord(S::Waiting, true));
    button("transferRemoveButton")->click();   // big.bin goes; report.pdf is highlighted now
    QCOMPARE(TransferRows::count(list), 1);
    // report.pdf is highlighted although it was never touched. Its unchanged state shows that the
    // second press only removed big.bin's row and did not also cancel the next one.
    QCOMPARE(list->selectionModel()->selectedIndexes(), QModelIndexList{list->model()->index(0, 0)});
    QCOMPARE(stateOf(0), stateWord(S::Waiting, true));

    // With the other two rows gone, report.pdf is all that runs, and the two checks below make
    // sure that no cancelled copy was carried out after all.
    button("transferPauseButton")->click();
    QTRY_LONG_COMPARE(stateOf(0), stateWord(S::Finished));
    QVERIFY(!QFileInfo::exists(m_stick1 + QStringLiteral("/inbox/big.bin")));
    QVERIFY(!QFileInfo::exists(m_stick1 + QStringLiteral("/inbox/photos")));
}

// The transfer page follows the work: a copy that starts below the rows in view is
// scrolled to, and stays whole when the details panel takes room. The side buttons say
// what they do; cancelling a copy with work left asks first, without blocking; a
// cancelled row can be retried.
void tst_StorageWindow::transferListFollowsTheWork()
{
    // Enough ended rows that the next one lies below the view. The check that row 0 is out of view
    // after scrolling confirms that eight are enough.
    constexpr int kEnded = 8;
    // One folder for each copy, made before the scan so that the trees list them. Sending the same
    // file into one folder eight times would raise a conflict question each time.
    for (int i = 0; i < kEnded; ++i)
        QVERIFY(QDir(m_stick1).mkpath(QStringLiteral("d%1").arg(i)));
    scanFromDeviceTrees();
    TransferList *list = transfers();
    for (int i = 0; i < kEnded; ++i) {
        queueCopy(QStringLiteral("d%1").arg(i), QStringLiteral("report.pdf"));
        // Waiting for each row before the next touch keeps the rows in order, so row i is the copy
        // into folder i.
        QTRY_LONG_COMPARE(TransferRows::count(list), i + 1);
    }
    for (int i = 0; i < kEnded; ++i)
        QTRY_LONG_COMPARE(stateOf(i), stateWord(S::Finished));

    // The next copy is held by the worker as it begins: it stays running.
    CopyWorker *worker = m_window->worker();
    // The connection is kept because it must be cut later: the retry at the end enters the copying
    // phase again and would be held once more.
    const QMetaObject::Connection hold = connect(worker, &CopyWorker::phaseChanged, worker, [worker](int, CopyPhase phase) {
        if (phase == CopyPhase::Copying)
            worker->setPaused(true);
    }, Qt::DirectConnection);
    queueCopy(QStringLiteral("inbox"), QStringLiteral("big.bin"));
    QTRY_LONG_COMPARE(TransferRows::count(list), kEnded + 1);
    // Index kEnded, 8, is the ninth row and the only one that is not finished.
    QTRY_LONG_COMPARE(stateOf(kEnded), stateWord(S::Sending));
    button("transfersButton")->click();
    QTRY_VERIFY(list->viewport()->rect().contains(TransferRows::rect(list, kEnded)));
    // With the running row in view, the first row being out of view shows that the list really
    // scrolled and did not simply have room for everything.
    QVERIFY(!list->viewport()->rect().contains(TransferRows::rect(list, 0)));
    TransferRows::touch(list, kEnded);   // the details open below the list
    // The button's parent is the details panel. The button itself may stay hidden for a running
    // row, so the panel is what shows that the details are open.
    QTRY_VERIFY(button("transferRetryButton")->parentWidget()->isVisible());
    // Asked a second time because the panel has just taken height from the list, which could have
    // pushed the running row out of view.
    QTRY_VERIFY(list->viewport()->rect().contains(TransferRows::rect(list, kEnded)));

    // Every side button: its word under its icon, finger-sized, inside the window.
    const QList<std::pair<const char *, QString>> words{{"transferFirstButton", QStringLiteral("재시도")},
                                                        {"transferRemoveButton", QStringLiteral("취소")},
                                                        {"transferPauseButton", QStringLiteral("멈춤")},
                                                        {"transferLastButton", QStringLiteral("정리")}};
    for (const auto &[name, word] : words) {
        // The cast gives nullptr for a plain button, so this also checks the widget's type before
        // label() is used.
        auto *side = qobject_cast<LabelledButton *>(button(name));
        QVERIFY2(side, name);
        QCOMPARE(side->label(), word);
        QVERIFY(side->width() >= 48 && side->height() >= 48);
        // The word must fit inside its button. The next check maps the button into window
        // coordinates, because its own rectangle always starts at 0,0.
        QVERIFY(side->rect().contains(side->labelRect()));
        QVERIFY(m_window->rect().contains(QRect(side->mapTo(m_window.get(), QPoint()), side->size())));
    }

    // Cancel asks, and "No" keeps the copy going; the main row still answers.
    auto *question = m_window->findChild<TouchQuestion *>(QStringLiteral("cancelQuestion"));
    QVERIFY(question);
    // click() returns while the question is open. A dialog that ran its own loop would block here
    // and the test could not go on to answer it.
    button("transferRemoveButton")->click();
    QTRY_VERIFY(question->isVisible());
    QCOMPARE(stateOf(kEnded), stateWord(S::Sending));
    question->findChild<QPushButton *>(QStringLiteral("touchQuestionNo"))->click();
    QTRY_VERIFY(!question->isVisible());
    QCOMPARE(stateOf(kEnded), stateWord(S::Sending));
    button("transferRemoveButton")->click();
    QTRY_VERIFY(question->isVisible());
    question->findChild<QPushButton *>(QStringLiteral("touchQuestionYes"))->click();
    // Reached while the worker is still held, so the cancel does not depend on the copy moving on.
    QTRY_LONG_COMPARE(stateOf(kEnded), stateWord(S::Cancelled));
    // Cut before the resume and above all before the retry, which would otherwise stop at its
    // first phase and never finish.
    disconnect(hold);
    worker->setPaused(false);
    QTRY_LONG_VERIFY(!worker->hasWork() && !m_window->queue()->hasActive());
    QVERIFY(!QFileInfo::exists(m_stick1 + QStringLiteral("/inbox/big.bin")));

    // The cancelled row runs again from its details.
    auto *retry = button("transferRetryButton");
    QTRY_VERIFY(retry->isVisible());
    retry->click();
    // The retried copy reuses its row: the index is the same and no tenth row is expected.
    QTRY_LONG_COMPARE(stateOf(kEnded), stateWord(S::Finished));
    QCOMPARE(readFile(m_stick1 + QStringLiteral("/inbox/big.bin")), readFile(m_stick2 + QStringLiteral("/big.bin")));
}

// A tap on "다운로드" says at once what was queued and where it goes, on the trees page;
// a tap on that line opens the transfer list.
void tst_StorageWindow::downloadSaysWhatWasQueued()
{
    scanFromDeviceTrees();
    auto *notice = m_window->findChild<NoticeLine *>(QStringLiteral("queuedNotice"));
    QVERIFY(notice);
    // Hidden until something is queued, so the visibility further down comes from this press.
    QVERIFY(!notice->isVisible());
    queueCopy(QStringLiteral("inbox"), QStringLiteral("report.pdf"));
    QTRY_VERIFY(notice->isVisible());
    QVERIFY2(notice->headline().startsWith(QStringLiteral("report.pdf → ")), qPrintable(notice->headline()));
    // The middle of the line, the device name, is left open. The start names the file and the end
    // names the folder and the waiting state.
    QVERIFY2(notice->headline().endsWith(QStringLiteral("/inbox: 대기 중")), qPrintable(notice->headline()));
    QVERIFY(notice->height() >= 48);
    QVERIFY(m_window->rect().contains(QRect(notice->mapTo(m_window.get(), QPoint()), notice->size())));
    // The button keeps its own word: the news appears on the line and not on the button.
    QCOMPARE(button("downloadButton")->text(), QStringLiteral("다운로드"));
    // A touch on the line changes the page and also dismisses the line.
    QTest::mouseClick(notice, Qt::LeftButton);
    QCOMPARE(m_window->pages()->currentIndex(), int(Widget::TransferPage));
    QVERIFY(!notice->isVisible());
}

// Beside "다운로드": what a tap sends and where, in words, as the two trees' choices
// change, inside the screen's width.
void tst_StorageWindow::routeFollowsTheSelections()
{
    const QString longName = QStringLiteral("a very long holiday video from the summer of 2024.mp4");
    // Written before the scan, so that the long name is in the lower tree when the last step
    // touches it.
    writeFile(m_stick2 + u'/' + longName, randomBytes(100));
    scanFromDeviceTrees();
    QTreeWidget *receive = tree("receiveTree");
    QTreeWidget *send = tree("sendTree");
    auto *route = m_window->findChild<QLabel *>(QStringLiteral("transferRoute"));
    QVERIFY(route && route->isVisible());
    const QString first = QStringLiteral("usb SanDisk Cruzer");
    const QString second = QStringLiteral("usb Kingston DataTraveler");
    // The full sentence is read from the accessible name, because the visible text may be
    // shortened to fit. At first each side holds its own request to choose something.
    QCOMPARE(route->accessibleName(), QStringLiteral("보낼 것을 아래에서 고르세요 → 받을 곳을 위에서 고르세요"));
    // The steps build on one another: each changes one side and leaves the other as the step
    // before left it. After step one only the receiver is known; step two adds the sender; step
    // three replaces "/inbox" with the top of the stick.
    const struct {
        QTreeWidget *tree;
        const QString &device;
        QString entry;
        QString route;
    } steps[] = {
        {receive, kFirst, QStringLiteral("inbox"), QStringLiteral("보낼 것을 아래에서 고르세요 → ") + first + "/inbox"},
        {send, kSecond, QStringLiteral("report.pdf"), second + "/report.pdf → " + first + "/inbox"},
        // A file above: its folder receives.
        {receive, kFirst, QStringLiteral("keep.txt"), second + "/report.pdf → " + first},
        {send, kSecond, QStringLiteral("photos"), second + "/photos → " + first},
        {send, kSecond, longName, second + u'/' + longName + " → " + first},
    };
    for (const auto &step : steps) {
        touch(step.tree, child(topItem(step.tree, step.device), step.entry));
        QCOMPARE(route->accessibleName(), step.route);
        // Shown whole or cut in the middle, one line a side, never wider than its room.
        const QStringList lines = route->text().split(u'\n');
        // The line break splits the visible text into exactly two lines, and the arrow must
        // survive any shortening.
        QVERIFY2(lines.size() == 2 && route->text().contains(QStringLiteral("\u2192")), qPrintable(route->text()));
        // Measured with the label's own font against its inner width, so the check holds for
        // whatever font the machine has.
        for (const QString &line : lines)
            QVERIFY2(route->fontMetrics().horizontalAdvance(line) <= route->contentsRect().width(), qPrintable(line));
        QVERIFY(m_window->rect().contains(QRect(route->mapTo(m_window.get(), QPoint()), route->size())));
    }
    // After the last step the text is too long and has been cut in the middle: it still begins
    // with "usb King", the first eight characters of the sender, and contains the ellipsis.
    QVERIFY(route->text().startsWith(second.left(8)) && route->text().contains(QStringLiteral("…")));
}

void tst_StorageWindow::rowTextsFitTheScreen()
{
    const QString name = QStringLiteral("a very long holiday video from the summer of 2024.mp4");
    writeFile(m_stick2 + u'/' + name, randomBytes(5000));
    scanFromDeviceTrees();
    // Paused so that both rows keep their state, and with it their texts, while they are measured.
    button("transferPauseButton")->click();
    queueCopy(QStringLiteral("inbox"), name);
    queueCopy(QStringLiteral("inbox"), QStringLiteral("photos"));
    button("transfersButton")->click();
    TransferList *list = transfers();
    QTRY_LONG_COMPARE(TransferRows::count(list), 2);
    QCOMPARE(m_window->width(), 320);
    // On the 320 pixel window this leaves the list at most 272 pixels.
    QVERIFY(list->width() <= 320 - 48);   // beside the button column
    QVERIFY(!list->horizontalScrollBar()->isVisible());
    for (int row = 0; row < 2; ++row) {
        const QStringList lines = list->displayedLines(row);
        // Each displayed line is measured on its own, since a row consists of several lines and
        // the widest decides.
        for (const QString &line : lines)
            QVERIFY2(list->fontMetrics().horizontalAdvance(line) <= list->viewport()->width(),
                     qPrintable(line));
        QVERIFY(TransferRows::rect(list, row).height() >= 48);
    }
    const QStringList first = list->displayedLines(0);
    QVERIFY2(first[0].endsWith(QStringLiteral(".mp4")), qPrintable(first[0]));
    QVERIFY2(first[1].startsWith(stateWord(S::Sending, true)), qPrintable(first[1]));
    QVERIFY2(first[2].contains(QStringLiteral(" → ")), qPrintable(first[2]));
    QCOMPARE(list->displayedLines(1)[0], QStringLiteral("photos"));

    // Touching a row shows its details: full paths, size, times.
    TransferRows::touch(list, 0);
    // The list shortens its lines, but the details must give both complete paths, including the
    // file name on the receiving side.
    auto *details = m_window->findChild<QLabel *>("transferDetailsText");
    QVERIFY(details->isVisible());
    QVERIFY(details->text().contains(m_stick2 + u'/' + name));
    QVERIFY(details->text().contains(m_stick1 + QStringLiteral("/inbox/") + name));
    // 5000 bytes divided by 1024 is 4.88, shown as 4.9 KB, with the exact count beside it.
    QVERIFY(details->text().contains(QStringLiteral("크기: 4.9 KB (5000바이트)")));
    QVERIFY(details->text().contains(QStringLiteral("추가 ")));
    // Nothing has failed or been cancelled here, so there is nothing to retry.
    QVERIFY(!m_window->findChild<QPushButton *>("transferRetryButton")->isVisible());
}

// Each row names the button to press and what must be on the stick afterwards. The old file has 51
// bytes and the new one 6, so the two differ in size as well as content and the sheet can be
// checked for both sizes.
void tst_StorageWindow::conflict_data()
{
    QTest::addColumn<QString>("choice");
    // The sign picks the case for "if newer": 60 makes the stick's file a minute older than the
    // one being sent, and -60 makes it a minute newer.
    QTest::addColumn<int>("stickAge");   // seconds the stick's copy is older than the new one
    QTest::addColumn<QByteArray>("afterwards");
    QTest::addColumn<QByteArray>("second");   // "my notes (2).txt", or nothing
    QTest::addColumn<QString>("state");
    const QByteArray old(51, 'o');
    QTest::newRow("replace") << "conflictReplace" << 60 << QByteArray("newer!") << QByteArray() << stateWord(S::Finished);
    QTest::newRow("skip") << "conflictSkip" << 60 << old << QByteArray() << stateWord(S::Skipped);
    QTest::newRow("keep both") << "conflictKeepBoth" << 60 << old << QByteArray("newer!") << stateWord(S::Finished);
    QTest::newRow("if newer: it is") << "conflictNewer" << 60 << QByteArray("newer!") << QByteArray()
                                     << stateWord(S::Finished);
    // The same button as in the row before but with the opposite age, so the file on the stick
    // stays and the row ends as skipped.
    QTest::newRow("if newer: it is not") << "conflictNewer" << -60 << old << QByteArray() << stateWord(S::Skipped);
}

void tst_StorageWindow::conflict()
{
    QFETCH(QString, choice);
    QFETCH(int, stickAge);
    QFETCH(QByteArray, afterwards);
    QFETCH(QByteArray, second);
    QFETCH(QString, state);
    const QString there = m_stick1 + QStringLiteral("/inbox/my notes.txt");
    const QString sent = m_stick2 + QStringLiteral("/my notes.txt");
    writeFile(there, QByteArray(51, 'o'));
    writeFile(sent, "newer!");
    const QDateTime now = QDateTime::currentDateTime();
    // Both times are set from one clock reading. Files written one after the other would otherwise
    // differ by an amount that depends on the machine.
    setModified(sent, now);
    // With stickAge 60 this is now minus 60 seconds; with -60 it becomes now plus 60 seconds,
    // later than the file being sent.
    setModified(there, now.addSecs(-stickAge));
    scanFromDeviceTrees();
    queueCopy(QStringLiteral("inbox"), QStringLiteral("my notes.txt"));
    TransferList *list = transfers();
    QTRY_LONG_COMPARE(TransferRows::count(list), 1);
    // The row appears already asking for a decision: the conflict is found before the copy is put
    // in line.
    QCOMPARE(stateOf(0), stateWord(S::NeedsDecision));
    QTRY_LONG_VERIFY(sheet()->isVisible());
    auto *text = sheet()->findChild<QLabel *>("touchDialogText");
    QVERIFY2(text->text().contains(QStringLiteral("있는 것: 51 B")), qPrintable(text->text()));
    QVERIFY(text->text().contains(QStringLiteral("새 것: 6 B")));
    // Covers all buttons of the sheet, so a newly added choice is held to the same size.
    for (QPushButton *option : sheet()->findChildren<QPushButton *>())
        QVERIFY(option->height() >= 48);
    QCOMPARE(readFile(there), QByteArray(51, 'o'));   // nothing written before the decision
    // The choice column holds the object name of the button, so the data row decides which one is
    // pressed.
    QTest::mouseClick(sheet()->findChild<QPushButton *>(choice), Qt::LeftButton);
    QTRY_LONG_COMPARE(stateOf(0), state);
    QCOMPARE(readFile(there), afterwards);
    const QString keptBoth = m_stick1 + QStringLiteral("/inbox/my notes (2).txt");
    // An empty second column means that no other file may appear. Checking its existence in every
    // case also catches a stray "(2)" after replace or skip.
    QCOMPARE(QFileInfo::exists(keptBoth), !second.isEmpty());
    if (!second.isEmpty())
        QCOMPARE(readFile(keptBoth), second);
    // Whichever way the question was answered, no temporary file may remain.
    QCOMPARE(hiddenFiles(m_stick1 + QStringLiteral("/inbox")), QStringList{});
}

void tst_StorageWindow::conflictApplyToAll()
{
    // Both names exist on the receiving stick in advance, so both copies run into a conflict.
    writeFile(m_stick1 + QStringLiteral("/inbox/report.pdf"), "old report");
    writeFile(m_stick1 + QStringLiteral("/inbox/big.bin"), "old big");
    scanFromDeviceTrees();
    // The pause keeps "photos" waiting further down, and it is this waiting row that keeps the
    // queue from being empty.
    button("transferPauseButton")->click();
    queueCopy(QStringLiteral("inbox"), QStringLiteral("report.pdf"));
    queueCopy(QStringLiteral("inbox"), QStringLiteral("big.bin"));
    TransferList *list = transfers();
    QTRY_LONG_COMPARE(TransferRows::count(list), 2);
    QTRY_LONG_COMPARE(stateOf(1), stateWord(S::NeedsDecision));
    // The queue goes on meanwhile: a row without a conflict is not held up.
    queueCopy(QStringLiteral("inbox"), QStringLiteral("photos"));
    QTRY_LONG_COMPARE(TransferRows::count(list), 3);
    QCOMPARE(stateOf(2), stateWord(S::Waiting, true));
    QTRY_LONG_VERIFY(sheet()->isVisible());
    // The option is ticked before the choice, since pressing a choice answers and closes the
    // sheet.
    QTest::mouseClick(sheet()->findChild<QPushButton *>("conflictApplyToAll"), Qt::LeftButton);
    QTest::mouseClick(sheet()->findChild<QPushButton *>("conflictSkip"), Qt::LeftButton);
    QTRY_LONG_COMPARE(stateOf(0), stateWord(S::Skipped));
    // Compared directly: once the first row is skipped, the second must have been settled by the
    // same press and not by another question.
    QCOMPARE(stateOf(1), stateWord(S::Skipped));
    QVERIFY(!sheet()->isVisible());
    // The choice holds for later conflicts while the queue is not empty.
    queueCopy(QStringLiteral("inbox"), QStringLiteral("report.pdf"));
    QTRY_LONG_COMPARE(TransferRows::count(list), 4);
    // A new conflict is settled without the sheet, because "photos" still waits and the choice is
    // still in force.
    QTRY_LONG_COMPARE(stateOf(3), stateWord(S::Skipped));
    button("transferPauseButton")->click();
    QTRY_LONG_COMPARE(stateOf(2), stateWord(S::Finished));
    // The old contents show that skipping really left both files alone, including the second
    // attempt on report.pdf.
    QCOMPARE(readFile(m_stick1 + QStringLiteral("/inbox/report.pdf")), QByteArray("old report"));
    QCOMPARE(readFile(m_stick1 + QStringLiteral("/inbox/big.bin")), QByteArray("old big"));
}

// An empty clash column means that a.jpg must equal the file that was sent. The contents are
// random, so the test reads them from the sending stick and does not list them here.
void tst_StorageWindow::folderMergeAsksOnce_data()
{
    QTest::addColumn<QString>("choice");
    QTest::addColumn<QByteArray>("clash");     // a.jpg on the stick afterwards
    QTest::addColumn<bool>("keptBoth");        // "a (2).jpg" beside it
    QTest::newRow("replace") << "conflictReplace" << QByteArray() << false;
    QTest::newRow("skip") << "conflictSkip" << QByteArray("mine") << false;
    QTest::newRow("keep both") << "conflictKeepBoth" << QByteArray("mine") << true;
}

void tst_StorageWindow::folderMergeAsksOnce()
{
    QFETCH(QString, choice);
    QFETCH(QByteArray, clash);
    QFETCH(bool, keptBoth);
    // The receiving folder already holds 2024/a.jpg, which clashes, and own.txt, which only exists
    // there. The sending side adds 2025/b.jpg and c.jpg, so three files are sent and one of them
    // clashes.
    const QString into = m_stick1 + QStringLiteral("/inbox/photos");
    QVERIFY(QDir(into).mkpath(QStringLiteral("2024")));
    writeFile(into + QStringLiteral("/2024/a.jpg"), "mine");
    writeFile(into + QStringLiteral("/own.txt"), "own");
    QVERIFY(QDir(m_stick2).mkpath(QStringLiteral("photos/2025")));
    writeFile(m_stick2 + QStringLiteral("/photos/2025/b.jpg"), randomBytes(700));
    writeFile(m_stick2 + QStringLiteral("/photos/c.jpg"), randomBytes(300));
    scanFromDeviceTrees();
    queueCopy(QStringLiteral("inbox"), QStringLiteral("photos"));
    TransferList *list = transfers();
    QTRY_LONG_VERIFY(sheet()->isVisible());
    // The counts follow from the setup: three files to send, one with the same name. The question
    // is put for the folder and not for each file.
    QVERIFY(sheet()->findChild<QLabel *>("touchDialogText")->text().contains(QStringLiteral("파일 3개 중 1개가 같은 이름")));
    QTest::mouseClick(sheet()->findChild<QPushButton *>(choice), Qt::LeftButton);
    QTRY_LONG_COMPARE(stateOf(0), stateWord(S::Finished));
    QVERIFY(!sheet()->isVisible());   // asked once for the whole folder
    const QByteArray sent = readFile(m_stick2 + QStringLiteral("/photos/2024/a.jpg"));
    // After "replace" the file equals the sent one. After "skip" and "keep both" it still holds
    // "mine".
    QCOMPARE(readFile(into + QStringLiteral("/2024/a.jpg")), clash.isEmpty() ? sent : clash);
    QCOMPARE(QFileInfo::exists(into + QStringLiteral("/2024/a (2).jpg")), keptBoth);
    if (keptBoth)
        QCOMPARE(readFile(into + QStringLiteral("/2024/a (2).jpg")), sent);
    // The files without a clash arrive whatever was chosen, so "skip" applies only to the clashing
    // file and not to the whole folder.
    QCOMPARE(readFile(into + QStringLiteral("/2025/b.jpg")), readFile(m_stick2 + QStringLiteral("/photos/2025/b.jpg")));
    QCOMPARE(readFile(into + QStringLiteral("/c.jpg")), readFile(m_stick2 + QStringLiteral("/photos/c.jpg")));
    // A file that exists only on the receiver survives even "replace": folders are merged, not
    // exchanged.
    QCOMPARE(readFile(into + QStringLiteral("/own.txt")), QByteArray("own"));
    const TransferRow *row = m_window->queue()->row(TransferRows::id(list, 0));
    QCOMPARE(row->filesDone, row->filesTotal);
    // With "skip" the clashing file is left out of the total, giving 2. With "replace" and "keep
    // both" all three files are written, giving 3.
    QCOMPARE(row->filesTotal, clash.isEmpty() || keptBoth ? 3 : 2);
}

void tst_StorageWindow::freeSpaceRefused()
{
    // A 2 MB tmpfs on a folder of the first stick stands for a nearly full stick where
    // it can be mounted; elsewhere the queue's free-space probe answers as it would.
    const QString small = m_stick1 + QStringLiteral("/small");
    // The folder must exist before it can be mounted on, and before the scan so that it appears in
    // the tree.
    QVERIFY(QDir(m_stick1).mkpath(QStringLiteral("small")));
    const ScopedMount tmpfs = ScopedMount::tmpfs(small, 2048);
    const bool mounted = tmpfs.valid();
    // Without root the probe gives a fixed 2 MB for the small folder and the real free space
    // everywhere else, so the other folders of the stick behave as usual.
    if (!mounted) {
        m_window->queue()->setFreeSpaceProbe([small](const QString &path) -> std::optional<qint64> {
            if (path.startsWith(small))
                return 2 * 1024 * 1024;
            return statvfsFreeSpace(path);
        });
    }
    scanFromDeviceTrees();
    queueCopy(QStringLiteral("small"), QStringLiteral("big.bin"));
    auto *message = m_window->findChild<TouchMessage *>("touchMessage");
    // The check runs after the press. Once the message is visible, the missing row and the empty
    // folder show that the refusal came before anything was written.
    QTRY_LONG_VERIFY(message->isVisible());
    const QString text = message->findChild<QLabel *>("touchDialogText")->text();
    // 6 << 20 bytes are exactly 6.0 MB.
    QVERIFY2(text.contains(QStringLiteral("6.0 MB 필요")), qPrintable(text));
    // The probe reports exactly 2 MB, but a mounted tmpfs may have a little less to give, so a
    // leading 1 or 2 is accepted.
    QVERIFY2(text.contains(QRegularExpression(QStringLiteral("여유 [12]\\.\\d MB"))), qPrintable(text));
    QCOMPARE(TransferRows::count(transfers()), 0);
    QCOMPARE(QDir(small).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), QStringList{});
    QVERIFY(message->findChild<QPushButton *>("touchMessageOk")->height() >= 48);
    QTest::mouseClick(message->findChild<QPushButton *>("touchMessageOk"), Qt::LeftButton);
    QVERIFY(!message->isVisible());

    // What fits goes through.
    queueCopy(QStringLiteral("small"), QStringLiteral("report.pdf"));
    QTRY_LONG_COMPARE(TransferRows::count(transfers()), 1);
    QTRY_LONG_COMPARE(stateOf(0), stateWord(S::Finished));
    // The 300000 bytes of report.pdf fit into the same 2 MB, so the refusal depends on the size
    // and not on the folder.
    QCOMPARE(readFile(small + QStringLiteral("/report.pdf")), readFile(m_stick2 + QStringLiteral("/report.pdf")));
}

void tst_StorageWindow::retryAndClear()
{
    // A source that goes while its row waits behind a paused copy fails when its turn comes.
    writeFile(m_stick2 + QStringLiteral("/gone.txt"), "soon gone");
    writeFile(m_stick2 + QStringLiteral("/gone2.txt"), "x");
    scanFromDeviceTrees();
    button("transferPauseButton")->click();
    // big.bin goes first and keeps gone.txt waiting behind it, so the source can be deleted
    // between the queueing and its turn.
    queueCopy(QStringLiteral("inbox"), QStringLiteral("big.bin"));
    queueCopy(QStringLiteral("inbox"), QStringLiteral("gone.txt"));
    TransferList *list = transfers();
    QTRY_LONG_COMPARE(TransferRows::count(list), 2);
    // Deleted only after both rows exist. Earlier, the check at queueing time could have met the
    // missing file instead of the worker.
    QVERIFY(QFile::remove(m_stick2 + QStringLiteral("/gone.txt")));
    button("transferPauseButton")->click();
    QTRY_LONG_COMPARE(stateOf(1), stateWord(S::Failed));
    QCOMPARE(stateOf(0), stateWord(S::Finished));
    // For a failed row the progress column carries the reason instead of a percentage.
    QCOMPARE(TransferRows::text(list, 1, TransferListModel::ProgressRole), QStringLiteral("보내는 곳을 열 수 없습니다"));
    QVERIFY(list->displayedLines(1)[1].startsWith(stateWord(S::Failed) + QStringLiteral(": 보내는 곳을 열 수 없습니다")));

    // The failed row's details offer a retry; the side button retries every failed row.
    button("transfersButton")->click();
    TransferRows::touch(list, 1);
    auto *details = m_window->findChild<QLabel *>("transferDetailsText");
    QVERIFY(details->text().contains(QStringLiteral("이유: 보내는 곳을 열 수 없습니다")));
    QPushButton *retry = m_window->findChild<QPushButton *>("transferRetryButton");
    QVERIFY(retry->isVisible());
    retry->click();
    // Compared right after the press: the row must leave the failed state at once. Without this,
    // the next wait could be satisfied by the old failure and prove nothing about the retry.
    QVERIFY(stateOf(1) != stateWord(S::Failed));
    QTRY_LONG_COMPARE(stateOf(1), stateWord(S::Failed));
    // The source returns before the second retry, so the same row can now succeed.
    writeFile(m_stick2 + QStringLiteral("/gone.txt"), "back again");
    button("transferFirstButton")->click();
    QTRY_LONG_COMPARE(stateOf(1), stateWord(S::Finished));
    QCOMPARE(readFile(m_stick1 + QStringLiteral("/inbox/gone.txt")), QByteArray("back again"));

    // Clear takes finished, skipped and cancelled rows away and keeps the others.
    button("transferPauseButton")->click();
    queueCopy(QStringLiteral("inbox"), QStringLiteral("report.pdf"));
    queueCopy(QStringLiteral("inbox"), QStringLiteral("gone2.txt"));
    queueCopy(QStringLiteral("inbox"), QStringLiteral("photos"));
    // Two rows from the first part plus three new ones: report.pdf is row 2, gone2.txt row 3 and
    // photos row 4.
    QTRY_LONG_COMPARE(TransferRows::count(list), 5);
    QVERIFY(QFile::remove(m_stick2 + QStringLiteral("/gone2.txt")));
    TransferRows::touch(list, 4);
    button("transferRemoveButton")->click();   // photos: cancelled
    button("transferPauseButton")->click();
    // The failure comes last among the rows that run, so by now report.pdf has finished and all
    // five rows have ended.
    QTRY_LONG_COMPARE(stateOf(3), stateWord(S::Failed));
    QCOMPARE(stateOf(2), stateWord(S::Finished));
    QCOMPARE(stateOf(4), stateWord(S::Cancelled));
    button("transferLastButton")->click();
    // Rows 0, 1 and 2 finished and row 4 was cancelled, so clearing takes four. The failed
    // gone2.txt stays, where it can still be retried.
    QCOMPARE(TransferRows::count(list), 1);
    QCOMPARE(TransferRows::text(list, 0, TransferListModel::FileRole), QStringLiteral("/gone2.txt"));
}

void tst_StorageWindow::pauseInWords()
{
    scanFromDeviceTrees();
    QPushButton *pause = button("transferPauseButton");
    auto *status = m_window->findChild<QLabel *>("transferStatus");
    // The status line describes the queue as a whole, in contrast to the state of each row.
    QCOMPARE(status->text(), QStringLiteral("기다리는 전송 없음"));
    pause->click();
    QVERIFY(pause->isChecked());
    QCOMPARE(status->text(), QStringLiteral("대기열 일시 정지"));
    queueCopy(QStringLiteral("inbox"), QStringLiteral("big.bin"));
    queueCopy(QStringLiteral("inbox"), QStringLiteral("report.pdf"));
    QTRY_LONG_COMPARE(TransferRows::count(transfers()), 2);
    // The second argument asks for the paused wording, so the row explains why it does not move.
    QTRY_LONG_COMPARE(stateOf(0), stateWord(S::Waiting, true));
    QCOMPARE(stateOf(1), stateWord(S::Waiting, true));   // new rows queued while paused say so
    QCOMPARE(status->text(), QStringLiteral("대기열 일시 정지: 2개 대기 중"));
    QVERIFY(transfers()->displayedLines(1)[1].startsWith(QStringLiteral("일시 정지 (대기 중)")));
    pause->click();
    QVERIFY(!pause->isChecked());
    QTRY_LONG_COMPARE(stateOf(1), stateWord(S::Finished));
    // With both rows finished the line returns to its first text, although the rows are still
    // listed: it counts waiting transfers and not rows.
    QCOMPARE(status->text(), QStringLiteral("기다리는 전송 없음"));
}

void tst_StorageWindow::shutdownAsksFirst()
{
    scanFromDeviceTrees();
    button("transferPauseButton")->click();
    queueCopy(QStringLiteral("inbox"), QStringLiteral("big.bin"));
    // The temporary file shows that the copy has been started, so the question covers work in
    // progress.
    QTRY_LONG_VERIFY(!hiddenFiles(m_stick1 + QStringLiteral("/inbox")).isEmpty());
    auto *question = m_window->findChild<TouchQuestion *>("touchQuestion");
    button("shutdownButton")->click();
    QTRY_LONG_VERIFY(question->isVisible());
    // The number in the question comes from the queue, which holds the single transfer.
    QVERIFY(question->findChild<QLabel *>("touchDialogText")->text()
                    .contains(QStringLiteral("전송 1개가 대기 중이거나 진행 중입니다.")));
    QVERIFY(question->findChild<QPushButton *>("touchQuestionYes")->height() >= 48);
    QTest::mouseClick(question->findChild<QPushButton *>("touchQuestionNo"), Qt::LeftButton);
    QVERIFY(!question->isVisible());
    // "No" must leave the paused copy exactly as it was, so that it could still go on.
    QCOMPARE(stateOf(0), stateWord(S::Waiting, true));   // nothing stopped

    button("shutdownButton")->click();
    QTRY_LONG_VERIFY(question->isVisible());
    QTest::mouseClick(question->findChild<QPushButton *>("touchQuestionYes"), Qt::LeftButton);
    // Cancelled as soon as "Yes" is pressed. The clean-up by the worker follows and is waited for
    // below.
    QCOMPARE(stateOf(0), stateWord(S::Cancelled));
    // The queue was paused throughout, so stopping for shutdown must also reach a copy that is
    // held between its blocks.
    QTRY_LONG_VERIFY(!m_window->worker()->hasWork() && !m_window->queue()->hasActive());
    QTRY_LONG_COMPARE(hiddenFiles(m_stick1 + QStringLiteral("/inbox")), QStringList{});
    QVERIFY(!QFileInfo::exists(m_stick1 + QStringLiteral("/inbox/big.bin")));
}

void tst_StorageWindow::stopWhileACopyIsChecked()
{
    scanFromDeviceTrees();
    // There is no wait for the row here, unlike in the other tests: the stop has to come while the
    // request may still be under examination.
    queueCopy(QStringLiteral("inbox"), QStringLiteral("report.pdf"));
    m_window->queue()->stopAll();   // the check of report.pdf may still run
    // Queued straight after the stop, so it also checks that stopping does not block or drop later
    // requests.
    queueCopy(QStringLiteral("inbox"), QStringLiteral("big.bin"));
    TransferList *list = transfers();
    // The number of rows is not fixed: the stopped request may have left a cancelled row or none.
    // The wait is therefore for big.bin to be the last one.
    QTRY_LONG_VERIFY(TransferRows::count(list) >= 1
                     && TransferRows::text(list, TransferRows::count(list) - 1, TransferListModel::FileRole) == QStringLiteral("/big.bin"));
    const int last = TransferRows::count(list) - 1;
    QTRY_LONG_COMPARE(stateOf(last), stateWord(S::Finished));
    // If big.bin is the only row, the first request never got one; otherwise row 0 is the stopped
    // request and must read as cancelled.
    QVERIFY(last == 0 || stateOf(0) == stateWord(S::Cancelled));
    // In both cases the stopped copy must not reach the stick, not even after its check has ended.
    QCOMPARE(QFileInfo::exists(m_stick1 + QStringLiteral("/inbox/report.pdf")), false);
    QVERIFY(!m_window->queue()->hasActive());
}

void tst_StorageWindow::deviceInformation()
{
    // Before any scan the button does nothing.
    button("removeDeviceButton")->click();
    scanFromUsbSetting();
    QListWidget *list = deviceList();
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->item(0)->text(), QStringLiteral("SanDisk Cruzer USB Device"));
    QCOMPARE(list->item(1)->text(), QStringLiteral("Kingston DataTraveler USB Device"));
    // "장치제거" before a device was touched unmounts nothing and says so.
    button("removeDeviceButton")->click();
    // The choice must come from a touch: with two devices listed, none may be taken by default.
    QCOMPARE(m_board->umountCalls().size(), 0);
    QCOMPARE(infoLabel()->text(), QStringLiteral("제거할 장치를 먼저 목록에서 선택하세요."));

    QSignalSpy shown(m_window.get(), &Widget::usbInformationShown);
    touch(list, 0);
    QVERIFY(shown.wait());
    // From the blocks given in init(): 7811072 / 1048576 is 7.45, shown as 7.4 GB; 1234560 blocks
    // give 1.18, shown as 1.2 GB; the 6576512 left over give 6.27, shown as 6.3 GB.
    QCOMPARE(infoLabel()->text(),
             QStringLiteral("USB 장치 정보\n전체 용량 : 7.4 GB\n사용 중인 용량 : 1.2 GB\n"
                            "사용 가능한 용량 : 6.3 GB\n마운트된 폴더 : ") + m_stick1 + u'\n');
    QCOMPARE(infoLabel()->frameStyle(), int(QFrame::Box | QFrame::Sunken));
    touch(list, 1);
    QVERIFY(shown.wait());
    // 100 blocks stay in KB, so the unit follows the size. The 3899900 blocks left over round to
    // the same 3.7 GB as the whole.
    QCOMPARE(infoLabel()->text(),
             QStringLiteral("USB 장치 정보\n전체 용량 : 3.7 GB\n사용 중인 용량 : 100 KB\n"
                            "사용 가능한 용량 : 3.7 GB\n마운트된 폴더 : ") + m_stick2 + u'\n');
}

// The first column is the exit status that the fake umount returns. Zero means success; the other
// row uses a non-zero status to stand for a refusal.
void tst_StorageWindow::removal_data()
{
    QTest::addColumn<int>("umountStatus");
    QTest::addColumn<bool>("removed");
    QTest::newRow("unmounted") << 0 << true;
    QTest::newRow("umount fails") << 32 << false;
}

void tst_StorageWindow::removal()
{
    QFETCH(int, umountStatus);
    QFETCH(bool, removed);
    // Set before the press, since the board's umount answers with it when the window calls it.
    m_board->setUmountExitStatus(umountStatus);
    scanFromUsbSetting();
    QSignalSpy shown(m_window.get(), &Widget::usbInformationShown);
    QSignalSpy ended(m_window.get(), &Widget::usbRemovalEnded);
    touch(deviceList(), 1);
    QVERIFY(shown.wait());
    // Moves the current row without a touch, so the current row and the device shown differ. The
    // recorded path below proves which of them the button used.
    deviceList()->setCurrentRow(0);   // the row last shown is removed, not the current one
    button("removeDeviceButton")->click();
    QVERIFY(ended.wait());
    QCOMPARE(ended.last().at(0).toBool(), removed);
    // One call with one argument. A path split at its blank would give two arguments, "…/My" and
    // "Stick", and fail here.
    QCOMPARE(m_board->umountCalls(), (QList<QStringList>{{m_stick2}}));   // one argument, blanks kept
    if (removed) {
        // The row disappears through the removal itself, without a new scan.
        QCOMPARE(deviceList()->count(), 1);
        QCOMPARE(deviceList()->item(0)->text(), QStringLiteral("SanDisk Cruzer USB Device"));
        QCOMPARE(infoLabel()->text(), QStringLiteral("장치를 제거했습니다.\n이제 USB 장치를 뽑아도 됩니다."));
        // Still in both trees until the next scan.
        QVERIFY(topItem(tree("receiveTree"), kSecond) && topItem(tree("sendTree"), kSecond));
        // The other row does not look chosen, and a second press without touching a
        // device again unmounts nothing and says why.
        QVERIFY(deviceList()->selectedItems().isEmpty());
        // After a row is deleted a list may pick a neighbour as the current one. Here it must not,
        // or the next press could remove the wrong stick.
        QVERIFY(!deviceList()->currentItem());
        button("removeDeviceButton")->click();
        // Still the one call from before, so the second press did not reach umount.
        QCOMPARE(m_board->umountCalls().size(), 1);
        QCOMPARE(infoLabel()->text(), QStringLiteral("제거할 장치를 먼저 목록에서 선택하세요."));
        // The remaining row still names its own device.
        touch(deviceList(), 0);
        // Row 0 shows the first stick's folder, so the rows and their devices still match after
        // the deletion.
        QVERIFY(shown.wait());
        QVERIFY(infoLabel()->text().endsWith(m_stick1 + u'\n'));

        // A copy onto the removed stick fails rather than landing in the folder it
        // was mounted on; once a scan finds it mounted again, it goes through.
        TransferList *list = transfers();
        // Two passes with the same copy and opposite results. The first runs while the stick
        // counts as removed; the scan at the end of that pass finds it mounted again, because the
        // fake umount only answers and leaves the folder and the board's report in place.
        for (const QString &state : {stateWord(S::Failed), stateWord(S::Finished)}) {
            touch(tree("receiveTree"), topItem(tree("receiveTree"), kSecond));
            touch(tree("sendTree"),
                  child(topItem(tree("sendTree"), kFirst), QStringLiteral("keep.txt")));
            // The new row's index equals the count before the press, so the same code serves both
            // passes.
            const int before = TransferRows::count(list);
            button("downloadButton")->click();
            QTRY_LONG_COMPARE(TransferRows::count(list), before + 1);
            const int row = before;
            QTRY_LONG_COMPARE(TransferRows::text(list, row, TransferListModel::StateRole), state);
            // In the first pass the folder itself still exists and could be written to, so the
            // missing file shows that the copy was stopped on purpose.
            QCOMPARE(QFileInfo::exists(m_stick2 + QStringLiteral("/keep.txt")),
                     state == stateWord(S::Finished));
            if (state == stateWord(S::Failed)) {
                QCOMPARE(TransferRows::text(list, row, TransferListModel::ProgressRole), FileCopier::kDeviceRemoved);
                // Only the failing pass scans, which is what makes the second pass succeed.
                scanFromDeviceTrees();
            }
        }
    } else {
        // A failed removal keeps the row, and the label passes on the words of umount so that the
        // operator knows the reason.
        QCOMPARE(deviceList()->count(), 2);
        QCOMPARE(infoLabel()->text(),
                 QStringLiteral("장치를 제거하지 못했습니다.\numount: target is busy."));
        // The stick stays usable.
        touch(tree("receiveTree"), topItem(tree("receiveTree"), kSecond));
        touch(tree("sendTree"), child(topItem(tree("sendTree"), kFirst), QStringLiteral("keep.txt")));
        // Unlike in the branch above, this copy needs no new scan: after a failed removal the
        // stick must not count as removed.
        button("downloadButton")->click();
        QTRY_LONG_COMPARE(TransferRows::count(transfers()), 1);
        QTRY_LONG_COMPARE(TransferRows::text(transfers(), 0, TransferListModel::StateRole), stateWord(S::Finished));
    }
}

void tst_StorageWindow::removalRefusedDuringTransfer()
{
    scanFromDeviceTrees();
    button("transferPauseButton")->click();
    queueCopy(QStringLiteral("inbox"), QStringLiteral("report.pdf"));
    // The worker must already hold the copy. The pause then keeps it there for as long as the
    // removal is tried.
    QTRY_LONG_VERIFY(m_window->worker()->hasWork());
    scanFromUsbSetting();
    QSignalSpy shown(m_window.get(), &Widget::usbInformationShown);
    QSignalSpy ended(m_window.get(), &Widget::usbRemovalEnded);
    touch(deviceList(), 0);   // the receiving stick
    QVERIFY(shown.wait());
    button("removeDeviceButton")->click();
    // There is no wait here: the refusal is decided inside the press, before any umount is
    // started, and is reported through the same signal as a finished removal.
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended[0][0].toBool(), false);
    QVERIFY(infoLabel()->text().startsWith(QStringLiteral("전송 중인 파일이 있어")));
    // The refusal must come before umount is called, not from its answer.
    QCOMPARE(m_board->umountCalls().size(), 0);
    QCOMPARE(deviceList()->count(), 2);
    // The copy finishes, and after that the same button works. The device was not touched again,
    // so a refusal keeps the choice.
    button("transferPauseButton")->click();
    QTRY_LONG_VERIFY(!m_window->worker()->hasWork() && !m_window->queue()->hasActive());
    button("removeDeviceButton")->click();
    QVERIFY(ended.wait());
    QCOMPARE(ended.last()[0].toBool(), true);
}

void tst_StorageWindow::deviceNotMounted()
{
    // df answers with the file system that holds /dev: the stick is not mounted.
    m_board->addDisk('c', FakeBoard::usbAttributes("Generic", "Flash"));
    // The disk exists but has no stick mounted. Here df names the file system that contains the
    // device node, and /dev must not be taken for the stick's own folder.
    m_board->setDfReport(QStringLiteral("sdc1"), "Filesystem 1K-blocks Used Available Use% Mounted on\n"
                                                 "udev 10240 0 10240 0% /dev\n");
    scanFromUsbSetting();
    QCOMPARE(deviceList()->count(), 3);
    QTreeWidgetItem *top = topItem(tree("receiveTree"), QStringLiteral("Generic Flash USB Device"));
    QVERIFY(top);
    // The device still gets its row in the tree, only without entries.
    QCOMPARE(top->childCount(), 0);   // nothing of /dev is listed as the stick's
    QSignalSpy shown(m_window.get(), &Widget::usbInformationShown);
    touch(deviceList(), 2);
    QVERIFY(shown.wait());
    // The sizes of /dev must not be shown as those of the stick, so the text has no capacity lines
    // at all.
    QCOMPARE(infoLabel()->text(), QStringLiteral("USB 장치 정보\n마운트되어 있지 않은 장치입니다.\n"));
    button("removeDeviceButton")->click();   // nothing to unmount
    QCOMPARE(m_board->umountCalls().size(), 0);
    // The device stays listed, since nothing was removed.
    QCOMPARE(deviceList()->count(), 3);
}

void tst_StorageWindow::noDeviceSaysSo()
{
    // The old board is destroyed before the new one is built. A plain assignment would create the
    // new one first and then run the old one's clean-up, with both alive for a moment.
    m_board.reset();
    m_board = std::make_unique<FakeBoard>();   // no stick at all
    scanFromUsbSetting();
    QCOMPARE(deviceList()->count(), 0);
    const QString none = QStringLiteral("연결된 USB 장치가 없습니다.");
    QCOMPARE(infoLabel()->text(), none);
    // Emptied so that the next comparison shows the button's own answer and not the text left by
    // the scan.
    infoLabel()->clear();
    button("removeDeviceButton")->click();
    QCOMPARE(infoLabel()->text(), none);
    QCOMPARE(m_board->umountCalls().size(), 0);
}

namespace {
// Kept outside the class because a Qt message handler is a plain function and cannot reach the
// members of the test object.
QStringList s_lines;
QtMessageHandler s_previous = nullptr;
// Records each message and hands it on to the handler that was active before, so the messages
// still reach the test log.
void collect(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    s_lines << text;
    if (s_previous)
        s_previous(type, context, text);
}
} // namespace

void tst_StorageWindow::rescanConnectsOnce()
{
    // Three scans across both pages. If each of them connected the widgets' signals again, one
    // touch would run its handler several times.
    scanFromDeviceTrees();
    scanFromDeviceTrees();
    scanFromUsbSetting();
    // Drops any text collected earlier, so the counts below start from zero.
    s_lines.clear();
    s_previous = qInstallMessageHandler(collect);
    // Puts the former handler back even when a check returns early; otherwise the collector would
    // stay installed for the tests that follow.
    auto restore = qScopeGuard([] { qInstallMessageHandler(s_previous); });
    QSignalSpy shown(m_window.get(), &Widget::usbInformationShown);
    touch(deviceList(), 0);
    QVERIFY(shown.wait());
    touch(tree("sendTree"), topItem(tree("sendTree"), kSecond));
    // The handlers print these two lines when a row is touched, the first for the device list and
    // the second for the lower tree. A count of 1 after one touch each means one connection each,
    // and 0 would mean a lost one.
    QCOMPARE(s_lines.count(QStringLiteral("aa")), 1);
    QCOMPARE(s_lines.count(QStringLiteral("download them")), 1);
}

void tst_StorageWindow::devicesBeforeRemoteItems()
{
    // With the real FTP connection plug-in, its remote item follows the devices.
    ModalBoxCloser closer;
    // The new window is built completely before the assignment destroys the one from init(). It is
    // given the folder of the built plug-ins, named by the build.
    m_window = std::make_unique<Widget>(QStringLiteral(FILEHUB_PLUGIN_DIR));
    scanFromDeviceTrees();
    for (const char *name : {"receiveTree", "sendTree"}) {
        QTreeWidget *view = tree(name);
        // Two sticks plus one remote item. The plug-in adds its item when the window is built,
        // before any scan, so the scan has to put the devices in front of it.
        QCOMPARE(view->topLevelItemCount(), 3);
        QCOMPARE(view->topLevelItem(0)->text(0), kFirst);
        QCOMPARE(view->topLevelItem(1)->text(0), kSecond);
        QCOMPARE(view->topLevelItem(2)->text(0), RemoteItem::rootText());
    }
    // A request during a scan gets a fresh scan; the devices stay in place meanwhile
    // and the remote item the plug-in added again follows them.
    QTreeWidgetItem *first = tree("receiveTree")->topLevelItem(0);
    m_window->deviceWatcher()->stop();   // other tests' mounts would scan too
    // Created before the two requests, so that it counts every scan end they cause.
    QSignalSpy scanned(m_window.get(), &Widget::usbScanFinished);
    m_window->showDeviceTreesPage();
    m_window->showDeviceTreesPage();
    // Checked while the scan is still running: the trees are not emptied at the start of a scan.
    QCOMPARE(tree("receiveTree")->topLevelItem(0), first);
    QTreeWidgetItem *remote = tree("receiveTree")->topLevelItem(2);
    QCOMPARE(remote->text(0), RemoteItem::rootText());
    QVERIFY(scanned.wait());
    QCOMPARE(tree("receiveTree")->topLevelItem(0), first);
    QCOMPARE(tree("receiveTree")->indexOfTopLevelItem(remote), 2);
    // Two requests in a row end in a single report, so nobody is told of an end while a newer
    // request is still open.
    QCOMPARE(scanned.size(), 1);
}

// Creates the application object and runs the slots. It needs only the class declaration, so a
// slot may still be defined after it. The slots are found through the moc output included at the
// end.
QTEST_MAIN(tst_StorageWindow)
// With the real Bluetooth plug-in, a device scan gives its receive-folder box the
// mounted sticks to receive onto.
void tst_StorageWindow::bluetoothReceivesOntoScannedSticks()
{
    // In place before the window is built, so that a box opened by the constructor cannot hold up
    // the test.
    ModalBoxCloser closer;
    m_window = std::make_unique<Widget>(QStringLiteral(FILEHUB_PLUGIN_DIR));
    // The box belongs to the plug-in, so it is found only in a window that loaded it; the check
    // below stops the test before it is used otherwise.
    auto *folders = m_window->findChild<QComboBox *>(QStringLiteral("bluetoothReceiveFolder"));
    QVERIFY(folders);
    scanFromDeviceTrees();
    QStringList listed;
    for (int i = 0; i < folders->count(); ++i)
        listed << folders->itemText(i);
    // Only the presence of both mount folders is checked. The box may offer other folders too, and
    // the order is left open.
    QVERIFY2(listed.contains(m_stick1) && listed.contains(m_stick2), qPrintable(listed.join(u',')));
}

#include "tst_storagewindow.moc"
