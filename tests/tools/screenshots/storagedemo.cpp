/*
 * Drives the window's own widgets with synthetic taps, so the pages are filled by scans and copies
 * the program runs itself, not by planted rows. fill() sets up the board first and then goes
 * through a scan, a finished copy, a held copy and a second scan, in that order, since later taps
 * rely on what earlier ones left. A stage that times out makes it return false. The board belongs
 * to the StorageDemo object, which therefore has to outlive the drawing.
 */
#include "storagedemo.h"

#include "fakeboard.h"
#include "mainwidget.h"
#include "copyworker.h"
#include "transferlist.h"
#include "transferlistmodel.h"
#include "transfertexts.h"

#include <QDir>
#include <QFile>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTreeWidget>

#include <cstdio>

namespace {

// Rows are compared by the words the list shows for a state.
using TransferTexts::stateWord;
using S = TransferRow::State;

void writeFile(const QString &path, qsizetype size)
{
    // A file that cannot be opened is skipped silently; for report.pdf and video.mp4 the lookup in
    // fill() would then find nothing.
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(QByteArray(size, 'x'));
}

// Compares column 0 of the first matching top-level item's direct children, no deeper. Null when
// the device or the name is absent.
QTreeWidgetItem *entry(QTreeWidget *tree, const QString &device, const QString &name)
{
    const auto tops = tree->findItems(device, Qt::MatchExactly);
    if (tops.isEmpty())
        return nullptr;
    for (int i = 0; i < tops.first()->childCount(); ++i) {
        if (tops.first()->child(i)->text(0) == name)
            return tops.first()->child(i);
    }
    return nullptr;
}

// The item must not be null. Its rectangle is in viewport coordinates, so it is scrolled into view
// first and the click goes to the viewport, not to the tree itself.
void touch(QTreeWidget *tree, QTreeWidgetItem *item)
{
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
}

bool step(bool ok, const char *what)
{
    if (!ok)
        std::fprintf(stderr, "screenshots: storage pages: %s did not happen\n", what);
    return ok;
}

} // namespace

// Defined here because the header only declares FakeBoard, and unique_ptr needs the complete type
// to delete it.
StorageDemo::StorageDemo() = default;
StorageDemo::~StorageDemo() = default;

bool StorageDemo::fill(Widget &window)
{
    m_board = std::make_unique<FakeBoard>();
    m_board->addDisk('a', FakeBoard::usbAttributes("SanDisk", "Cruzer Blade"));
    m_board->addDisk('b', FakeBoard::usbAttributes("Kingston", "DataTraveler"));
    const QString first = m_board->mountStick('a', QStringLiteral("usb0"), 7811072, 1234560);
    const QString second = m_board->mountStick('b', QStringLiteral("usb1"), 3900000, 2100000);
    QDir(first).mkpath(QStringLiteral("Documents"));
    QDir(first).mkpath(QStringLiteral("Music"));
    writeFile(first + QStringLiteral("/notes.txt"), 1200);
    QDir(second).mkpath(QStringLiteral("Photos"));
    writeFile(second + QStringLiteral("/report.pdf"), 48000);
    writeFile(second + QStringLiteral("/video.mp4"), 4 << 20);
    writeFile(second + QStringLiteral("/사진.jpg"), 3000);

    auto *receive = window.findChild<QTreeWidget *>(QStringLiteral("receiveTree"));
    auto *send = window.findChild<QTreeWidget *>(QStringLiteral("sendTree"));
    auto *download = window.findChild<QPushButton *>(QStringLiteral("downloadButton"));
    auto *pause = window.findChild<QPushButton *>(QStringLiteral("transferPauseButton"));
    auto *devices = window.findChild<QListWidget *>(QStringLiteral("deviceList"));
    auto *transfers = window.findChild<TransferList *>(QStringLiteral("transferList"));
    const QString firstKey = QStringLiteral("SanDisk Cruzer Blade USB Device");
    const QString secondKey = QStringLiteral("Kingston DataTraveler USB Device");

    QSignalSpy scanned(&window, &Widget::usbScanFinished);
    window.showDeviceTreesPage();
    // wait() counts only a signal that arrives while it runs, so the scan has to end from the
    // event loop, after the call above has returned.
    if (!step(scanned.wait(5000), "the device scan"))
        return false;

    // One copy that finishes (its bar at 100%), then one held by the pause button.
    QTreeWidgetItem *documents = entry(receive, firstKey, QStringLiteral("Documents"));
    QTreeWidgetItem *report = entry(send, secondKey, QStringLiteral("report.pdf"));
    QTreeWidgetItem *video = entry(send, secondKey, QStringLiteral("video.mp4"));
    // The items are kept and touched again after the first copy, so nothing in between may rebuild
    // the trees.
    if (!step(documents && report && video, "finding the stick entries"))
        return false;
    touch(receive, documents);
    touch(send, report);
    download->click();
    const QAbstractItemModel *rows = transfers->model();
    // The copy must be finished before the pause below, or it could be held with its bar part
    // full.
    if (!step(QTest::qWaitFor([&] { return rows->rowCount() == 1
                                            && rows->index(0, 0).data(TransferListModel::StateRole)
                                                    == stateWord(S::Finished); },
                              10000),
              "the first copy"))
        return false;
    // Paused before the second download, so that the 4 MiB video cannot run to its end before the
    // picture.
    pause->click();
    touch(send, video);
    download->click();
    // Leave the trees showing the touched folder's contents.
    touch(receive, documents);

    QSignalSpy shown(&window, &Widget::usbInformationShown);
    window.USBSettingRecevie();
    if (!step(scanned.wait(5000), "the second device scan"))
        return false;
    devices->setCurrentRow(0);
    QTest::mouseClick(devices->viewport(), Qt::LeftButton, {},
                      devices->visualItemRect(devices->item(0)).center());
    const bool bothRows = QTest::qWaitFor([&] { return rows->rowCount() == 2; }, 5000);
    return step(shown.wait(5000), "the device information") && step(bothRows, "both transfer rows");
}
