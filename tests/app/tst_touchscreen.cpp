// The window as an operator's finger meets it on the 320x480 screen, with the real
// plug-ins, the style sheet and pictures of the run directory and a stand-in stick:
// the window keeps its size on every page and tab (the WLAN status tab with its long
// error included), every touch target is at least 48 pixels on its short side, every
// keypad opens beside its field and alone, the main row shows the page shown and says
// under each icon in a word what the button does, the FTP server's state is on the home
// page, and the shared-folder chooser offers the stick.
#include "ftptestsupport.h"
#include "labelledbutton.h"
#include "mainwidget.h"
#include "modalboxcloser.h"
#include "startup.h"
#include "storagedemo.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QStackedLayout>
#include <QTabBar>
#include <QTabWidget>
#include <QTcpSocket>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QTreeWidget>

#include <memory>

namespace {

// Walks one window, shared by the tests, through its pages and measures what is on it.
// initTestCase() prepares the FTP settings, the working directory, the window and its sample rows;
// after that stops() lists page, row and tab, go() brings one of them up, and visibleWidgets()
// collects what to measure there. Because the window is shared, a test first brings up the page it
// needs, and the FTP server started in one test is stopped again at its end. The two constants are
// the yardstick: 48 pixels for a finger, 320 by 480 for the window.
constexpr int kMinTarget = 48;
const QSize kScreen(320, 480);

// Text for failure messages: class, object name and, for a button, its caption. Other widgets give
// empty parentheses.
QString describe(const QWidget *w)
{
    return QStringLiteral("%1 \"%2\" (%3)")
        .arg(QString::fromLatin1(w->metaObject()->className()), w->objectName(),
             qobject_cast<const QAbstractButton *>(w) ? qobject_cast<const QAbstractButton *>(w)->text()
                                                       : QString());
}

} // namespace

class tst_TouchScreen : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void windowKeepsItsSizeOnEveryPage();
    void touchTargetsOnEveryPage();
    void everyKeypadOpensBesideItsFieldAndAlone();
    void mainRowShowsThePageShown();
    void mainRowButtonsAreLabelled();
    void ftpServerStateOnTheHomePage();
    void chooserOffersTheSticks();

private:
    // Every page with the row it is shown with, as the operator reaches it.
    struct Stop {
        int page;
        int row;
        int tab;   // -1: not a tab page
    };
    QList<Stop> stops() const;
    void go(const Stop &stop);
    QList<QWidget *> visibleWidgets() const;

    QTemporaryDir m_config;
    QTemporaryDir m_shared;
    StorageDemo m_storage;   // two stand-in sticks, two transfers
    // Declared after the directories and the storage, so it is also destroyed before them should
    // cleanupTestCase() not run.
    std::unique_ptr<Widget> m_window;
    quint16 m_port = 0;
};

void tst_TouchScreen::initTestCase()
{
    QVERIFY(m_config.isValid() && m_shared.isValid());
    m_port = ftptest::freePort();
    QVERIFY(ftptest::writeServerConfig(m_config.path(), m_shared.path(), m_port, "bob", "s3cret"));
    // Set before the window is built, because the plug-ins are loaded during that and have to see
    // the test's settings whenever they read them.
    qputenv("ORUFTP_CONFIG_DIR", QFile::encodeName(m_config.path()));
    // Pictures and tools are looked up in the working directory, as on the appliance;
    // the run directory has no wireless tools, so the WLAN pages show their errors.
    QVERIFY(QDir::setCurrent(QStringLiteral(FILEHUB_RUN_DIR)));
    setUpApplication(*static_cast<QApplication *>(QCoreApplication::instance()));

    {
        ModalBoxCloser closer;
        m_window = std::make_unique<Widget>(Widget::directoryOf(QStringLiteral(FILEHUB_RUN_DIR)));
        QVERIFY2(closer.boxes().isEmpty(), "a plug-in did not load");
    }
    m_window->move(0, 0);
    m_window->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_window.get()));
    // Scans fill the trees and the device list, and two copies the transfer list, with
    // rows to measure.
    QVERIFY(m_storage.fill(*m_window));
}

