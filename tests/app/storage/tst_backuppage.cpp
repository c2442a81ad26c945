// "백업" on the USB devices page of the window, with fake sticks that are real tmpfs
// mounts and a stand-in for the FTP plug-in's transfers: what a tap asks for, the
// choice of where to on the page, and "장치제거" offered once the backup has ended.
#include "backuppanel.h"
#include "fakeboard.h"
#include "mainwidget.h"
#include "modalboxcloser.h"
#include "remotetransferinterface.h"
#include "transferqueue.h"
#include "translatorset.h"

#include <QDir>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QTemporaryDir>
#include <QTest>

#include <sys/mount.h>

namespace {

const QString kCamera = QStringLiteral("SanDisk Cruzer USB Device (CAMERA)");
const QString kBackup = QStringLiteral("Kingston DataTraveler USB Device (BACKUP)");
const QString kSpare = QStringLiteral("Verbatim Store n Go USB Device");

// Stands for the FTP plug-in: connected or not, and the transfers it was asked for.
class FakeRemote : public RemoteTransferInterface
{
public:
    void setRemoteTransferListener(RemoteTransferListener *l) override { listener = l; }
    bool remoteConnected() const override { return connected; }
    quint64 startRemoteTransfer(const RemoteTransferRequest &request) override
    {
        started.append(request);
        return 7;
    }
    void pauseRemoteTransfer(quint64, bool) override {}
    void cancelRemoteTransfer(quint64) override {}
    void setRemoteTransfersPending(bool) override {}

    RemoteTransferListener *listener = nullptr;
    bool connected = false;
    QList<RemoteTransferRequest> started;
};

void touch(QListWidget *list, int row)
{
    QListWidgetItem *item = list->item(row);
    list->scrollToItem(item);
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualItemRect(item).center());
}

} // namespace

class tst_BackupPage : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void oneOtherStickIsBackedUpAtOnce();
    void choiceOnThePage_data();
    void choiceOnThePage();
    void cancelLeavesEverythingAsItWas();
    void choiceFollowsTheSticks();
    void nothingToBackUp_data();
    void nothingToBackUp();
    void ejectOfferedOnceTheBackupHasEnded();
    void phaseWordsInEitherLanguage_data();
    void phaseWordsInEitherLanguage();

private:
    QPushButton *button(const char *name) { return m_window->findChild<QPushButton *>(name); }
    QListWidget *deviceList() { return m_window->findChild<QListWidget *>("deviceList"); }
    BackupPanel *panel() { return m_window->findChild<BackupPanel *>("backupPanel"); }
    QList<QPushButton *> choices() { return panel()->findChildren<QPushButton *>("backupChoice"); }
    void addSpareStick();
    void startWindow();
    // Opens the USB devices page and touches the stick in the given row.
    void openPageAndTouch(int row);

    std::unique_ptr<FakeBoard> m_board;
    std::unique_ptr<QTemporaryDir> m_plugins;
    std::unique_ptr<Widget> m_window;
    FakeRemote m_remote;
    QString m_camera;
    QString m_backup;
    QString m_spare;
};

void tst_BackupPage::init()
{
    m_board = std::make_unique<FakeBoard>();
    m_board->addDisk('a', FakeBoard::usbAttributes("SanDisk", "Cruzer"));
    m_board->addDisk('b', FakeBoard::usbAttributes("Kingston", "DataTraveler"));
    m_board->setLabel(QStringLiteral("sda1"), "CAMERA");
    m_board->setUuid(QStringLiteral("sda1"), "1234-ABCD");
    m_board->setLabel(QStringLiteral("sdb1"), "BACKUP");
    m_board->setUuid(QStringLiteral("sdb1"), "0b6c1c52-7d67-4b8e-9bd1-24f3c0fa9e10");
    m_camera = m_board->mountStick('a', QStringLiteral("camera"), 65536, 100);
    m_backup = m_board->mountStick('b', QStringLiteral("backup"), 65536, 100);
    QVERIFY(QDir(m_camera).mkpath(QStringLiteral("DCIM")));
    m_spare.clear();

    m_remote = FakeRemote();
}

void tst_BackupPage::startWindow()
{
    // After the sticks are there: a mount during a test would start a scan of its own.
    m_plugins = std::make_unique<QTemporaryDir>();   // no plug-ins: one box each, closed
    ModalBoxCloser closer;
    m_window = std::make_unique<Widget>(m_plugins->path());
    m_window->setRemoteTransfers(&m_remote);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
}

void tst_BackupPage::cleanup()
{
    m_window.reset();
    m_board.reset();
}

void tst_BackupPage::addSpareStick()
{
    m_board->addDisk('c', FakeBoard::usbAttributes("Verbatim", "Store n Go"));
    m_spare = m_board->mountStick('c', QStringLiteral("spare"), 65536, 100);
}

