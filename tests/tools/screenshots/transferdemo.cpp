#include "transferdemo.h"

#include "fakeboard.h"
#include "mainwidget.h"
#include "noticeline.h"
#include "touchdialogs.h"
#include "transferlist.h"
#include "transferlistmodel.h"
#include "transferqueue.h"
#include "transfertexts.h"

#include <QDir>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QStandardItemModel>
#include <QTest>
#include <QTreeWidget>

#include <cstdio>

namespace {

// Rows are compared by the words the list shows for a state.
using TransferTexts::stateWord;
using S = TransferRow::State;

void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    if (file.open(QIODevice::WriteOnly))
        file.write(data);
}

// The transfer page's status line as the window words it.
QString queueLine(const char *source, int count)
{
    // The source text and the context "Widget" together are the lookup key; if no translation
    // matches, the source text itself comes back. The count replaces %n, so 5 gives "대기열에 5개" in
    // Korean.
    return QCoreApplication::translate("Widget", source, nullptr, count);
}

// Fills a one-file row from stick to stick; callers change the fields in which their case differs.
// A folder that should show a file count has to set filesTotal itself, since it is 1 here.
TransferRow row(int id, const QString &name, TransferRow::State state, qint64 total, qint64 done = 0)
{
    TransferRow r;
    r.id = id;
    r.senderSide = QStringLiteral("usb");
    r.receiverSide = QStringLiteral("usb");
    r.name = u'/' + name;
    r.source = QStringLiteral("/media/usb1/") + name;
    r.target = QStringLiteral("/media/usb0/backup/") + name;
    r.fromText = QStringLiteral("usb Kingston DataTraveler");
    r.toText = QStringLiteral("usb SanDisk Cruzer/backup");
    r.state = state;
    r.bytesTotal = total;
    r.bytesDone = done;
    r.filesTotal = 1;
    return r;
}

// Binds the window to the output directory and keeps the failure count, so that one missed picture
// need not stop the rest.
class Shooter
{
public:
    Shooter(Widget &window, const QString &outDir) : m_window(window), m_out(outDir) {}

    void save(const char *name, QWidget *overlay = nullptr)
    {
        // Pending layout and paint work has to be done before the grab, or the picture could show
        // the state before the last change.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();
        QImage shot = m_window.grab().toImage();
        // grab() leaves out child widgets that are windows of their own, so an open dialog is
        // painted in by hand: first a black veil of alpha 90 out of 255, about 35 %, then the
        // dialog at its place relative to the window.
        if (overlay && overlay->isVisible()) {
            QPainter painter(&shot);
            painter.fillRect(shot.rect(), QColor(0, 0, 0, 90));
            painter.drawPixmap(m_window.mapFromGlobal(overlay->mapToGlobal(QPoint(0, 0))), overlay->grab());
        }
        const QString file = m_out.filePath(QLatin1String(name));
        // The size is tested first, so a window that is not 320 by 480 counts as a failure and
        // writes no file.
        if (shot.size() != QSize(320, 480) || !shot.save(file)) {
            std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(file));
            ++failures;
            return;
        }
        std::printf("%s\n", qPrintable(file));
    }
    // Hands the result back, so that a caller can skip the picture of something that did not
    // appear while the failure is still counted.
    bool step(bool ok, const char *what)
    {
        if (!ok) {
            std::fprintf(stderr, "screenshots: transfer page: %s did not happen\n", what);
            ++failures;
        }
        return ok;
    }

    int failures = 0;

private:
    Widget &m_window;
    QDir m_out;
};

// Searches only the direct children of the first device with exactly this text; null when there is
// no such device or child.
QTreeWidgetItem *entry(QTreeWidget *tree, const QString &device, const QString &name)
{
    const auto tops = tree->findItems(device, Qt::MatchExactly);
    for (int i = 0; !tops.isEmpty() && i < tops.first()->childCount(); ++i) {
        if (tops.first()->child(i)->text(0) == name)
            return tops.first()->child(i);
    }
    return nullptr;
}

