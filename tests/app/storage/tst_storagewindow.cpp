// The window with two fake sticks: device trees, transfers and device removal as the
// operator does them, through touches on the real widgets.
#include "fakeboard.h"
#include "mainwidget.h"
#include "modalboxcloser.h"
#include "thread.h"
#include "transferlist.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QRandomGenerator>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeWidget>

namespace {

QByteArray randomBytes(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator{quint32(size)};
    for (char &c : data)
        c = char(generator.bounded(256));
    return data;
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), data.size());
}

QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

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

// A touch: press and release on the item's row.
void touch(QTreeWidget *tree, QTreeWidgetItem *item)
{
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
}

void touch(QListWidget *list, int row)
{
    QListWidgetItem *item = list->item(row);
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

QStringList rowTexts(const QTreeWidget *list, int row)
{
    QStringList out;
    for (int c = 0; c < list->columnCount(); ++c)
        out << list->topLevelItem(row)->text(c);
    return out;
}

const QString kFirst = QStringLiteral("SanDisk Cruzer USB Device0");
const QString kSecond = QStringLiteral("Kingston DataTraveler USB Device1");

} // namespace

class tst_StorageWindow : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void copyFromStickToStick();
    void twoTransfersPauseAndRemoval();
    void removingTheActiveRowCancelsItsCopy();
    void deviceInformation();
    void removal_data();
    void removal();
    void removalRefusedDuringTransfer();
    void deviceNotMounted();
    void noDeviceSaysSo();
    void rescanConnectsOnce();
    void devicesBeforeRemoteItems();

private:
    void scanFromDeviceTrees();
    void scanFromUsbSetting();
    QPushButton *button(const char *name) { return m_window->findChild<QPushButton *>(name); }
    QTreeWidget *tree(const char *name) { return m_window->findChild<QTreeWidget *>(name); }
    QListWidget *deviceList() { return m_window->findChild<QListWidget *>("deviceList"); }
    QLabel *infoLabel() { return m_window->findChild<QLabel *>("deviceInfoLabel"); }
    TransferList *transfers() { return m_window->findChild<TransferList *>("transferList"); }
    // Touches a folder above and an entry below and presses "다운로드".
    void queueCopy(const QString &receiveFolder, const QString &sendName);

    std::unique_ptr<FakeBoard> m_board;
    std::unique_ptr<QTemporaryDir> m_plugins;
    std::unique_ptr<Widget> m_window;
    QString m_stick1;
    QString m_stick2;
};

