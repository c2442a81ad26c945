// The window's own pages and rows, navigation, style sheet and pictures.
#include "devicewatch.h"
#include "mainwidget.h"
#include "tmpfsmount.h"
#include "modalboxcloser.h"
#include "startup.h"
#include "copyworker.h"
#include "touchdialogs.h"
#include "transferlist.h"
#include "transferlistmodel.h"
#include "transferqueue.h"
#include "windowfixture.h"

#include <QApplication>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QListWidget>
#include <QResource>
#include <QStackedLayout>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

// Tests the main window as a user meets it: its pages and button rows, navigation, device scans, a
// real copy, the shutdown question, and the style sheet and pictures. The application is set up
// once, then tests that need a window build a fresh one from a temporary plug-in directory, with
// all test plug-ins, all but one, or none. They reach widgets by object name, so renaming a widget
// breaks them. Work that runs off the GUI thread is awaited through signals or retried checks.
// Tests that change the working directory or the environment restore it through a scope guard.
class tst_MainWidget : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void placeholdersGoWithAWatchedScan();

    void startsOnHomePageAndMainRow_data();
    void startsOnHomePageAndMainRow();
    void hostPagesAndRows();
    void navigation_data();
    void navigation();
    void settingsPagesKeepButtonsInPlace_data();
    void settingsPagesKeepButtonsInPlace();
    void deviceTreesPage();
    void deviceScanAddsRemoteItemsOnlyWithFtpPlugin_data();
    void deviceScanAddsRemoteItemsOnlyWithFtpPlugin();
    void copyWorkerIsConnected();
    void pauseButtonAlternatesIcons();
    void shutdownAsksWhileFtpClientsAreConnected();

    void styleSheetResource();
    void readingStyleSheet_data();
    void readingStyleSheet();
    void styleSheetInEffect();
    void picturesFromTheWorkingDirectory_data();
    void picturesFromTheWorkingDirectory();

private:
    // A window loading the test plug-ins (all but missing), or none at all.
    std::unique_ptr<Widget> makeWindow(bool withPlugins, const QString &missing = QString());

    // Kept as a member so that the directory stays after makeWindow() returns. The next call
    // replaces it, so the earlier window must be gone by then.
    std::unique_ptr<PluginDir> m_plugins;
};

void tst_MainWidget::initTestCase()
{
    setUpApplication(*qApp);
}

// The directory object is made in either case and stays without plug-ins when withPlugins is
// false. The missing argument names one library file to leave out; an empty name leaves out none.
// A failed copy ends the whole run, since the tests after it would only report misleading errors.
std::unique_ptr<Widget> tst_MainWidget::makeWindow(bool withPlugins, const QString &missing)
{
    m_plugins = std::make_unique<PluginDir>();
    if (withPlugins && !m_plugins->addAllBut(missing))
        qFatal("cannot copy the test plug-ins");
    // Must exist before the Widget is constructed and until that is done, because a modal box
    // opened by the constructor would otherwise wait for a click that never comes.
    ModalBoxCloser closer;
    return std::make_unique<Widget>(m_plugins->path());
}

// Both cases expect the same start, so loading plug-ins must change neither the first page nor the
// first button row.
void tst_MainWidget::startsOnHomePageAndMainRow_data()
{
    QTest::addColumn<bool>("withPlugins");
    QTest::newRow("no plug-ins") << false;
    QTest::newRow("all four plug-ins") << true;
}

void tst_MainWidget::startsOnHomePageAndMainRow()
{
    QFETCH(bool, withPlugins);
    auto window = makeWindow(withPlugins);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    QCOMPARE(window->pages()->currentIndex(), int(Widget::HomePage));
    QCOMPARE(window->buttonRows()->currentIndex(), int(Widget::MainRow));
    QVERIFY(window->pages()->currentWidget()->isVisible());
    QVERIFY(window->findChild<QWidget *>(QStringLiteral("mainRow"))->isVisible());
    QCOMPARE(window->size(), QSize(320, 480));
    // The flags hold the window type and other hints as well, so only the frameless bit is cut out
    // and compared.
    QCOMPARE(window->windowFlags() & Qt::FramelessWindowHint, Qt::FramelessWindowHint);
    QVERIFY(!window->parent());
}

