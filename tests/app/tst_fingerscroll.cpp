// A finger on the touch screen: dragging a scroll area scrolls it without touching
// what lies under the finger, a tap still reaches the row or button it lands on.
#include "devicewatch.h"
#include "mainwidget.h"
#include "modalboxcloser.h"
#include "startup.h"
#include "windowfixture.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QListWidget>
#include <QPushButton>
#include <QScrollBar>
#include <QScroller>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QTest>
#include <QTextEdit>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

namespace {

// Tests finger scrolling, first on small windows built for one scroll area, then on the program's
// own window. The initialisation slot runs the program's start-up once, and the tests depend on
// the scrollers it installs. A test builds its area, shows it, sends mouse events that stand in
// for the finger, and compares scroll bar, selection and signals with their state before. Drags go
// through one helper that returns only when the scrolling has come to rest, so the checks after it
// read settled values. The window tests fetch their window from a factory method that also keeps
// its plug-in directory alive.
enum class Kind { Tree, List, Text };

// A 320x480 window holding one long scroll area, as the pages show them.
struct Screen
{
    // Owns everything in the screen: the area becomes a child of the window through the layout, so
    // both raw pointers below end with it.
    std::unique_ptr<QWidget> window = std::make_unique<QWidget>();
    QAbstractScrollArea *area = nullptr;
    QAbstractItemView *view = nullptr;   // null for the text

    explicit Screen(Kind kind)
    {
        window->resize(320, 480);
        auto *layout = new QVBoxLayout(window.get());
        // The chained assignment fills both pointers for the item views. QTextEdit is no item
        // view, so view stays null there and tests must check it before use.
        if (kind == Kind::Tree)
            area = view = new QTreeWidget;
        else if (kind == Kind::List)
            area = view = new QListWidget;
        else
            area = new QTextEdit;
        layout->addWidget(area);
        // Rows come after the style sheet is in effect, as the pages' rows come after start-up.
        window->ensurePolished();
        if (auto *tree = qobject_cast<QTreeWidget *>(area)) {
            tree->setHeaderHidden(true);
            // 60 folders with one file each give 120 rows once expanded, so even rows 5 pixels
            // tall (600 pixels) would overflow the 480 pixel window and leave something to scroll.
            for (int i = 0; i < 60; ++i) {
                auto *folder = new QTreeWidgetItem(tree, {QStringLiteral("folder %1").arg(i)});
                new QTreeWidgetItem(folder, {QStringLiteral("file %1").arg(i)});
            }
            tree->expandAll();
        } else if (auto *list = qobject_cast<QListWidget *>(area)) {
            for (int i = 0; i < 100; ++i)
                list->addItem(QStringLiteral("device %1").arg(i));
        } else if (auto *text = qobject_cast<QTextEdit *>(area)) {
            // Read-only text can still be selected with the mouse, so a drag that reached the text
            // would leave a selection behind.
            text->setReadOnly(true);
            for (int i = 0; i < 200; ++i)
                text->append(QStringLiteral("log line %1").arg(i));
        }
    }

    // Sizes and row positions are settled only once the window is shown, so tests call this before
    // they compute any point to touch.
    bool show()
    {
        window->show();
        return QTest::qWaitForWindowExposed(window.get());
    }
    // Item views and text edits take their mouse input on the viewport, and the scroller is
    // attached there too, not to the area itself.
    QWidget *viewport() const { return area->viewport(); }
};

// Presses target at from, moves the finger up by distance in steps, waits until the
// area's content follows, then lifts the finger and waits until the scrolling of the
// area has come to rest.
bool dragUp(QWidget *target, QPoint from, int distance, QAbstractScrollArea *area)
{
    // QScroller::scroller() creates a scroller where there is none, so its result could not tell
    // whether start-up had installed one. Asking first makes a missing scroller a failure.
    if (!QScroller::hasScroller(area->viewport()))
        return false;
    QScroller *scroller = QScroller::scroller(area->viewport());
    QScrollBar *bar = area->verticalScrollBar();
    const int before = bar->value();
    QTest::mousePress(target, Qt::LeftButton, {}, from);
    const int steps = 10;
    // Multiplying before dividing keeps the last step exact: a distance of 215 gives 21, 43, 64
    // and so on up to 215, the point where the release follows. Points may lie above the target's
    // top edge; they then have a negative y in its coordinates.
    for (int step = 1; step <= steps; ++step)
        QTest::mouseMove(target, from - QPoint(0, distance * step / steps));
    // The finger is still down here, so this proves that the content follows the drag itself and
    // not just the momentum after it. The bar needs room below its starting value, otherwise the
    // wait runs out after 5 seconds.
    const bool followed = QTest::qWaitFor([&] { return bar->value() > before; }, 5000);
    // The release is sent even when nothing followed, so that no button stays pressed for the code
    // that runs next.
    QTest::mouseRelease(target, Qt::LeftButton, {}, from - QPoint(0, distance));
    // The content may glide on after the release. Returning earlier would let the caller read a
    // moving value, or let its next tap land in a scroll still running.
    const bool rested = QTest::qWaitFor([&] { return scroller->state() == QScroller::Inactive; },
                                        10000);
    return followed && rested;
}

} // namespace