void tst_StorageWindow::init()
{
    m_board = std::make_unique<FakeBoard>();
    m_board->addDisk('a', FakeBoard::usbAttributes("SanDisk ", "Cruzer"));
    m_board->addDisk('b', FakeBoard::usbAttributes("Kingston", "DataTraveler"));
    m_stick1 = m_board->mountStick('a', QStringLiteral("usb0"), 7811072, 1234560);
    m_stick2 = m_board->mountStick('b', QStringLiteral("My Stick"), 3900000, 100);
    QVERIFY(QDir(m_stick1).mkpath(QStringLiteral("inbox")));
    writeFile(m_stick1 + QStringLiteral("/keep.txt"), "keep");
    writeFile(m_stick2 + QStringLiteral("/report.pdf"), randomBytes(300000));
    writeFile(m_stick2 + QStringLiteral("/big.bin"), randomBytes(6 << 20));
    QVERIFY(QDir(m_stick2).mkpath(QStringLiteral("photos/2024")));
    writeFile(m_stick2 + QStringLiteral("/photos/2024/a.jpg"), randomBytes(1000));

    m_plugins = std::make_unique<QTemporaryDir>();   // no plug-ins: one box each, closed
    ModalBoxCloser closer;
    m_window = std::make_unique<Widget>(m_plugins->path());
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void tst_StorageWindow::cleanup()
{
    m_window.reset();
    m_board.reset();
}

void tst_StorageWindow::scanFromDeviceTrees()
{
    QSignalSpy scanned(m_window.get(), &Widget::usbScanFinished);
    button("deviceTreesButton")->click();
    QCOMPARE(m_window->pages()->currentIndex(), int(Widget::DeviceTreesPage));
    QVERIFY(scanned.wait());
}

void tst_StorageWindow::scanFromUsbSetting()
{
    QSignalSpy scanned(m_window.get(), &Widget::usbScanFinished);
    button("usbSettingButton")->click();
    QCOMPARE(m_window->pages()->currentIndex(), int(Widget::UsbDevicesPage));
    QVERIFY(scanned.wait());
}

void tst_StorageWindow::queueCopy(const QString &receiveFolder, const QString &sendName)
{
    QTreeWidget *receive = tree("receiveTree");
    QTreeWidget *send = tree("sendTree");
    QTreeWidgetItem *into = child(topItem(receive, kFirst), receiveFolder);
    QTreeWidgetItem *what = child(topItem(send, kSecond), sendName);
    QVERIFY(into && what);
    touch(receive, into);
    touch(send, what);
    button("downloadButton")->click();
}

void tst_StorageWindow::copyFromStickToStick()
{
    scanFromDeviceTrees();
    QTreeWidget *receive = tree("receiveTree");
    QTreeWidget *send = tree("sendTree");
    QCOMPARE(receive->topLevelItemCount(), 2);
    QVERIFY(topItem(receive, kFirst) && topItem(send, kSecond));
    QVERIFY(child(topItem(send, kSecond), QStringLiteral("report.pdf")));

    // With one side untouched, "다운로드" queues nothing.
    TransferList *list = transfers();
    button("downloadButton")->click();
    touch(send, child(topItem(send, kSecond), QStringLiteral("report.pdf")));
    button("downloadButton")->click();
    QCOMPARE(list->topLevelItemCount(), 0);

    // Touching the folder above lists it; the file below is what is sent.
    queueCopy(QStringLiteral("inbox"), QStringLiteral("report.pdf"));
    QCOMPARE(list->topLevelItemCount(), 1);
    const QStringList first = rowTexts(list, 0);
    QCOMPARE(first.mid(0, 3), (QStringList{"usb", "usb", "/report.pdf"}));
    QCOMPARE(first[3], QStringLiteral("Sending"));
    QTRY_COMPARE(list->topLevelItem(0)->text(3), QStringLiteral("Finished"));
    QCOMPARE(readFile(m_stick1 + QStringLiteral("/inbox/report.pdf")),
             readFile(m_stick2 + QStringLiteral("/report.pdf")));
    QCOMPARE(list->getProgressInfo(), 100);

    // A folder is copied whole, as one row; touching a file above sends into its folder.
    QTreeWidgetItem *keep = child(topItem(receive, kFirst), QStringLiteral("keep.txt"));
    touch(receive, keep);
    touch(send, child(topItem(send, kSecond), QStringLiteral("photos")));
    button("downloadButton")->click();
    QCOMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(list->topLevelItem(1)->text(2), QStringLiteral("/photos"));
    QTRY_COMPARE(list->topLevelItem(1)->text(3), QStringLiteral("Finished"));
    QCOMPARE(readFile(m_stick1 + QStringLiteral("/photos/2024/a.jpg")),
             readFile(m_stick2 + QStringLiteral("/photos/2024/a.jpg")));
}

void tst_StorageWindow::twoTransfersPauseAndRemoval()
{
    scanFromDeviceTrees();
    QPushButton *pause = button("transferPauseButton");
    pause->click();   // paused: the copies wait between blocks
    QVERIFY(m_window->worker()->isPaused());
    queueCopy(QStringLiteral("inbox"), QStringLiteral("big.bin"));
    queueCopy(QStringLiteral("inbox"), QStringLiteral("report.pdf"));
    queueCopy(QStringLiteral("inbox"), QStringLiteral("big.bin"));   // same name, told apart
    TransferList *list = transfers();
    QCOMPARE(list->topLevelItemCount(), 3);
    QCOMPARE(rowTexts(list, 0).mid(2), (QStringList{"/big.bin", "Sending", "0"}));
    QCOMPARE(rowTexts(list, 1).mid(2), (QStringList{"/report.pdf", "Waiting", ""}));
    QCOMPARE(rowTexts(list, 2).mid(2), (QStringList{"/big.bin", "Waiting", ""}));

    // Removing the waiting middle row cancels it.
    button("transfersButton")->click();
    touch(list, list->topLevelItem(1));
    button("transferRemoveButton")->click();
    QCOMPARE(list->topLevelItemCount(), 2);
    QCOMPARE(list->topLevelItem(1)->text(3), QStringLiteral("Waiting"));

    pause->click();   // resume
    QVERIFY(!m_window->worker()->isPaused());
    QTRY_COMPARE(list->topLevelItem(0)->text(3), QStringLiteral("Finished"));
    // The second big.bin lands on its own row, below the first one.
    QTRY_COMPARE(list->topLevelItem(1)->text(3), QStringLiteral("Finished"));
    QTRY_VERIFY(!m_window->worker()->hasWork());
    QVERIFY(!QFileInfo::exists(m_stick1 + QStringLiteral("/inbox/report.pdf")));
    QCOMPARE(readFile(m_stick1 + QStringLiteral("/inbox/big.bin")),
             readFile(m_stick2 + QStringLiteral("/big.bin")));
}

void tst_StorageWindow::removingTheActiveRowCancelsItsCopy()
{
    scanFromDeviceTrees();
    button("transferPauseButton")->click();
    queueCopy(QStringLiteral("inbox"), QStringLiteral("big.bin"));
    QTRY_VERIFY(!QDir(m_stick1 + QStringLiteral("/inbox"))
                         .entryList({QStringLiteral(".filehub-*")}, QDir::Hidden | QDir::Files)
                         .isEmpty());
    button("transfersButton")->click();
    TransferList *list = transfers();
    touch(list, list->topLevelItem(0));
    button("transferRemoveButton")->click();
    QCOMPARE(list->topLevelItemCount(), 0);
    QTRY_VERIFY(!m_window->worker()->hasWork());
    QCOMPARE(QDir(m_stick1 + QStringLiteral("/inbox")).entryList(QDir::Hidden | QDir::Files),
             QStringList{});
    // The remove button with its index past the end does nothing.
    button("transferRemoveButton")->click();
    button("transferPauseButton")->click();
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
    QCOMPARE(m_board->umountCalls().size(), 0);
    QCOMPARE(infoLabel()->text(), QStringLiteral("제거할 장치를 먼저 목록에서 선택하세요."));

    QSignalSpy shown(m_window.get(), &Widget::usbInformationShown);
    touch(list, 0);
    QVERIFY(shown.wait());
    QCOMPARE(infoLabel()->text(),
             QStringLiteral("USB 장치 정보\n전체 용량 : 7.4 GB\n사용 중인 용량 : 1.2 GB\n"
                            "사용 가능한 용량 : 6.3 GB\n마운트된 폴더 : ") + m_stick1 + u'\n');
    QCOMPARE(infoLabel()->frameStyle(), int(QFrame::Box | QFrame::Sunken));
    touch(list, 1);
    QVERIFY(shown.wait());
    QCOMPARE(infoLabel()->text(),
             QStringLiteral("USB 장치 정보\n전체 용량 : 3.7 GB\n사용 중인 용량 : 100 KB\n"
                            "사용 가능한 용량 : 3.7 GB\n마운트된 폴더 : ") + m_stick2 + u'\n');
}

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
    m_board->setUmountExitStatus(umountStatus);
    scanFromUsbSetting();
    QSignalSpy shown(m_window.get(), &Widget::usbInformationShown);
    QSignalSpy ended(m_window.get(), &Widget::usbRemovalEnded);
    touch(deviceList(), 1);
    QVERIFY(shown.wait());
    deviceList()->setCurrentRow(0);   // the row last shown is removed, not the current one
    button("removeDeviceButton")->click();
    QVERIFY(ended.wait());
    QCOMPARE(ended.last().at(0).toBool(), removed);
    QCOMPARE(m_board->umountCalls(), (QList<QStringList>{{m_stick2}}));   // one argument, blanks kept
    if (removed) {
        QCOMPARE(deviceList()->count(), 1);
        QCOMPARE(deviceList()->item(0)->text(), QStringLiteral("SanDisk Cruzer USB Device"));
        QCOMPARE(infoLabel()->text(), QStringLiteral("장치를 제거했습니다.\n이제 USB 장치를 뽑아도 됩니다."));
        // Still in both trees until the next scan.
        QVERIFY(topItem(tree("receiveTree"), kSecond) && topItem(tree("sendTree"), kSecond));
        // A second press without touching a device again unmounts nothing and says why.
        button("removeDeviceButton")->click();
        QCOMPARE(m_board->umountCalls().size(), 1);
        QCOMPARE(infoLabel()->text(), QStringLiteral("제거할 장치를 먼저 목록에서 선택하세요."));
        // The remaining row still names its own device.
        touch(deviceList(), 0);
        QVERIFY(shown.wait());
        QVERIFY(infoLabel()->text().endsWith(m_stick1 + u'\n'));

        // A copy onto the removed stick fails rather than landing in the folder it
        // was mounted on; once a scan finds it mounted again, it goes through.
        TransferList *list = transfers();
        for (const QString &state : {QStringLiteral("Failed"), QStringLiteral("Finished")}) {
            touch(tree("receiveTree"), topItem(tree("receiveTree"), kSecond));
            touch(tree("sendTree"),
                  child(topItem(tree("sendTree"), kFirst), QStringLiteral("keep.txt")));
            button("downloadButton")->click();
            const int row = list->topLevelItemCount() - 1;
            QTRY_COMPARE(list->topLevelItem(row)->text(3), state);
            QCOMPARE(QFileInfo::exists(m_stick2 + QStringLiteral("/keep.txt")),
                     state == QStringLiteral("Finished"));
            if (state == QStringLiteral("Failed")) {
                QCOMPARE(list->topLevelItem(row)->text(4), QStringLiteral("device removed"));
                scanFromDeviceTrees();
            }
        }
    } else {
        QCOMPARE(deviceList()->count(), 2);
        QCOMPARE(infoLabel()->text(),
                 QStringLiteral("장치를 제거하지 못했습니다.\numount: target is busy."));
        // The stick stays usable.
        touch(tree("receiveTree"), topItem(tree("receiveTree"), kSecond));
        touch(tree("sendTree"), child(topItem(tree("sendTree"), kFirst), QStringLiteral("keep.txt")));
        button("downloadButton")->click();
        QTRY_COMPARE(transfers()->topLevelItem(0)->text(3), QStringLiteral("Finished"));
    }
}