void tst_MainWidget::hostPagesAndRows()
{
    auto window = makeWindow(false);
    const QStringList pages = {"homePage", "deviceSettingsPage", "networkSettingsPage",
                               "deviceTreesPage", "transferPage", "usbDevicesPage"};
    // Checked before the loop, so that each index used there has a page behind it. The order
    // matters too, since the navigation test names pages by number.
    QCOMPARE(window->pages()->count(), pages.size());
    for (int i = 0; i < pages.size(); ++i)
        QCOMPARE(window->pages()->widget(i)->objectName(), pages[i]);
    QCOMPARE(window->buttonRows()->count(), 2);
    QCOMPARE(window->buttonRows()->widget(0)->objectName(), QStringLiteral("mainRow"));
    QCOMPARE(window->buttonRows()->widget(1)->objectName(), QStringLiteral("usbRow"));
    // Without plug-ins the last index is the count less one: 6 pages give 5, and 2 rows give 1.
    QCOMPARE(window->lastPage(), 5);
    QCOMPARE(window->lastButtonRow(), 1);

    // Every row button is flat, never takes the focus, and shows its texts.
    const QList<QPair<QString, QString>> buttons = {
        {"homeButton", ""}, {"deviceSettingsButton", ""}, {"networkSettingsButton", ""},
        {"deviceTreesButton", ""}, {"transfersButton", ""}, {"shutdownButton", ""},
        {"usbMainButton", "Main"}, {"removeDeviceButton", "장치제거"}, {"usbCancelButton", "취소"}};
    // The six buttons of the main row carry no button text, hence the empty strings; those of the
    // USB row do.
    for (const auto &[name, text] : buttons) {
        auto *button = window->findChild<QPushButton *>(name);
        QVERIFY2(button, qPrintable(name));
        QVERIFY(button->isFlat());
        QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        QCOMPARE(button->text(), text);
    }
    const QList<QPair<QString, QString>> titles = {{"deviceSettingsTitle", "장치 설정"},
                                                   {"networkSettingsTitle", "Network Connect Setting"},
                                                   {"usbDevicesTitle", "연결되어 있는 USB"}};
    for (const auto &[name, text] : titles) {
        auto *title = window->findChild<QLabel *>(name);
        QVERIFY2(title, qPrintable(name));
        QCOMPARE(title->text(), text);
        QCOMPARE(title->frameShape(), QFrame::Box);
        QCOMPARE(title->frameShadow(), QFrame::Sunken);
        QCOMPARE(title->lineWidth(), 1);
        // The mask drops the vertical part of the alignment, so only the horizontal centring is
        // tested.
        QCOMPARE(title->alignment() & Qt::AlignHorizontal_Mask, Qt::AlignHCenter);
    }
    for (const char *page : {"deviceSettingsPage", "networkSettingsPage", "deviceTreesPage",
                             "transferPage", "usbDevicesPage"})
        QCOMPARE(window->findChild<QWidget *>(page)->font().family(), QStringLiteral("unifont"));
    QCOMPARE(window->findChild<QLabel *>("deviceInfoLabel")->text(), QString());
}

// Page and row numbers are stack positions: pages run from 0 for the home page to 5 for the USB
// devices, and rows are 0 for the main row and 1 for the USB row.
void tst_MainWidget::navigation_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("row");
    QTest::newRow("main row 1: home") << "homeButton" << 0 << 0;
    QTest::newRow("main row 2: device settings") << "deviceSettingsButton" << 1 << 0;
    QTest::newRow("main row 3: network settings") << "networkSettingsButton" << 2 << 0;
    QTest::newRow("main row 4: device trees") << "deviceTreesButton" << 3 << 0;
    QTest::newRow("main row 5: transfers") << "transfersButton" << 4 << 0;
    QTest::newRow("USB Setting: USB devices") << "usbSettingButton" << 5 << 1;
    QTest::newRow("USB row Main: home") << "usbMainButton" << 0 << 0;
    QTest::newRow("USB row 취소: device settings, not home") << "usbCancelButton" << 1 << 0;
}

void tst_MainWidget::navigation()
{
    QFETCH(QString, button);
    QFETCH(int, page);
    QFETCH(int, row);
    // The plug-ins are needed for the starting point below. The window's own pages end at index 5
    // and its rows at 1, and QStackedLayout ignores an index that has no widget. Without plug-ins
    // the home cases would begin where they should end and prove nothing.
    auto window = makeWindow(true);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    // Start somewhere else: a plug-in page with its row.
    window->pages()->setCurrentIndex(9);
    window->buttonRows()->setCurrentIndex(5);
    auto *target = window->findChild<QPushButton *>(button);
    QVERIFY(target);
    // click() works on a button that is not visible, so buttons on other pages or rows can be
    // pressed from here.
    target->click();
    QCOMPARE(window->pages()->currentIndex(), page);
    QCOMPARE(window->buttonRows()->currentIndex(), row);
}