void tst_BackupPage::openPageAndTouch(int row)
{
    startWindow();
    QSignalSpy scanned(m_window.get(), &Widget::usbScanFinished);
    button("usbSettingButton")->click();
    QCOMPARE(m_window->pages()->currentIndex(), int(Widget::UsbDevicesPage));
    QVERIFY(scanned.wait());
    if (row < 0)
        return;
    QSignalSpy shown(m_window.get(), &Widget::usbInformationShown);
    touch(deviceList(), row);
    QVERIFY(shown.wait());
}

void tst_BackupPage::oneOtherStickIsBackedUpAtOnce()
{
    openPageAndTouch(0);
    QPushButton *backup = button("backupButton");
    QVERIFY(backup);
    // In the row with "장치제거", finger-sized, inside the window.
    QCOMPARE(backup->parentWidget(), button("removeDeviceButton")->parentWidget());
    QVERIFY(backup->isVisible());
    QVERIFY(backup->height() >= 48);
    QVERIFY(m_window->rect().contains(QRect(backup->mapTo(m_window.get(), QPoint()), backup->size())));
    QCOMPARE(backup->text(), QStringLiteral("백업"));

    QSignalSpy requested(panel(), &BackupPanel::backupRequested);
    QSignalSpy remote(panel(), &BackupPanel::remoteBackupRequested);
    QTest::mouseClick(backup, Qt::LeftButton);
    QCOMPARE(requested.size(), 1);
    QCOMPARE(remote.size(), 0);
    QVERIFY(!panel()->asking());
    QVERIFY(choices().isEmpty());
    const auto request = requested.front().front().value<BackupRequest>();
    QCOMPARE(request.sourceRoot, m_camera);
    QCOMPARE(request.sourceName, kCamera);
    QCOMPARE(request.sourceUuid, QStringLiteral("1234-ABCD"));
    QCOMPARE(request.targetRoot, m_backup);
    QCOMPARE(request.targetFolder, m_backup);
    QCOMPARE(request.targetName, kBackup);
    QCOMPARE(request.targetUuid, QStringLiteral("0b6c1c52-7d67-4b8e-9bd1-24f3c0fa9e10"));
    // Where it lands, as the engine names it.
    QCOMPARE(BackupJob(request).mirrorFolder(),
             m_backup + QStringLiteral("/filehub-backups/SanDisk Cruzer USB Device (CAMERA) 1234-ABCD"));
}

void tst_BackupPage::choiceOnThePage_data()
{
    QTest::addColumn<bool>("spare");
    QTest::addColumn<bool>("ftp");
    QTest::addColumn<int>("sourceRow");
    QTest::addColumn<QStringList>("offered");
    QTest::addColumn<int>("tapped");
    QTest::newRow("two other sticks, the second tapped")
            << true << false << 0 << QStringList{kBackup, kSpare} << 1;
    QTest::newRow("the other stick or the server: the stick tapped")
            << false << true << 1 << QStringList{kCamera, QStringLiteral("FTP 서버")} << 0;
    QTest::newRow("the other stick or the server: the server tapped")
            << false << true << 0 << QStringList{kBackup, QStringLiteral("FTP 서버")} << 1;
}