void tst_TouchScreen::cleanupTestCase()
{
    m_window.reset();
}

// Pages up to the transfer page share the main row, the USB page has its own, and from there on
// page and row advance together. The offset is that of the USB pair: with page 5 and row 1 it is
// 4, so the first plug-in page, 6, goes with row 2.
QList<tst_TouchScreen::Stop> tst_TouchScreen::stops() const
{
    QList<Stop> out;
    QStackedLayout *pages = m_window->pages();
    const int hostRowOffset = int(Widget::UsbDevicesPage) - int(Widget::UsbDeviceRow);
    for (int page = 0; page < pages->count(); ++page) {
        int row = page <= int(Widget::TransferPage) ? int(Widget::MainRow)
                : page == int(Widget::UsbDevicesPage) ? int(Widget::UsbDeviceRow)
                                                      : page - hostRowOffset;
        // A page with tabs gives one stop for each tab, since a tab not in front is hidden and
        // would escape measuring; a QTabWidget without tabs gives none.
        if (auto *tabs = qobject_cast<QTabWidget *>(pages->widget(page))) {
            for (int tab = 0; tab < tabs->count(); ++tab)
                out.append({page, row, tab});
        } else {
            out.append({page, row, -1});
        }
    }
    return out;
}

// Sets both stacks directly, without pressing the buttons, so the tests that measure do not depend
// on the way to a page. The tab index is applied where the page has tabs; the -1 of a plain page
// is not used.
void tst_TouchScreen::go(const Stop &stop)
{
    m_window->pages()->setCurrentIndex(stop.page);
    m_window->buttonRows()->setCurrentIndex(stop.row);
    if (auto *tabs = qobject_cast<QTabWidget *>(m_window->pages()->widget(stop.page)))
        tabs->setCurrentIndex(stop.tab);
    // Posted layout requests have to be carried out before anything is measured, or the sizes
    // could be those from before the page was shown.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
}

QList<QWidget *> tst_TouchScreen::visibleWidgets() const
{
    QList<QWidget *> out;
    for (QWidget *root : {m_window->pages()->currentWidget(), m_window->buttonRows()->currentWidget()}) {
        for (QWidget *w : root->findChildren<QWidget *>()) {
            // isWindow() drops keypads and other dialogs, which may be children of their fields
            // but are windows of their own.
            if (w->isVisibleTo(m_window.get()) && !w->isWindow())
                out << w;
        }
    }
    return out;
}