// Each case gives the plug-in file to leave out, the slot that shows the page, and the name of the
// layout holding its buttons. The two cases with a missing plug-in check that the remaining
// buttons hold their places as well.
void tst_MainWidget::settingsPagesKeepButtonsInPlace_data()
{
    QTest::addColumn<QString>("missing");
    QTest::addColumn<QString>("slot");
    QTest::addColumn<QString>("column");
    QTest::newRow("device settings, all plug-ins")
        << QString() << "showDeviceSettingsPage" << "deviceSettingsColumn";
    QTest::newRow("device settings, gap after a missing FTP plug-in")
        << "libFtpBridgePlugin.so" << "showDeviceSettingsPage" << "deviceSettingsColumn";
    QTest::newRow("network settings, all plug-ins")
        << QString() << "showNetworkSettingsPage" << "networkSettingsColumn";
    QTest::newRow("network settings, Bluetooth plug-in missing")
        << "libBluetoothSetupPlugin.so" << "showNetworkSettingsPage" << "networkSettingsColumn";
}

void tst_MainWidget::settingsPagesKeepButtonsInPlace()
{
    QFETCH(QString, missing);
    QFETCH(QString, slot);
    QFETCH(QString, column);
    auto window = makeWindow(true, missing);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto *layout = window->findChild<QVBoxLayout *>(column);
    QVERIFY(layout);

    // Activating the layout applies pending changes at once, so the geometries are never those
    // from before the visit. Spacers have no widget, and the cast turns a null pointer or a label
    // into null, so only push buttons are collected.
    auto buttonGeometries = [layout] {
        layout->activate();
        QList<QRect> geometries;
        for (int i = 0; i < layout->count(); ++i)
            if (auto *button = qobject_cast<QPushButton *>(layout->itemAt(i)->widget()))
                geometries << button->geometry();
        return geometries;
    };

    // The slot is called by name, and invokeMethod() returns false if no such method can be
    // invoked. Renaming the slot thus shows up here and not at compile time.
    QVERIFY(QMetaObject::invokeMethod(window.get(), qPrintable(slot)));
    const QList<QRect> first = buttonGeometries();
    QVERIFY(!first.isEmpty());
    // The stretch pushes the buttons up: each stands 100 pixels tall, the first at the top.
    for (const QRect &geometry : first)
        QCOMPARE(geometry.height(), 100);
    QVERIFY(first.first().top() < 100);

    // Visits the page three more times: a stretch or gap added anew on each visit would shift the
    // buttons against the first geometry.
    for (int visit = 0; visit < 3; ++visit) {
        QVERIFY(QMetaObject::invokeMethod(window.get(), qPrintable(slot)));
        QCOMPARE(buttonGeometries(), first);
    }
}