// The macro specialises a Qt template, so it has to stand outside any namespace and after Kind is
// declared.
Q_DECLARE_METATYPE(Kind)

class tst_FingerScroll : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void dragScrollsWithoutTouchingRows_data();
    void dragScrollsWithoutTouchingRows();
    void tapSelectsRow_data();
    void tapSelectsRow();
    void heldTapSelectsRow();
    void buttonInListTakesTapsNotDrags();
    void headersAndComboBoxChoicesAreLeftAlone();
    void everyScrollAreaOfTheWindowScrollsByFinger();
    void windowViewsScrollByFinger_data();
    void windowViewsScrollByFinger();

private:
    std::unique_ptr<Widget> makeWindow();

    // Replaced by each call of makeWindow(), so a window from an earlier call must be gone by
    // then. The tests hold their window in a local variable, which ends with the test.
    std::unique_ptr<PluginDir> m_plugins;
};

void tst_FingerScroll::initTestCase()
{
    // The program's own start-up: this is what gives every scroll area finger scrolling.
    setUpApplication(*qApp);
}

void tst_FingerScroll::dragScrollsWithoutTouchingRows_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::newRow("tree") << Kind::Tree;
    QTest::newRow("list") << Kind::List;
    QTest::newRow("text") << Kind::Text;
}

void tst_FingerScroll::dragScrollsWithoutTouchingRows()
{
    QFETCH(Kind, kind);
    Screen screen(kind);
    QVERIFY(screen.show());
    QWidget *viewport = screen.viewport();
    QVERIFY(QScroller::hasScroller(viewport));
    QScrollBar *bar = screen.area->verticalScrollBar();
    // Without an overflow the drag could not move anything, and the failure would look like a
    // fault of the scroller.
    QVERIFY(bar->maximum() > 0);
    // Starting at the top leaves the whole range for the drag, and any value above 0 afterwards
    // proves movement.
    bar->setValue(0);

    // A spy needs its sender when it is built, and the text has no such signals. The pointers
    // therefore stay null for it, and the checks below stand under the same condition.
    std::unique_ptr<QSignalSpy> pressed, clicked, activated;
    QPersistentModelIndex current;
    if (screen.view) {
        // A view may already have a current row, since gaining the focus can set one. The test
        // therefore asks for an unchanged index, not for an invalid one.
        current = screen.view->currentIndex();
        QVERIFY(!screen.view->selectionModel()->hasSelection());
        pressed = std::make_unique<QSignalSpy>(screen.view, &QAbstractItemView::pressed);
        clicked = std::make_unique<QSignalSpy>(screen.view, &QAbstractItemView::clicked);
        activated = std::make_unique<QSignalSpy>(screen.view, &QAbstractItemView::activated);
    }
    // The drag runs from three quarters of the height to one quarter, inside the viewport all the
    // way: at a height of 480, from y 360 to y 120.
    const QPoint from(viewport->width() / 2, viewport->height() * 3 / 4);
    QVERIFY(dragUp(viewport, from, viewport->height() / 2, screen.area));
    QVERIFY(bar->value() > 0);

    if (screen.view) {
        QVERIFY(!screen.view->selectionModel()->hasSelection());
        QCOMPARE(QModelIndex(current), screen.view->currentIndex());
        QCOMPARE(pressed->count(), 0);
        QCOMPARE(clicked->count(), 0);
        QCOMPARE(activated->count(), 0);
    } else {
        QVERIFY(!static_cast<QTextEdit *>(screen.area)->textCursor().hasSelection());
    }
}

// The text has no row here because the test uses the item view without checking it for null.
void tst_FingerScroll::tapSelectsRow_data()
{
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("afterDrag");
    QTest::newRow("tree") << Kind::Tree << false;
    QTest::newRow("list") << Kind::List << false;
    QTest::newRow("tree, scrolled") << Kind::Tree << true;
    QTest::newRow("list, scrolled") << Kind::List << true;
}