void tst_TouchScreen::windowKeepsItsSizeOnEveryPage()
{
    // The WLAN status tab with the long error of a missing tool.
    auto *wlan = m_window->findChild<QTabWidget *>(QStringLiteral("wlanPage"));
    QVERIFY(wlan);
    // Long messages of failed tools on the address and scan tabs, as a failed apply
    // and a failed scan leave them.
    const QString failures = QStringLiteral("./ifconfig 프로그램이 없습니다 (/a/rather/long/working/directory/of/the/appliance 폴더에 없음).\n")
                                 .repeated(3);
    for (const char *name : {"addressMessage", "scanMessage"}) {
        auto *message = wlan->findChild<QLabel *>(QLatin1String(name));
        QVERIFY(message);
        // Three long lines in one label: the page has to take them in without making the window
        // wider or taller. The texts are not reset afterwards.
        message->setText(failures);
    }
    const QList<Stop> all = stops();
    for (const Stop &stop : all) {
        go(stop);
        // The status text may arrive after the tab is shown, so it is awaited, and the events
        // after it let the layout take in the longer text before sizes are read.
        if (m_window->pages()->currentWidget() == wlan && stop.tab == 2) {
            auto *status = wlan->findChild<QLabel *>(QStringLiteral("linkStateLabel"));
            QTRY_VERIFY2(status->text().contains(QStringLiteral("프로그램이 없습니다")), qPrintable(status->text()));
            QCoreApplication::processEvents();
        }
        const QString where = QStringLiteral("page %1 tab %2").arg(stop.page).arg(stop.tab);
        QVERIFY2(m_window->size() == kScreen, qPrintable(where));
        // No two touch targets overlap: a page squeezed below its minimum would do that.
        QList<QWidget *> targets;
        // Parts of a combo box lie inside it and would be reported as overlapping it, so they are
        // left out, as are the buttons a tab bar makes for itself.
        for (QWidget *w : visibleWidgets()) {
            if ((qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w))
                && !qobject_cast<QComboBox *>(w->parentWidget()) && !qobject_cast<QTabBar *>(w->parentWidget()))
                targets << w;
        }
        // Each pair is compared once. Window coordinates make a button of the row comparable with
        // a field of the page; neighbours that touch, say x 0 to 47 and 48 to 95, do not
        // intersect.
        for (int i = 0; i < targets.size(); ++i) {
            const QRect a(targets[i]->mapTo(m_window.get(), QPoint(0, 0)), targets[i]->size());
            for (int j = i + 1; j < targets.size(); ++j) {
                const QRect b(targets[j]->mapTo(m_window.get(), QPoint(0, 0)), targets[j]->size());
                QVERIFY2(!a.intersects(b), qPrintable(where + QStringLiteral(": %1 and %2 overlap")
                                                              .arg(describe(targets[i]), describe(targets[j]))));
            }
        }
        for (QWidget *w : visibleWidgets()) {
            const QRect r(w->mapTo(m_window.get(), QPoint(0, 0)), w->size());
            QVERIFY2(r.left() >= 0 && r.right() < kScreen.width(),
                     qPrintable(where + QStringLiteral(": %1 reaches x %2").arg(describe(w)).arg(r.right())));
            // Nothing of the page hides under its row or below the screen (the home
            // page's picture is its background).
            const QWidget *page = m_window->pages()->currentWidget();
            // A scroll area's viewport and what lies directly in it may be taller than what is
            // shown, so those two levels are exempt; widgets nested deeper are still checked.
            // Widgets of the button row fail isAncestorOf() and are not held to the page.
            if (page->isAncestorOf(w) && w->objectName() != QLatin1String("homePicture") && !qobject_cast<QAbstractScrollArea *>(w->parentWidget())
                && !(w->parentWidget() && qobject_cast<QAbstractScrollArea *>(w->parentWidget()->parentWidget()))) {
                const QRect pageRect(page->mapTo(m_window.get(), QPoint(0, 0)), page->size());
                QVERIFY2(r.top() >= pageRect.top() && r.bottom() <= pageRect.bottom(),
                         qPrintable(where + QStringLiteral(": %1 at y %2..%3 outside the page's %4..%5")
                                                .arg(describe(w)).arg(r.top()).arg(r.bottom())
                                                .arg(pageRect.top()).arg(pageRect.bottom())));
            }
        }
    }
    // And after leaving them all.
    m_window->showHomePage();
    QCOMPARE(m_window->size(), kScreen);
}