void tst_MainWidget::deviceTreesPage()
{
    auto window = makeWindow(false);
    auto *receiveTree = window->findChild<QTreeWidget *>("receiveTree");
    auto *sendTree = window->findChild<QTreeWidget *>("sendTree");
    QVERIFY(receiveTree && sendTree);
    for (QTreeWidget *tree : {receiveTree, sendTree}) {
        QCOMPARE(tree->columnCount(), 1);
        QCOMPARE(tree->topLevelItemCount(), 1);
        // The tree shows one column, yet its items carry a second text that marks them as
        // directories. An item can hold data for columns the tree does not display.
        QCOMPARE(tree->topLevelItem(0)->text(1), QStringLiteral("Dir"));
    }
    // The headers say which tree receives and which sends.
    QVERIFY(receiveTree->headerItem()->text(0).contains(QStringLiteral("받는 곳")));
    QVERIFY(sendTree->headerItem()->text(0).contains(QStringLiteral("보내는 곳")));
    QCOMPARE(receiveTree->topLevelItem(0)->text(0), QStringLiteral("USB_Quor"));
    QCOMPARE(sendTree->topLevelItem(0)->text(0), QStringLiteral("USB_Tarn"));

    auto *download = window->findChild<QPushButton *>("downloadButton");
    QCOMPARE(download->text(), QStringLiteral("다운로드"));
    QVERIFY(download->isFlat());

    // As shown: the upper tree, below it the download button with the way it sends
    // beside it, below that the lower tree; the trees take the page's width.
    window->pages()->setCurrentIndex(3);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    QWidget *page = window->findChild<QWidget *>("deviceTreesPage");
    QVERIFY(page->isVisible() && download->isVisible());
    const QRect upper = receiveTree->geometry();
    const QRect lower = sendTree->geometry();
    // geometry() is relative to the direct parent. The button may sit deeper than the trees, so
    // its corner is mapped to the page before the two are compared.
    const QRect button(download->mapTo(page, QPoint(0, 0)), download->size());
    // QRect::bottom() is the last pixel row inside the rectangle, so a strict comparison also
    // accepts widgets that touch without overlapping.
    QVERIFY2(upper.bottom() < button.top() && button.bottom() < lower.top(),
             qPrintable(QStringLiteral("trees %1-%2 and %3-%4, button %5-%6")
                            .arg(upper.top()).arg(upper.bottom()).arg(lower.top()).arg(lower.bottom())
                            .arg(button.top()).arg(button.bottom())));
    auto *route = window->findChild<QLabel *>("transferRoute");
    QVERIFY(route && route->isVisible());
    const QRect beside(route->mapTo(page, QPoint(0, 0)), route->size());
    QVERIFY(beside.left() > button.right() && beside.right() < page->width());
    // The two vertical ranges must overlap; together with the check above it this means beside the
    // button, not above or below it. The heights need not be equal.
    QVERIFY(beside.top() < button.bottom() && button.top() < beside.bottom());
    for (const QRect &tree : {upper, lower})
        QCOMPARE(tree.width(), page->width());

    // The transfer list shows the window's queue through its list model.
    auto *transfers = window->findChild<TransferList *>("transferList");
    QVERIFY(transfers);
    QVERIFY(qobject_cast<TransferListModel *>(transfers->model()));
    QCOMPARE(transfers->model()->rowCount(), 0);
}

void tst_MainWidget::deviceScanAddsRemoteItemsOnlyWithFtpPlugin_data()
{
    QTest::addColumn<QString>("missing");
    QTest::addColumn<int>("remoteItems");
    QTest::newRow("FTP connection plug-in loaded") << QString() << 1;
    QTest::newRow("FTP connection plug-in missing") << "libFtpBridgePlugin.so" << 0;
}

void tst_MainWidget::deviceScanAddsRemoteItemsOnlyWithFtpPlugin()
{
    QFETCH(QString, missing);
    QFETCH(int, remoteItems);
    auto window = makeWindow(true, missing);
    // Created before the click, so that the end of the scan cannot slip by unseen.
    QSignalSpy scanned(window.get(), &Widget::usbScanFinished);
    window->findChild<QPushButton *>("deviceTreesButton")->click();
    QVERIFY(scanned.wait());   // the scan runs off the GUI thread
    for (const char *name : {"receiveTree", "sendTree"}) {
        auto *tree = window->findChild<QTreeWidget *>(name);
        // The placeholders are gone; only the plug-in's remote items are left.
        QCOMPARE(tree->topLevelItemCount(), remoteItems);
        if (remoteItems)
            QCOMPARE(tree->topLevelItem(0)->text(0), RemoteItem::rootText());
    }
    // A second scan does not pile remote items up.
    window->findChild<QPushButton *>("usbSettingButton")->click();
    // wait() returns only for a new emission, so the one from the first scan does not satisfy it.
    QVERIFY(scanned.wait());
    QCOMPARE(window->findChild<QTreeWidget *>("receiveTree")->topLevelItemCount(), remoteItems);
}