void tst_FingerScroll::tapSelectsRow()
{
    QFETCH(Kind, kind);
    QFETCH(bool, afterDrag);
    Screen screen(kind);
    QVERIFY(screen.show());
    QWidget *viewport = screen.viewport();
    if (afterDrag) {
        const QPoint from(viewport->width() / 2, viewport->height() * 3 / 4);
        QVERIFY(dragUp(viewport, from, viewport->height() / 2, screen.view));
    }
    // Looked up after the drag, so that it names the row now lying in the middle and not the one
    // that was there before scrolling.
    const QModelIndex row = screen.view->indexAt(QPoint(viewport->width() / 2, viewport->height() / 2));
    QVERIFY(row.isValid());
    QSignalSpy clicked(screen.view, &QAbstractItemView::clicked);

    QTest::mouseClick(viewport, Qt::LeftButton, {}, screen.view->visualRect(row).center());

    // Read without waiting: the click must have reached the view by the time mouseClick() returns.
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.at(0).at(0).value<QModelIndex>(), row);
    QCOMPARE(screen.view->currentIndex(), row);
    QVERIFY(screen.view->selectionModel()->isSelected(row));
}

void tst_FingerScroll::heldTapSelectsRow()
{
    // A finger resting on a row before it lifts: the held-back press reaches the row once
    // the scroller has told it from a drag, the release then clicks it.
    Screen screen(Kind::List);
    QVERIFY(screen.show());
    QWidget *viewport = screen.viewport();
    const QModelIndex row = screen.view->model()->index(2, 0);
    const QPoint at = screen.view->visualRect(row).center();
    QSignalSpy pressed(screen.view, &QAbstractItemView::pressed);
    QSignalSpy clicked(screen.view, &QAbstractItemView::clicked);

    QTest::mousePress(viewport, Qt::LeftButton, {}, at);
    // The finger stays down during this wait. The event loop has to run for the scroller's delay
    // to end and hand over the press, so a plain comparison here would be too early.
    QTRY_COMPARE_WITH_TIMEOUT(pressed.count(), 1, 5000);
    QTest::mouseRelease(viewport, Qt::LeftButton, {}, at);

    QCOMPARE(clicked.count(), 1);
    QCOMPARE(screen.view->currentIndex(), row);
}

void tst_FingerScroll::buttonInListTakesTapsNotDrags()
{
    // Rows that are buttons, as some lists show them: a tap clicks, a drag starting on a
    // button scrolls the list and leaves the button up.
    Screen screen(Kind::List);
    auto *list = static_cast<QListWidget *>(screen.view);
    QList<QPushButton *> buttons;
    for (int i = 0; i < list->count(); ++i) {
        auto *button = new QPushButton(QStringLiteral("use %1").arg(i));
        // A widget set on an item does not give the row its height, so the item gets one itself.
        // 100 rows of 48 pixels make 4800 pixels to scroll.
        list->item(i)->setSizeHint(QSize(0, 48));
        list->setItemWidget(list->item(i), button);
        buttons << button;
    }
    QVERIFY(screen.show());
    QPushButton *third = buttons.at(2);
    QSignalSpy thirdClicked(third, &QPushButton::clicked);

    QTest::mouseClick(third, Qt::LeftButton, {}, third->rect().center());
    QCOMPARE(thirdClicked.count(), 1);

    QPushButton *fifth = buttons.at(5);
    QSignalSpy fifthClicked(fifth, &QPushButton::clicked);
    // The events go to the button, as a real touch would, while the list is what must move. Row
    // index 5 starts at y 240, so the finger goes from about 264 to 64.
    QVERIFY(dragUp(fifth, fifth->rect().center(), 200, list));
    QVERIFY(list->verticalScrollBar()->value() > 0);
    QCOMPARE(fifthClicked.count(), 0);
    QVERIFY(!fifth->isDown());
    // The finger's path runs over the place of the button tapped earlier, and that button must not
    // count a second click.
    QCOMPARE(thirdClicked.count(), 1);
}

void tst_FingerScroll::headersAndComboBoxChoicesAreLeftAlone()
{
    Screen screen(Kind::Tree);
    auto *tree = static_cast<QTreeWidget *>(screen.view);
    tree->setHeaderHidden(false);
    QVERIFY(screen.show());
    QVERIFY(QScroller::hasScroller(tree->viewport()));
    QVERIFY(tree->header()->isVisible());
    // A header is a scroll area of its own with its own viewport, so it would pass for one unless
    // it is left out on purpose.
    QVERIFY(!QScroller::hasScroller(tree->header()->viewport()));

    QComboBox box;
    box.addItems({QStringLiteral("one"), QStringLiteral("two")});
    box.show();
    QVERIFY(QTest::qWaitForWindowExposed(&box));
    // The choices appear in a view within a popup, so the check is made while that popup is open.
    box.showPopup();
    QTRY_VERIFY(box.view()->isVisible());
    QVERIFY(!QScroller::hasScroller(box.view()->viewport()));
    box.hidePopup();
}