void tst_TouchScreen::touchTargetsOnEveryPage()
{
    for (const Stop &stop : stops()) {
        go(stop);
        const QString where = QStringLiteral("page %1 tab %2: ").arg(stop.page).arg(stop.tab);
        for (QWidget *w : visibleWidgets()) {
            if (qobject_cast<QAbstractButton *>(w) || qobject_cast<QLineEdit *>(w) || qobject_cast<QComboBox *>(w)) {
                if (qobject_cast<QLineEdit *>(w) && qobject_cast<QComboBox *>(w->parentWidget()))
                    continue;   // measured as its combo box
                // Scroll arrows appear when the tabs do not fit beside each other; that alone
                // fails the test, whatever size the arrows have.
                if (qobject_cast<QToolButton *>(w) && qobject_cast<QTabBar *>(w->parentWidget()))
                    QFAIL(qPrintable(where + QStringLiteral("tab bar scroll arrows shown")));
                const int shortSide = qMin(w->width(), w->height());
                QVERIFY2(shortSide >= kMinTarget,
                         qPrintable(where + QStringLiteral("%1 is %2x%3").arg(describe(w)).arg(w->width()).arg(w->height())));
            }
            // Tabs are painted by the bar and are no widgets, so they are measured by tabRect().
            // One that reaches beyond the bar is cut off and fails even when large enough.
            if (auto *bar = qobject_cast<QTabBar *>(w)) {
                for (int i = 0; i < bar->count(); ++i) {
                    const QRect tab = bar->tabRect(i);
                    QVERIFY2(qMin(tab.width(), tab.height()) >= kMinTarget && bar->rect().contains(tab),
                             qPrintable(where + QStringLiteral("tab %1 is %2x%3").arg(i).arg(tab.width()).arg(tab.height())));
                }
            }
            if (auto *view = qobject_cast<QAbstractItemView *>(w)) {
                QAbstractItemModel *model = view->model();
                // Takes the rows directly under the view's root, not the children of an opened
                // tree node. A view without a model is passed over.
                for (int row = 0; model && row < model->rowCount(view->rootIndex()); ++row) {
                    const QRect rect = view->visualRect(model->index(row, 0, view->rootIndex()));
                    if (rect.isEmpty())
                        continue;   // scrolled out of sight
                    QVERIFY2(rect.height() >= kMinTarget,
                             qPrintable(where + QStringLiteral("row %1 of %2 is %3 tall").arg(row).arg(describe(view)).arg(rect.height())));
                }
            }
        }
    }
}

void tst_TouchScreen::everyKeypadOpensBesideItsFieldAndAlone()
{
    const QRect screen = m_window->screen()->availableGeometry();
    for (const Stop &stop : stops()) {
        go(stop);
        for (QWidget *w : visibleWidgets()) {
            auto *field = qobject_cast<QLineEdit *>(w);
            // The field's type is compared by class name, so this test needs no header for it.
            // Disabled fields are skipped, since they take no mouse click.
            if (!field || !field->inherits("MyLineEdit") || !field->isEnabled())
                continue;
            const QString where = QStringLiteral("page %1 tab %2 %3: ").arg(stop.page).arg(stop.tab).arg(describe(field));
            QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(field->width() / 2, field->height() / 2));
            auto *pad = field->findChild<QDialog *>();
            QVERIFY2(pad && pad->isVisible(), qPrintable(where + "no keypad"));
            // The keypad is a window of its own, so the field is taken to screen coordinates
            // before the two are compared.
            const QRect fieldRect(field->mapToGlobal(QPoint(0, 0)), field->size());
            const QRect padRect = pad->frameGeometry();
            QVERIFY2(!padRect.intersects(fieldRect), qPrintable(where + "the keypad covers its field"));
            QVERIFY2(screen.contains(padRect), qPrintable(where + "the keypad leaves the screen"));
            QVERIFY2(m_window->frameGeometry().contains(padRect),
                     qPrintable(where + QStringLiteral("the keypad %1,%2 %3x%4 leaves the window; field at y %5..%6")
                                            .arg(padRect.x()).arg(padRect.y()).arg(padRect.width()).arg(padRect.height())
                                            .arg(fieldRect.top()).arg(fieldRect.bottom())));
            // The loop does not close a keypad before it clicks the next field, so a count of 1
            // shows that opening one closed the one before. The count goes over the top-level
            // windows, where a keypad belonging to another field would show up too.
            int open = 0;
            for (QWidget *top : QApplication::topLevelWidgets())
                open += top->isVisible() && top->inherits("NumPad");
            QVERIFY2(open == 1, qPrintable(where + QString::number(open) + " keypads open"));
        }
    }
    m_window->showHomePage();   // leaving the page closes the keypad
    for (QWidget *top : QApplication::topLevelWidgets())
        QVERIFY(!(top->isVisible() && top->inherits("NumPad")));
}