void tst_MainWidget::copyWorkerIsConnected()
{
    auto window = makeWindow(false);
    CopyWorker *worker = window->worker();
    QVERIFY(worker);
    QVERIFY(!worker->parent());
    QVERIFY(!worker->isRunning());
    QVERIFY(!worker->hasWork());
    // An idle worker reports -1 as its transfer, so 0 remains usable as a number in the reports
    // sent below.
    QCOMPARE(worker->progress().transfer, -1);

    // A report for a transfer the queue does not know adds no row.
    emit worker->finished(0, JobOutcome::done());
    emit worker->finished(0, JobOutcome::failed(JobOutcome::Error::Failed, QStringLiteral("read error")));
    auto *list = window->findChild<TransferList *>(QStringLiteral("transferList"));
    QVERIFY(list);
    QCOMPARE(list->model()->rowCount(), 0);
    // Created after the two made-up reports, so that it counts only the end of the real copy.
    QSignalSpy ends(worker, &CopyWorker::finished);

    // A real copy, queued the way the download button queues one: the worker's reports
    // reach the window's queue, which turns the row to "Finished".
    QTemporaryDir from;
    QTemporaryDir to;
    QVERIFY(from.isValid() && to.isValid());
    // Declared after the directory it is mounted on. Locals are destroyed in reverse order, so the
    // mount object goes before the directory does.
    TmpfsMount stick(to.path(), 4 << 20);   // the receiving stick is a file system of its own
    QVERIFY2(stick.mounted(), qPrintable(stick.error()));
    // 65539 bytes: the odd 3 at the end keep the size from being a multiple of 1024, so a copy in
    // such blocks has to handle a short last one.
    const QByteArray content(64 * 1024 + 3, 'x');
    {
        // The inner scope closes the file, and with that flushes it, before the copy is queued.
        // Otherwise the worker could read a file that is still incomplete.
        QFile source(from.filePath(QStringLiteral("a.txt")));
        QVERIFY(source.open(QIODevice::WriteOnly));
        QCOMPARE(source.write(content), content.size());
    }
    TransferRequest request;
    request.source = from.filePath(QStringLiteral("a.txt"));
    request.targetDir = to.path();
    request.name = QStringLiteral("/a.txt");
    // The file goes to the top of the receiving stick, so the target directory and the root are
    // the same path here.
    request.receivingRoot = to.path();
    window->queue()->add(request);
    QTRY_COMPARE_WITH_TIMEOUT(list->model()->rowCount(), 1, 30000);
    // With no rows this gives -1 instead of reading past the end.
    const int id = window->queue()->rowIds().value(0, -1);
    // The pointer is tested on each try before the state is read, so a row that cannot be found
    // counts as not finished yet.
    QTRY_VERIFY_WITH_TIMEOUT(window->queue()->row(id)
                                     && window->queue()->row(id)->state == TransferRow::State::Finished,
                             30000);
    QFile target(to.filePath(QStringLiteral("a.txt")));
    QVERIFY(target.open(QIODevice::ReadOnly));
    QCOMPARE(target.readAll(), content);
    QCOMPARE(ends.size(), 1);
    // The outcome is the second argument of the signal; the first is the number of the transfer.
    QVERIFY(ends.at(0).at(1).value<JobOutcome>().ok());
}

void tst_MainWidget::pauseButtonAlternatesIcons()
{
    const QString runDir = QStringLiteral(FILEHUB_RUN_DIR);
    const QString previous = QDir::currentPath();
    // The picture paths are relative, so the working directory must be set before the window is
    // built and before the two icons below are loaded.
    QVERIFY(QDir::setCurrent(runDir));
    // Runs on every way out. A failed check returns from the middle of the test, and the tests
    // after it would otherwise start in the wrong directory.
    auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });
    auto window = makeWindow(false);
    auto *pause = window->findChild<QPushButton *>("transferPauseButton");
    const QImage pauseIcon = QIcon("./image/98.png").pixmap(16).toImage();
    const QImage playIcon = QIcon("./image/93.png").pixmap(16).toImage();
    // Also fails when neither picture could be loaded, because two null images are equal. Without
    // it the loop could pass while comparing nothing with nothing.
    QVERIFY(pauseIcon != playIcon);
    // The icon is checked before each click: presses 0 and 2 see the pause icon, 1 and 3 the play
    // icon. Four rounds show that it alternates and does not change just once.
    for (int press = 0; press < 4; ++press) {
        QCOMPARE(pause->icon().pixmap(16).toImage(), press % 2 ? playIcon : pauseIcon);
        pause->click();
    }
}