void tst_StorageWindow::removalRefusedDuringTransfer()
{
    scanFromDeviceTrees();
    button("transferPauseButton")->click();
    queueCopy(QStringLiteral("inbox"), QStringLiteral("report.pdf"));
    scanFromUsbSetting();
    QSignalSpy shown(m_window.get(), &Widget::usbInformationShown);
    QSignalSpy ended(m_window.get(), &Widget::usbRemovalEnded);
    touch(deviceList(), 0);   // the receiving stick
    QVERIFY(shown.wait());
    button("removeDeviceButton")->click();
    QCOMPARE(ended.size(), 1);
    QCOMPARE(ended[0][0].toBool(), false);
    QVERIFY(infoLabel()->text().startsWith(QStringLiteral("전송 중인 파일이 있어")));
    QCOMPARE(m_board->umountCalls().size(), 0);
    QCOMPARE(deviceList()->count(), 2);
    button("transferPauseButton")->click();
    QTRY_VERIFY(!m_window->worker()->hasWork());
    button("removeDeviceButton")->click();
    QVERIFY(ended.wait());
    QCOMPARE(ended.last()[0].toBool(), true);
}

void tst_StorageWindow::deviceNotMounted()
{
    // df answers with the file system that holds /dev: the stick is not mounted.
    m_board->addDisk('c', FakeBoard::usbAttributes("Generic", "Flash"));
    m_board->setDfReport(QStringLiteral("sdc1"), "Filesystem 1K-blocks Used Available Use% Mounted on\n"
                                                 "udev 10240 0 10240 0% /dev\n");
    scanFromUsbSetting();
    QCOMPARE(deviceList()->count(), 3);
    QTreeWidgetItem *top = topItem(tree("receiveTree"), QStringLiteral("Generic Flash USB Device2"));
    QVERIFY(top);
    QCOMPARE(top->childCount(), 0);   // nothing of /dev is listed as the stick's
    QSignalSpy shown(m_window.get(), &Widget::usbInformationShown);
    touch(deviceList(), 2);
    QVERIFY(shown.wait());
    QCOMPARE(infoLabel()->text(), QStringLiteral("USB 장치 정보\n마운트되어 있지 않은 장치입니다.\n"));
    button("removeDeviceButton")->click();   // nothing to unmount
    QCOMPARE(m_board->umountCalls().size(), 0);
    QCOMPARE(deviceList()->count(), 3);
}