void tst_TouchScreen::mainRowShowsThePageShown()
{
    const std::pair<const char *, int> buttons[] = {
        {"homeButton", Widget::HomePage}, {"deviceSettingsButton", Widget::DeviceSettingsPage},
        {"networkSettingsButton", Widget::NetworkSettingsPage}, {"deviceTreesButton", Widget::DeviceTreesPage},
        {"transfersButton", Widget::TransferPage}};
    for (int pass = 0; pass < 2; ++pass) {   // a second press on the pressed button too
        for (const auto &[name, page] : buttons) {
            auto *button = m_window->findChild<QPushButton *>(QLatin1String(name));
            QTest::mouseClick(button, Qt::LeftButton);
            QCOMPARE(m_window->pages()->currentIndex(), page);
            // All five buttons are looked at after the press, so exactly the one of the current
            // page may be down.
            for (const auto &[other, otherPage] : buttons)
                QCOMPARE(m_window->findChild<QPushButton *>(QLatin1String(other))->isChecked(), otherPage == page);
            // A checkable button would by itself pop up at a second press; it has to stay down
            // while its page is shown.
            QTest::mouseClick(button, Qt::LeftButton);
            QVERIFY(button->isChecked());
        }
    }
    QVERIFY(!m_window->findChild<QPushButton *>(QStringLiteral("shutdownButton"))->isCheckable());
}

void tst_TouchScreen::mainRowButtonsAreLabelled()
{
    m_window->showHomePage();
    QCoreApplication::processEvents();
    const QList<QPushButton *> buttons =
        m_window->buttonRows()->widget(Widget::MainRow)->findChildren<QPushButton *>();
    // The five page buttons of the test before and the shutdown button; the count also keeps the
    // loop from passing over an empty list.
    QCOMPARE(buttons.size(), 6);
    QStringList labels;
    for (QPushButton *button : buttons) {
        auto *labelled = qobject_cast<LabelledButton *>(button);
        QVERIFY2(labelled, qPrintable(describe(button)));
        const QString label = labelled->label();
        const QString where = QStringLiteral("%1 \"%2\": ").arg(button->objectName(), label);
        QVERIFY2(!label.trimmed().isEmpty(), qPrintable(where + "no label"));
        QVERIFY2(!labels.contains(label), qPrintable(where + "label used twice"));
        labels << label;
        QVERIFY2(!button->toolTip().isEmpty() && !button->accessibleName().isEmpty(), qPrintable(where + "no full name"));

        // Whole, inside the button and below its icon.
        const QRect box = labelled->labelRect();
        const QFontMetrics metrics = button->fontMetrics();
        QVERIFY2(metrics.horizontalAdvance(label) <= box.width() && metrics.height() <= box.height(),
                 qPrintable(where + QStringLiteral("%1x%2 in %3x%4").arg(metrics.horizontalAdvance(label))
                                        .arg(metrics.height()).arg(box.width()).arg(box.height())));
        QVERIFY2(button->rect().contains(box), qPrintable(where + "label outside the button"));
        QVERIFY2(box.top() >= button->iconSize().height(), qPrintable(where + "label over the icon"));

        // And drawn: dark strokes on the light button where the label is.
        const QImage picture = button->grab().toImage();
        int dark = 0;
        for (int y = box.top(); y <= box.bottom(); ++y)
            for (int x = box.left(); x <= box.right(); ++x)
                dark += qGray(picture.pixel(x, y)) < 96;
        QVERIFY2(dark > 0, qPrintable(where + "label not drawn"));
    }
}