void tst_MainWidget::styleSheetResource()
{
    QResource resource(QStringLiteral(":/qss/candy.qss"));
    QVERIFY(resource.isValid());
    QCOMPARE(resource.compressionAlgorithm(), QResource::NoCompression);

    // The whole resource is the application's style sheet: nothing cut off or added.
    const QString sheet = qApp->styleSheet();
    QCOMPARE(sheet, readStyleSheet());
    // Reading stops at the first NUL, as the reading test shows, so a NUL in the resource would
    // silently cut the sheet short.
    QVERIFY(!resource.uncompressedData().contains('\0'));
    QCOMPARE(sheet, QString::fromLatin1(resource.uncompressedData()));
    QVERIFY(!sheet.contains(QStringLiteral("beige")));
    // With all white space removed, the rules can be compared whatever their line breaks and
    // indentation. The expected texts are therefore written without blanks too, as in
    // "font:bold10pt".
    const QString compact = QString(sheet).remove(QRegularExpression(QStringLiteral("\\s")));
    // The leading dot is part of the rule: it limits the colour to plain QWidget objects and
    // leaves out subclasses such as item views.
    QVERIFY(compact.contains(QStringLiteral(".QWidget{background-color:rgb(214,232,248);}")));
    QVERIFY(compact.contains(QStringLiteral(
        "QWidget#buttonWidget>QPushButton{font:bold10pt;border-width:10px;padding:-10px0px;"
        "min-height:30px;min-width:30px;}")));
    QVERIFY(compact.contains(QStringLiteral(
        "QPushButton{background-color:rgb(174,216,238);min-height:48px;min-width:48px;}")));
    QCOMPARE(QApplication::font().family(), QStringLiteral("unifont"));
    QVERIFY(!QApplication::font().italic());
}

void tst_MainWidget::readingStyleSheet_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("readable");
    QTest::addColumn<QString>("sheet");
    QTest::newRow("plain") << QByteArray("QLabel { color: red; }") << true
                           << "QLabel { color: red; }";
    // The length is given because the constructor would otherwise stop at the NUL itself: 9 bytes
    // before it, the NUL, and 14 bytes after it make 24.
    QTest::newRow("stops at the first NUL") << QByteArray("QLabel {}\0QPushButton {}", 24) << true
                                            << "QLabel {}";
    // The single byte e9 is a letter in Latin-1 but no valid UTF-8 in this place, so decoding as
    // UTF-8 would give a different text.
    QTest::newRow("8-bit bytes as Latin-1") << QByteArray("/* \xe9 */") << true
                                            << QString::fromLatin1("/* \xe9 */");
    // The test never creates a file for this case; a path that cannot be opened has to give an
    // empty sheet.
    QTest::newRow("unreadable") << QByteArray() << false << QString();
}

void tst_MainWidget::readingStyleSheet()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, readable);
    QFETCH(QString, sheet);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sheet.qss"));
    if (readable) {
        // The file object ends with this block, which writes the buffered content to disk before
        // readStyleSheet() opens the path.
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(content);
    }
    QCOMPARE(readStyleSheet(path), sheet);
}

void tst_MainWidget::styleSheetInEffect()
{
    auto window = makeWindow(false);
    // Brings up the page with the trees, so the view grabbed below has been shown. The settings
    // page stays hidden, but grab() also renders a hidden widget.
    window->findChild<QPushButton *>("deviceTreesButton")->click();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));

    const QColor pageColour(214, 232, 248);
    // A plain page widget: its margin shows rule 1's colour.
    const QImage page = window->findChild<QWidget *>("deviceSettingsPage")->grab().toImage();
    QCOMPARE(page.pixelColor(2, 2), pageColour);
    // An item view keeps its own background.
    auto *tree = window->findChild<QTreeWidget *>("receiveTree");
    const QImage view = tree->viewport()->grab().toImage();
    // Two pixels in from the bottom right corner, well away from the single row at the top, so the
    // colour is that of the empty background.
    const QColor viewColour = view.pixelColor(view.width() - 2, view.height() - 2);
    QVERIFY2(viewColour != pageColour, qPrintable(viewColour.name()));
    QCOMPARE(viewColour, tree->palette().color(QPalette::Base));
    // Every push button: rule 3's light blue and at least 25 by 25 pixels.
    for (const char *name : {"usbSettingButton", "homeButton", "usbCancelButton"}) {
        auto *button = window->findChild<QPushButton *>(name);
        // Reads the colour from the palette instead of a pixel, so neither the border nor an icon
        // can disturb the comparison.
        QCOMPARE(button->palette().color(QPalette::Button), QColor(174, 216, 238));
        QVERIFY(button->minimumSizeHint().height() >= 25);
        QVERIFY(button->minimumSizeHint().width() >= 25);
    }
}