void tst_StorageWindow::noDeviceSaysSo()
{
    m_board.reset();
    m_board = std::make_unique<FakeBoard>();   // no stick at all
    scanFromUsbSetting();
    QCOMPARE(deviceList()->count(), 0);
    const QString none = QStringLiteral("연결된 USB 장치가 없습니다.");
    QCOMPARE(infoLabel()->text(), none);
    infoLabel()->clear();
    button("removeDeviceButton")->click();
    QCOMPARE(infoLabel()->text(), none);
    QCOMPARE(m_board->umountCalls().size(), 0);
}

namespace {
QStringList s_lines;
QtMessageHandler s_previous = nullptr;
void collect(QtMsgType type, const QMessageLogContext &context, const QString &text)
{
    s_lines << text;
    if (s_previous)
        s_previous(type, context, text);
}
} // namespace

void tst_StorageWindow::rescanConnectsOnce()
{
    scanFromDeviceTrees();
    scanFromDeviceTrees();
    scanFromUsbSetting();
    s_lines.clear();
    s_previous = qInstallMessageHandler(collect);
    auto restore = qScopeGuard([] { qInstallMessageHandler(s_previous); });
    QSignalSpy shown(m_window.get(), &Widget::usbInformationShown);
    touch(deviceList(), 0);
    QVERIFY(shown.wait());
    touch(tree("sendTree"), topItem(tree("sendTree"), kSecond));
    QCOMPARE(s_lines.count(QStringLiteral("aa")), 1);
    QCOMPARE(s_lines.count(QStringLiteral("download them")), 1);
}