void tst_TouchScreen::ftpServerStateOnTheHomePage()
{
    auto *home = m_window->findChild<QLabel *>(QStringLiteral("homeFtpServerStatus"));
    QVERIFY(home);
    m_window->showHomePage();
    QVERIFY(home->isVisible());
    QCOMPARE(home->text(), QStringLiteral("FTP 서버: 꺼짐"));

    // Started from its page, then left running.
    m_window->showNetworkSettingsPage();
    // These two presses are all it takes: the server runs once its page has been opened this way,
    // and the next press goes home without stopping it.
    QTest::mouseClick(m_window->findChild<QPushButton *>(QStringLiteral("wlanFtpButton")), Qt::LeftButton);
    QTest::mouseClick(m_window->findChild<QPushButton *>(QStringLiteral("ftpServerButton")), Qt::LeftButton);
    QTest::mouseClick(m_window->findChild<QPushButton *>(QStringLiteral("serverMainButton")), Qt::LeftButton);
    QCOMPARE(m_window->pages()->currentIndex(), int(Widget::HomePage));
    // The label may follow the server's state with a delay, so this polls; the longer limits
    // further down cover the coming and going of a connection.
    QTRY_COMPARE(home->text(), QStringLiteral("FTP 서버: 실행 중 (접속 0)"));
    QTcpSocket client;
    client.connectToHost(QHostAddress::LocalHost, m_port);
    QVERIFY(client.waitForConnected(5000));
    QTRY_COMPARE_WITH_TIMEOUT(home->text(), QStringLiteral("FTP 서버: 실행 중 (접속 1)"), 10000);
    client.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(home->text(), QStringLiteral("FTP 서버: 실행 중 (접속 0)"), 10000);

    // The way back to the server's page, whose disconnect button stops the server. The home label
    // is read although its page is hidden, so it has to be kept current there too.
    m_window->showNetworkSettingsPage();
    QTest::mouseClick(m_window->findChild<QPushButton *>(QStringLiteral("wlanFtpButton")), Qt::LeftButton);
    QTest::mouseClick(m_window->findChild<QPushButton *>(QStringLiteral("ftpServerButton")), Qt::LeftButton);
    QTest::mouseClick(m_window->findChild<QPushButton *>(QStringLiteral("ftpDisconnectButton")), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(home->text(), QStringLiteral("FTP 서버: 꺼짐"), 10000);
}

void tst_TouchScreen::chooserOffersTheSticks()
{
    auto *add = m_window->findChild<QPushButton *>(QStringLiteral("addFolderButton"));
    QVERIFY(add);
    m_window->showNetworkSettingsPage();
    QTest::mouseClick(m_window->findChild<QPushButton *>(QStringLiteral("ftpServerSettingButton")), Qt::LeftButton);
    // The press has to return with the chooser open: a dialog running its own event loop would
    // hold the test here and not let it look.
    QTest::mouseClick(add, Qt::LeftButton);
    QComboBox *places = nullptr;
    QDialog *chooser = nullptr;
    // Run again until the place box is found. The chooser is a top-level window and is known by
    // its class name; both pointers are set together.
    QTRY_VERIFY([&] {
        for (QWidget *top : QApplication::topLevelWidgets()) {
            if (top->isVisible() && top->inherits("DirDialog")) {
                chooser = qobject_cast<QDialog *>(top);
                places = top->findChild<QComboBox *>(QStringLiteral("placeBox"));
            }
        }
        return places != nullptr;
    }());
    QStringList offered;
    for (int i = 0; i < places->count(); ++i)
        offered << places->itemText(i);
    // The fixed /mnt comes first and the two sticks follow in order. Just the ends of their paths
    // are compared below, as the folder above them belongs to the storage the test set up.
    QCOMPARE(offered.size(), 3);
    QCOMPARE(offered.first(), QStringLiteral("/mnt"));
    QVERIFY2(offered[1].endsWith(QStringLiteral("/usb0")) && offered[2].endsWith(QStringLiteral("/usb1")),
             qPrintable(offered.join(u' ')));
    QVERIFY2(QRect(QPoint(0, 0), kScreen).contains(QRect(QPoint(0, 0), chooser->size())),
             qPrintable(QStringLiteral("%1x%2").arg(chooser->width()).arg(chooser->height())));
    // Its buttons and its place box are finger-sized too.
    for (QWidget *w : chooser->findChildren<QWidget *>()) {
        if (w->isVisible() && (qobject_cast<QAbstractButton *>(w) || qobject_cast<QComboBox *>(w)))
            QVERIFY2(qMin(w->width(), w->height()) >= kMinTarget,
                     qPrintable(QStringLiteral("%1 is %2x%3").arg(describe(w)).arg(w->width()).arg(w->height())));
    }
    chooser->reject();
}

QTEST_MAIN(tst_TouchScreen)
#include "tst_touchscreen.moc"