// A null item, as entry() gives for a missing name, is no tap at all; the lack can then show only
// in a later wait.
void touch(QTreeWidget *tree, QTreeWidgetItem *item)
{
    if (!item)
        return;
    tree->scrollToItem(item);
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(item).center());
}

} // namespace

// Returns the number of failures, 0 when all went well. Without the first device scan nothing can
// be queued, so that failure alone returns early; after others the remaining scenes are still
// tried.
int shootTransferStates(Widget &window, const QString &outDir)
{
    Shooter shooter(window, outDir);
    QStackedLayout *pages = window.pages();
    auto *list = window.findChild<TransferList *>(QStringLiteral("transferList"));
    auto *status = window.findChild<QLabel *>(QStringLiteral("transferStatus"));
    window.showTransferPage();

    // Rows of every state as the list draws them (the queue holds none of them).
    QAbstractItemModel *queueRows = list->model();
    QStandardItemModel shown(0, 1);
    // Appends a row and fills it through TransferListModel::rowData, so the list paints it from
    // the roles the real model defines. The pause is an argument of its own because it is not part
    // of a row's state.
    auto show = [&shown](const TransferRow &r, bool paused) {
        shown.insertRow(shown.rowCount());
        shown.setItemData(shown.index(shown.rowCount() - 1, 0), TransferListModel::rowData(r, paused));
    };
    list->setModel(&shown);
    using S = TransferRow::State;
    // Widened to qint64 before the shift, as 4200 << 20 is 4404019200 and does not fit a 32-bit
    // int. With 1730 of 4200 MiB done the row stands at about 41 %.
    TransferRow sending = row(9001, QStringLiteral("holiday video from the summer of 2024.mp4"), S::Sending,
                              qint64(4200) << 20, qint64(1730) << 20);
    sending.speed = 18.4 * 1024 * 1024;
    TransferRow folder = row(9002, QStringLiteral("photos"), S::Sending, qint64(812) << 20, qint64(300) << 20);
    folder.folder = true;
    // 87 of 240 files is about 36 %, in keeping with the 300 of 812 MiB above, about 37 %.
    folder.filesTotal = 240;
    folder.filesDone = 87;
    folder.speed = 9.1 * 1024 * 1024;
    folder.senderSide = QStringLiteral("ftp");
    folder.fromText = QStringLiteral("ftp /pub");
    // This row and the next have all their bytes and yet are not finished, so done equal to total
    // does not mean the end of a copy.
    TransferRow writing = row(9003, QStringLiteral("backup.tar"), S::Writing, qint64(96) << 20, qint64(96) << 20);
    TransferRow verifying = row(9004, QStringLiteral("disk image.iso"), S::Verifying, qint64(700) << 20,
                                qint64(700) << 20);
    TransferRow waiting = row(9005, QStringLiteral("report.pdf"), S::Waiting, 48000);
    const QList<TransferRow> active = {sending, folder, writing, verifying, waiting};
    for (const TransferRow &r : active)
        show(r, false);
    status->setText(queueLine("대기열에 %n개", active.size()));
    shooter.save("transfers-1-active.png");
    shown.removeRows(0, shown.rowCount());

    TransferRow paused = row(9006, QStringLiteral("video.mp4"), S::Sending, qint64(4) << 20, qint64(1) << 20);
    TransferRow finished = row(9007, QStringLiteral("report.pdf"), S::Finished, 48000, 48000);
    finished.verified = true;
    TransferRow failed = row(9008, QStringLiteral("movie.mkv"), S::Failed, qint64(900) << 20);
    failed.reason = QStringLiteral("저장 공간이 부족합니다");   // as the copier keeps it
    TransferRow skipped = row(9009, QStringLiteral("my notes.txt"), S::Skipped, 6);
    TransferRow cancelled = row(9010, QStringLiteral("music"), S::Cancelled, qint64(60) << 20);
    cancelled.folder = true;
    TransferRow conflict = row(9011, QStringLiteral("todo.txt"), S::NeedsDecision, 51);
    const QList<TransferRow> ended = {finished, failed, skipped, cancelled, conflict};
    show(paused, true);
    for (const TransferRow &r : ended)
        show(r, true);
    status->setText(queueLine("대기열 일시 정지: %n개 대기 중", 2));
    shooter.save("transfers-2-ended.png");
    shown.removeRows(0, shown.rowCount());

    // The read-back check as a phase of its own: its bar, share, speed and time left.
    TransferRow checking = row(9012, QStringLiteral("disk image.iso"), S::Verifying, qint64(3200) << 20,
                               qint64(3200) << 20);
    // bytesDone is already full here, so the progress of the check lies in the verify fields
    // alone: 1440 of 3200 MiB, 45 %.
    checking.verifyTotal = checking.bytesTotal;
    checking.verifyDone = qint64(1440) << 20;
    checking.verifySpeed = 38.5 * 1024 * 1024;
    TransferRow checked = row(9013, QStringLiteral("holiday video.mp4"), S::Finished, qint64(1300) << 20,
                              qint64(1300) << 20);
    checked.verified = true;
    TransferRow next = row(9014, QStringLiteral("report.pdf"), S::Waiting, 48000);
    const QList<TransferRow> readBack = {checked, checking, next};
    for (const TransferRow &r : readBack)
        show(r, false);
    // Two, because the first of the three rows is finished.
    status->setText(queueLine("대기열에 %n개", 2));
    shooter.save("transfers-7-verifying.png");
    // Put back before the taps: the click on a row further down uses an index of queueRows, which
    // means nothing to a view showing another model.
    list->setModel(queueRows);

    // The real thing with two stand-in sticks.
    FakeBoard board;
    board.addDisk('a', FakeBoard::usbAttributes("SanDisk", "Cruzer Blade"));
    board.addDisk('b', FakeBoard::usbAttributes("Kingston", "DataTraveler"));
    const QString first = board.mountStick('a', QStringLiteral("usb0"), 7811072, 1234560);
    const QString second = board.mountStick('b', QStringLiteral("usb1"), 3900000, 2100000);
    QDir(first).mkpath(QStringLiteral("backup"));
    QDir(first).mkpath(QStringLiteral("small"));
    // Same name as the file on the other stick but 51 bytes against 6, so that copying into backup
    // meets a file already there.
    writeFile(first + QStringLiteral("/backup/my notes.txt"), QByteArray(51, 'n'));
    writeFile(second + QStringLiteral("/my notes.txt"), "newer!");
    writeFile(second + QStringLiteral("/video.mp4"), QByteArray(6 << 20, 'v'));
    writeFile(second + QStringLiteral("/gone.txt"), "gone");
    // Takes the path by value, because the probe stays with the queue after this function returns.
    // Below /small it reports 1300 KiB, 1331200 bytes, too little for the 6291456 bytes of
    // video.mp4; other paths get their real free space.
    window.queue()->setFreeSpaceProbe([first](const QString &path) -> std::optional<qint64> {
        if (path.startsWith(first + QStringLiteral("/small")))
            return qint64(1300) << 10;   // a nearly full stick
        return statvfsFreeSpace(path);
    });
    auto *receive = window.findChild<QTreeWidget *>(QStringLiteral("receiveTree"));
    auto *send = window.findChild<QTreeWidget *>(QStringLiteral("sendTree"));
    auto *download = window.findChild<QPushButton *>(QStringLiteral("downloadButton"));
    auto *pause = window.findChild<QPushButton *>(QStringLiteral("transferPauseButton"));
    const QString firstKey = QStringLiteral("SanDisk Cruzer Blade USB Device");
    const QString secondKey = QStringLiteral("Kingston DataTraveler USB Device");
    QSignalSpy scanned(&window, &Widget::usbScanFinished);
    window.showDeviceTreesPage();
    if (!shooter.step(scanned.wait(5000), "the device scan"))
        return shooter.failures;
    auto *notice = window.findChild<NoticeLine *>(QStringLiteral("queuedNotice"));
    // Touches the target folder, then the source file, then download. The items are looked up anew
    // on each call, so a rescan that rebuilds the trees leaves no stale pointers.
    auto queue = [&](const QString &into, const QString &what) {
        // The line saying what the last tap queued lies over the top of the trees; read, it
        // goes (a tap on it would open the list instead of touching the row under it).
        if (notice)
            notice->hide();
        touch(receive, entry(receive, firstKey, into));
        touch(send, entry(send, secondKey, what));
        download->click();
    };

    // A copy whose source goes while it waits fails; one that meets its namesake asks.
    pause->click();
    queue(QStringLiteral("backup"), QStringLiteral("video.mp4"));
    queue(QStringLiteral("backup"), QStringLiteral("gone.txt"));
    // A timeout is only printed here, not counted; the step after the resume asks for two rows
    // again and counts it if they are still missing.
    if (!QTest::qWaitFor([&] { return queueRows->rowCount() == 2; }, 5000))
        std::fprintf(stderr, "screenshots: the two rows were not queued\n");
    // Removed while the queue is paused: after the file could be picked in the tree, but before
    // its copy can start.
    QFile::remove(second + QStringLiteral("/gone.txt"));
    pause->click();
    // Row 1 is gone.txt, queued second; video.mp4 is row 0.
    shooter.step(QTest::qWaitFor([&] { return queueRows->rowCount() == 2
                                                  && queueRows->index(1, 0).data(TransferListModel::StateRole)
                                                          == stateWord(S::Failed); }, 10000),
                 "the failed copy");
    queue(QStringLiteral("backup"), QStringLiteral("my notes.txt"));
    auto *sheet = window.findChild<ConflictSheet *>(QStringLiteral("conflictSheet"));
    window.showTransferPage();
    if (shooter.step(QTest::qWaitFor([&] { return sheet->isVisible(); }, 5000), "the conflict sheet"))
        shooter.save("transfers-3-conflict.png", sheet);
    // Closed whether or not the picture was taken, so that an open sheet does not stay in the way
    // of the next taps.
    sheet->reject();

    pages->setCurrentIndex(Widget::TransferPage);
    // Row 1 is the failed gone.txt, so the details drawn are those of a failure.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, list->visualRect(queueRows->index(1, 0)).center());
    shooter.save("transfers-4-details.png");
    window.findChild<QPushButton *>(QStringLiteral("transferDetailsClose"))->click();

    window.showDeviceTreesPage();
    shooter.step(scanned.wait(5000), "the second scan");
    // Needs the free-space probe set above; with the stick's real free space the copy might be
    // accepted and no message would appear.
    queue(QStringLiteral("small"), QStringLiteral("video.mp4"));
    auto *message = window.findChild<TouchMessage *>(QStringLiteral("touchMessage"));
    if (shooter.step(QTest::qWaitFor([&] { return message->isVisible(); }, 5000), "the free-space refusal"))
        shooter.save("transfers-5-no-space.png", message);
    message->accept();

    // Paused again so that the next copy stays in the queue and there is unfinished work when the
    // shutdown button is pressed.
    pause->click();
    // Compared with the count before, so the check does not depend on how many rows the earlier
    // scenes left.
    const int before = list->model()->rowCount();
    queue(QStringLiteral("backup"), QStringLiteral("video.mp4"));
    shooter.step(QTest::qWaitFor([&] { return list->model()->rowCount() == before + 1; }, 5000), "the held copy");
    window.showTransferPage();
    auto *question = window.findChild<TouchQuestion *>(QStringLiteral("touchQuestion"));
    window.findChild<QPushButton *>(QStringLiteral("shutdownButton"))->click();
    if (shooter.step(QTest::qWaitFor([&] { return question->isVisible(); }, 5000), "the shutdown question"))
        shooter.save("transfers-6-shutdown.png", question);
    // Turns the shutdown down, so the run can go on.
    question->reject();
    // Stopped before the pause is lifted, since the other way round the held copy could start.
    window.queue()->stopAll();
    pause->click();
    // Waits for the queue to go idle because the board, a local object, is destroyed on return and
    // a copy should not still be using its sticks. A timeout is printed but does not change the
    // result.
    if (!QTest::qWaitFor([&] { return !window.queue()->hasActive(); }, 5000))
        std::fprintf(stderr, "screenshots: the queue did not stop\n");
    return shooter.failures;
}