void tst_StorageWindow::devicesBeforeRemoteItems()
{
    // With the real FTP connection plug-in, its remote item follows the devices.
    ModalBoxCloser closer;
    m_window = std::make_unique<Widget>(QStringLiteral(FILEHUB_PLUGIN_DIR));
    scanFromDeviceTrees();
    for (const char *name : {"receiveTree", "sendTree"}) {
        QTreeWidget *view = tree(name);
        QCOMPARE(view->topLevelItemCount(), 3);
        QCOMPARE(view->topLevelItem(0)->text(0), kFirst);
        QCOMPARE(view->topLevelItem(1)->text(0), kSecond);
        QCOMPARE(view->topLevelItem(2)->text(0), QStringLiteral("Wireless Lan Equiment"));
    }
    // A request during a scan gets a fresh scan; the remote item it added stays.
    QSignalSpy scanned(m_window.get(), &Widget::usbScanFinished);
    m_window->ChangeMain4Widget();
    m_window->ChangeMain4Widget();
    QTreeWidgetItem *remote = tree("receiveTree")->topLevelItem(0);
    QCOMPARE(remote->text(0), QStringLiteral("Wireless Lan Equiment"));
    QVERIFY(scanned.wait());
    QCOMPARE(tree("receiveTree")->indexOfTopLevelItem(remote), 2);
    QCOMPARE(scanned.size(), 1);
}

QTEST_MAIN(tst_StorageWindow)
#include "tst_storagewindow.moc"