std::unique_ptr<Widget> tst_FingerScroll::makeWindow()
{
    m_plugins = std::make_unique<PluginDir>();
    if (!m_plugins->addAllBut())
        qFatal("cannot copy the test plug-ins");
    // Has to live while the Widget is being constructed, since a modal box opened there would
    // otherwise block the test with nobody to close it.
    ModalBoxCloser closer;
    auto window = std::make_unique<Widget>(m_plugins->path());
    // The views get rows of the test's own; a scan woken by another test's mount
    // would take them away again.
    window->deviceWatcher()->stop();
    return window;
}

void tst_FingerScroll::everyScrollAreaOfTheWindowScrollsByFinger()
{
    auto window = makeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // Brings every page up once and lets its events run, so that areas on pages hidden at the
    // start have been shown before they are checked.
    for (int page = 0; page < window->pages()->count(); ++page) {
        window->pages()->setCurrentIndex(page);
        QCoreApplication::processEvents();
    }
    QStringList missing;
    int areas = 0;
    for (QAbstractScrollArea *area : window->findChildren<QAbstractScrollArea *>()) {
        // findChildren() also descends into child dialogs and popups, which are windows of their
        // own. Those and the headers do not count.
        if (area->window() != window.get() || qobject_cast<QHeaderView *>(area))
            continue;
        // Counted so that a search which finds nothing fails instead of passing with an empty list
        // of missing areas.
        ++areas;
        if (!QScroller::hasScroller(area->viewport()))
            missing << area->metaObject()->className() + QStringLiteral(" ") + area->objectName();
    }
    QVERIFY(areas > 0);
    QVERIFY2(missing.isEmpty(), qPrintable(missing.join(QStringLiteral(", "))));
}

void tst_FingerScroll::windowViewsScrollByFinger_data()
{
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("viewName");
    QTest::newRow("receive tree") << int(Widget::DeviceTreesPage) << QStringLiteral("receiveTree");
    QTest::newRow("send tree") << int(Widget::DeviceTreesPage) << QStringLiteral("sendTree");
    QTest::newRow("device list") << int(Widget::UsbDevicesPage) << QStringLiteral("deviceList");
}

void tst_FingerScroll::windowViewsScrollByFinger()
{
    // The window's own views, filled beyond their height: a drag scrolls them and
    // touches no row (a touched row would list a folder or query a device).
    QFETCH(int, page);
    QFETCH(QString, viewName);
    auto window = makeWindow();
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->pages()->setCurrentIndex(page);
    auto *view = window->findChild<QAbstractItemView *>(viewName);
    QVERIFY(view);
    QTRY_VERIFY(view->isVisible());
    if (auto *tree = qobject_cast<QTreeWidget *>(view)) {
        for (int i = 0; i < 60; ++i)
            new QTreeWidgetItem(tree, {QStringLiteral("folder %1").arg(i)});
    } else if (auto *list = qobject_cast<QListWidget *>(view)) {
        for (int i = 0; i < 60; ++i)
            list->addItem(QStringLiteral("stick %1").arg(i));
    }
    // The range is updated when the view lays out its new rows, which may come later than the
    // insertion, hence the retry.
    QTRY_VERIFY(view->verticalScrollBar()->maximum() > 0);
    const QPersistentModelIndex current = view->currentIndex();
    // The window may have selected something by itself, so the drag is judged by whether this list
    // stays the same.
    const QModelIndexList selected = view->selectionModel()->selectedIndexes();
    QSignalSpy pressed(view, &QAbstractItemView::pressed);
    QSignalSpy clicked(view, &QAbstractItemView::clicked);

    QWidget *viewport = view->viewport();
    const QPoint from(viewport->width() / 2, viewport->height() * 3 / 4);
    QVERIFY(dragUp(viewport, from, viewport->height() / 2, view));

    QVERIFY(view->verticalScrollBar()->value() > 0);
    QCOMPARE(pressed.count(), 0);
    QCOMPARE(clicked.count(), 0);
    QCOMPARE(view->currentIndex(), QModelIndex(current));
    QCOMPARE(view->selectionModel()->selectedIndexes(), selected);
}

QTEST_MAIN(tst_FingerScroll)
#include "tst_fingerscroll.moc"