void tst_BackupPage::choiceOnThePage()
{
    QFETCH(bool, spare);
    QFETCH(bool, ftp);
    QFETCH(int, sourceRow);
    QFETCH(QStringList, offered);
    QFETCH(int, tapped);
    if (spare)
        addSpareStick();
    m_remote.connected = ftp;
    openPageAndTouch(sourceRow);
    QSignalSpy requested(panel(), &BackupPanel::backupRequested);
    QSignalSpy remote(panel(), &BackupPanel::remoteBackupRequested);
    QTest::mouseClick(button("backupButton"), Qt::LeftButton);
    // Nothing is asked for yet: the page shows where to, and the window stays usable.
    QCOMPARE(requested.size() + remote.size(), 0);
    QVERIFY(panel()->asking());
    QVERIFY(QApplication::activeModalWidget() == nullptr);
    const QList<QPushButton *> shown = choices();
    QStringList names;
    for (QPushButton *choice : shown) {
        names << choice->accessibleName();
        QVERIFY(choice->isVisible());
        QVERIFY(choice->height() >= 48);
        QVERIFY(m_window->rect().contains(QRect(choice->mapTo(m_window.get(), QPoint()), choice->size())));
    }
    QCOMPARE(names, offered);
    QVERIFY(button("backupCancelButton")->isVisible());
    QVERIFY(button("backupCancelButton")->height() >= 48);

    QTest::mouseClick(shown[tapped], Qt::LeftButton);
    QVERIFY(!panel()->asking());
    QVERIFY(choices().isEmpty());
    const QString source = sourceRow == 0 ? m_camera : m_backup;
    if (offered[tapped] == QStringLiteral("FTP 서버")) {
        QCOMPARE(requested.size(), 0);
        QCOMPARE(remote.size(), 1);
        const auto upload = remote.front().front().value<TransferRequest>();
        QCOMPARE(upload.kind, TransferRow::Kind::Upload);
        QCOMPARE(upload.source, source);
        QVERIFY(upload.folder);
        QCOMPARE(upload.targetDir, QStringLiteral("/filehub-backups"));
        // The window queued it as an upload of the whole stick.
        QTRY_COMPARE(m_remote.started.size(), 1);
        QCOMPARE(m_remote.started[0].direction, RemoteTransferRequest::Direction::Upload);
        QCOMPARE(m_remote.started[0].localPath, source);
        QCOMPARE(m_remote.started[0].remotePath, QStringLiteral("/filehub-backups"));
        QVERIFY(m_remote.started[0].isFolder);
        // Named as a mirror on a stick is, not after the mount folder.
        const QString mirror = source == m_camera
                                       ? QStringLiteral("SanDisk Cruzer USB Device (CAMERA) 1234-ABCD")
                                       : QStringLiteral("Kingston DataTraveler USB Device (BACKUP) "
                                                        "0b6c1c52-7d67-4b8e-9bd1-24f3c0fa9e10");
        QCOMPARE(m_remote.started[0].remoteTarget, QStringLiteral("/filehub-backups/") + mirror);
        return;
    }
    QCOMPARE(remote.size(), 0);
    QCOMPARE(requested.size(), 1);
    const auto request = requested.front().front().value<BackupRequest>();
    const QString target = offered[tapped] == kSpare ? m_spare : offered[tapped] == kCamera ? m_camera : m_backup;
    QCOMPARE(request.sourceRoot, source);
    QCOMPARE(request.targetRoot, target);
    QCOMPARE(request.targetName, offered[tapped]);
}

void tst_BackupPage::cancelLeavesEverythingAsItWas()
{
    addSpareStick();
    openPageAndTouch(0);
    QSignalSpy requested(panel(), &BackupPanel::backupRequested);
    QTest::mouseClick(button("backupButton"), Qt::LeftButton);
    QCOMPARE(choices().size(), 2);
    QTest::mouseClick(button("backupCancelButton"), Qt::LeftButton);
    QVERIFY(!panel()->asking());
    QVERIFY(choices().isEmpty());
    QVERIFY(!panel()->isVisible());
    QCOMPARE(requested.size(), 0);
    QCOMPARE(m_window->queue()->rowIds().size(), 0);
    // The next tap asks again.
    QTest::mouseClick(button("backupButton"), Qt::LeftButton);
    QCOMPARE(choices().size(), 2);
}

void tst_BackupPage::choiceFollowsTheSticks()
{
    // A stick that goes while the page asks is no longer offered; when none is left the
    // question goes and the page says why.
    addSpareStick();
    openPageAndTouch(0);
    QTest::mouseClick(button("backupButton"), Qt::LeftButton);
    QCOMPARE(choices().size(), 2);
    const QByteArray notMounted = "Filesystem 1K-blocks Used Available Use% Mounted on\nudev 1000 0 1000 0% /dev\n";
    m_board->setDfReport(QStringLiteral("sdc1"), notMounted);
    QSignalSpy scanned(m_window.get(), &Widget::usbScanFinished);
    m_window->scanDevices();
    QVERIFY(scanned.wait());
    QCOMPARE(choices().size(), 1);
    QCOMPARE(choices().front()->accessibleName(), kBackup);
    m_board->setDfReport(QStringLiteral("sdb1"), notMounted);
    m_window->scanDevices();
    QVERIFY(scanned.wait());
    QVERIFY(!panel()->asking());
    QVERIFY(choices().isEmpty());
    QCOMPARE(panel()->note(), QStringLiteral("장치가 더 이상 연결되어 있지 않습니다. 다시 선택하세요."));
}

void tst_BackupPage::nothingToBackUp_data()
{
    QTest::addColumn<int>("sourceRow");   // -1: none touched
    QTest::addColumn<int>("other");       // the other stick: 0 as it is, 1 not mounted, 2 read-only
    QTest::addColumn<QString>("note");
    QTest::newRow("no stick chosen") << -1 << 0 << QStringLiteral("백업할 장치를 먼저 목록에서 선택하세요.");
    QTest::newRow("no other stick, no server")
            << 0 << 1 << QStringLiteral("백업을 받을 다른 USB 장치나 FTP 서버가 없습니다.");
    QTest::newRow("the other stick read-only")
            << 0 << 2 << QStringLiteral("다른 USB 장치가 읽기 전용이라 백업할 수 없습니다.");
}