void tst_MainWidget::picturesFromTheWorkingDirectory_data()
{
    QTest::addColumn<bool>("inRunDirectory");
    QTest::newRow("run directory") << true;
    QTest::newRow("directory without pictures") << false;
}

void tst_MainWidget::picturesFromTheWorkingDirectory()
{
    QFETCH(bool, inRunDirectory);
    QTemporaryDir empty;
    const QString previous = QDir::currentPath();
    // Changed before the window is built, since the pictures are looked up relative to the working
    // directory.
    QVERIFY(QDir::setCurrent(inRunDirectory ? QStringLiteral(FILEHUB_RUN_DIR) : empty.path()));
    auto restore = qScopeGuard([&] { QDir::setCurrent(previous); });

    auto window = makeWindow(false);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto *picture = window->findChild<QLabel *>("homePicture");
    // In a directory without pictures the window must still come up, with an empty picture instead
    // of an error.
    QCOMPARE(picture->pixmap().isNull(), !inRunDirectory);
    if (inRunDirectory) {
        // The 324 by 484 picture, scaled to the screen's width.
        QCOMPARE(picture->pixmap().size(), QSize(320, 478));
        QCOMPARE(picture->geometry(), QRect(0, 0, 320, 478));
    }
    for (const char *name : {"homeButton", "deviceSettingsButton", "networkSettingsButton",
                             "deviceTreesButton", "transfersButton", "shutdownButton",
                             "usbMainButton", "removeDeviceButton", "usbCancelButton",
                             "downloadButton"})
        QCOMPARE(window->findChild<QPushButton *>(name)->icon().pixmap(16).isNull(), !inRunDirectory);
}

// The macro needs only the class declaration, so test bodies may follow it; Qt Test finds them
// through the slots declared in the class.
QTEST_MAIN(tst_MainWidget)
void tst_MainWidget::shutdownAsksWhileFtpClientsAreConnected()
{
    // Set before the window loads its plug-ins, and the number returns in the question's text
    // below. The guard removes it again, also after a failed check, so windows of later tests do
    // not see it.
    qputenv("TEST_FTP_SERVER_CLIENTS", "2");
    auto unset = qScopeGuard([] { qunsetenv("TEST_FTP_SERVER_CLIENTS"); });
    auto window = makeWindow(true);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    auto *question = window->findChild<TouchQuestion *>("touchQuestion");
    // The question exists from the start as a hidden child of the window, so it can be found
    // before the button is pressed.
    QVERIFY(question && !question->isVisible());
    window->findChild<QPushButton *>("shutdownButton")->click();
    QTRY_VERIFY(question->isVisible());
    const QString text = question->findChild<QLabel *>("touchDialogText")->text();
    QVERIFY2(text.contains(QStringLiteral("FTP 클라이언트 2개가 접속해 있습니다.")), qPrintable(text));
    // Nothing is queued in this window, so the question may give the connected clients as its
    // reason but no transfers.
    QVERIFY(!text.contains(QStringLiteral("transfer")));
    QTest::mouseClick(question->findChild<QPushButton *>("touchQuestionNo"), Qt::LeftButton);
    QVERIFY(!question->isVisible());
    // Answering no closes only the question; the window must stay open.
    QVERIFY(window->isVisible());
}

// The trees' start-up rows go with the first scan, also one the device watch starts;
// a scan from a page afterwards does not free them again.
void tst_MainWidget::placeholdersGoWithAWatchedScan()
{
    auto window = makeWindow(false);
    auto *receive = window->findChild<QTreeWidget *>(QStringLiteral("receiveTree"));
    QVERIFY(receive);
    QVERIFY(!receive->findItems(QStringLiteral("USB_Quor"), Qt::MatchExactly).isEmpty());
    QSignalSpy scanned(window.get(), &Widget::usbScanFinished);
    // Stands in for a stick being plugged in: the signal alone has to start a scan, with no button
    // pressed.
    emit window->deviceWatcher()->changed();
    QVERIFY(scanned.wait(10000));
    QVERIFY(receive->findItems(QStringLiteral("USB_Quor"), Qt::MatchExactly).isEmpty());
    // The second scan meets trees whose start-up rows are already gone. Reaching its end shows
    // that it copes with that.
    window->scanDevices();
    QVERIFY(scanned.wait(10000));
}

#include "tst_mainwidget.moc"