void tst_BackupPage::nothingToBackUp()
{
    QFETCH(int, sourceRow);
    QFETCH(int, other);
    QFETCH(QString, note);
    if (other == 2)
        QCOMPARE(::mount(nullptr, QFile::encodeName(m_backup).constData(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr), 0);
    if (other == 1)
        m_board->setDfReport(QStringLiteral("sdb1"), "Filesystem 1K-blocks Used Available Use% Mounted on\n"
                                                     "udev 1000 0 1000 0% /dev\n");
    openPageAndTouch(sourceRow);
    QSignalSpy requested(panel(), &BackupPanel::backupRequested);
    QSignalSpy remote(panel(), &BackupPanel::remoteBackupRequested);
    QTest::mouseClick(button("backupButton"), Qt::LeftButton);
    QCOMPARE(requested.size() + remote.size(), 0);
    QVERIFY(!panel()->asking());
    QCOMPARE(panel()->note(), note);
    QVERIFY(panel()->isVisible());
}

void tst_BackupPage::ejectOfferedOnceTheBackupHasEnded()
{
    // A backup to the server: once its row has ended, the source is the stick shown and
    // "장치제거" is the marked next tap, which ejects it.
    m_remote.connected = true;
    openPageAndTouch(0);
    QTest::mouseClick(button("backupButton"), Qt::LeftButton);
    QList<QPushButton *> shown = choices();
    QCOMPARE(shown.size(), 2);
    QTest::mouseClick(shown[1], Qt::LeftButton);   // "FTP 서버"
    QTRY_COMPARE(m_remote.started.size(), 1);
    QPushButton *eject = button("removeDeviceButton");
    QVERIFY(!eject->property("suggested").toBool());
    QVERIFY(panel()->ejectOffered().isEmpty());

    // Meanwhile the operator touches the other stick.
    QSignalSpy shownInfo(m_window.get(), &Widget::usbInformationShown);
    touch(deviceList(), 1);
    QVERIFY(shownInfo.wait());
    m_remote.listener->remoteTransferEnded(7, true, QString());
    QTRY_COMPARE(panel()->ejectOffered(), kCamera);
    QVERIFY(eject->property("suggested").toBool());
    QVERIFY(panel()->note().startsWith(QStringLiteral("백업이 끝났습니다: 장치제거를 눌러 안전하게 뽑으세요")));
    QVERIFY(panel()->note().contains(kCamera));
    QCOMPARE(deviceList()->currentItem()->data(Qt::UserRole).toString(), kCamera);
    QTRY_COMPARE(shownInfo.size(), 2);   // the information of the stick to pull

    QSignalSpy removed(m_window.get(), &Widget::usbRemovalEnded);
    QTest::mouseClick(eject, Qt::LeftButton);
    QVERIFY(removed.wait());
    QCOMPARE(removed.front().front().toBool(), true);
    QCOMPARE(m_board->umountCalls(), QList<QStringList>{{m_camera}});
    QVERIFY(!eject->property("suggested").toBool());
    QVERIFY(panel()->ejectOffered().isEmpty());
}

QTEST_MAIN(tst_BackupPage)
void tst_BackupPage::phaseWordsInEitherLanguage_data()
{
    QTest::addColumn<int>("phaseNumber");
    QTest::addColumn<QString>("korean");
    QTest::addColumn<QString>("english");
    QTest::newRow("waiting") << int(BackupPhase::Waiting) << QStringLiteral("원본의 파일을 세는 중")
                             << QStringLiteral("Counting files on the source");
    QTest::newRow("scanning") << int(BackupPhase::Scanning) << QStringLiteral("원본의 파일을 세는 중")
                              << QStringLiteral("Counting files on the source");
    QTest::newRow("checking") << int(BackupPhase::CheckingSpace) << QStringLiteral("대상의 빈 공간을 확인하는 중")
                              << QStringLiteral("Checking space on the target");
    QTest::newRow("copying") << int(BackupPhase::Copying) << QStringLiteral("복사하는 중") << QStringLiteral("Copying");
    QTest::newRow("finishing") << int(BackupPhase::Finishing) << QStringLiteral("보고서와 매니페스트를 쓰는 중")
                               << QStringLiteral("Writing the report and the manifest");
}

// The row's words for each phase, in the language of the moment.
void tst_BackupPage::phaseWordsInEitherLanguage()
{
    QFETCH(int, phaseNumber);
    const auto phase = BackupPhase(phaseNumber);
    QFETCH(QString, korean);
    QFETCH(QString, english);
    TranslatorSet translators;
    auto restore = qScopeGuard([&translators] { translators.apply(Language::Korean); });
    QCOMPARE(backupPhaseText(phase), korean);
    translators.apply(Language::English);
    QCOMPARE(backupPhaseText(phase), english);
    translators.apply(Language::Korean);
    QCOMPARE(backupPhaseText(phase), korean);
}

#include "tst_backuppage.moc"
