// Draws the window as the operator sees it, one PNG per page of the page stack with
// the button row that page is shown with, on the offscreen platform.
//
//   screenshots <output directory> [run directory]
//   screenshots --transfers <output directory> [run directory]
//
// The second form draws the transfer page in each of its states instead (transferdemo.h).
//
// The window is built from the run directory (default: the build's), so that its
// pictures and plug-ins load as they do on the appliance.

#include "mainwidget.h"
#include "modalboxcloser.h"
#include "startup.h"
#include "storagedemo.h"
#include "transferdemo.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QStackedLayout>
#include <QTabWidget>
#include <QTest>

#include <cstdio>
#include <optional>

namespace {

// The button row each page is shown with, where it is not the one the plug-in
// contract gives (below), and optionally the window's slot that leads there, so that
// the page looks as it does after the operator's touch. Plug-ins list their pages
// here when they need another row.
struct PageRow {
    int page;
    int row;
    const char *slot = nullptr;
};
constexpr PageRow kPageRows[] = {
    {Widget::HomePage, Widget::MainRow, "ChangeMain1Widget"},
    {Widget::DeviceSettingsPage, Widget::MainRow, "ChangeMain2Widget"},
    {Widget::NetworkSettingsPage, Widget::MainRow, "ChangeMain3Widget"},
    {Widget::DeviceTreesPage, Widget::MainRow},
    {Widget::TransferPage, Widget::MainRow, "ChangeMain5Widget"},
    {Widget::UsbDevicesPage, Widget::UsbDeviceRow},
};

// Every plug-in adds as many rows as pages and shows its page k with its row k, so
// behind the host's six pages and two rows page p goes with row p - 4.
PageRow entryFor(int page, int rowCount)
{
    for (const PageRow &entry : kPageRows)
        if (entry.page == page)
            return entry;
    const int row = page - (int(Widget::UsbDevicesPage) - int(Widget::UsbDeviceRow));
    return {page, row < rowCount ? row : int(Widget::MainRow)};
}

QString fileNameFor(int page, const QWidget *widget)
{
    QString name = QStringLiteral("page-%1").arg(page, 2, 10, QLatin1Char('0'));
    if (!widget->objectName().isEmpty())
        name += u'-' + widget->objectName();
    return name + QStringLiteral(".png");
}

// The on-screen keypad of the FTP client page's user field, open over the page, once
// per keypad mode (upper case, lower case, digits). Returns the number of failures.
int shootKeypad(Widget &window, const QDir &out)
{
    auto *field = window.findChild<QLineEdit *>(QStringLiteral("userEdit"));
    if (!field || !field->inherits("MyLineEdit"))
        return 0;   // no FTP connection plug-in with a keypad field
    QStackedLayout *pages = window.pages();
    int page = 0;
    while (page < pages->count() && !pages->widget(page)->isAncestorOf(field))
        ++page;
    pages->setCurrentIndex(page);
    window.buttonRows()->setCurrentIndex(entryFor(page, window.buttonRows()->count()).row);
    QCoreApplication::sendPostedEvents();
    QTest::mouseClick(field, Qt::LeftButton);   // a tap opens the keypad
    auto *pad = field->findChild<QDialog *>();
    if (!pad || !QTest::qWaitForWindowExposed(pad)) {
        std::fprintf(stderr, "screenshots: the keypad did not open\n");
        return 1;
    }
    int failures = 0;
    // The field opens in its own mode; one picture per mode, named by the mode shown.
    const char *const modes[] = {"upper", "lower", "digits"};
    for (int shot = 0; shot < 3; ++shot) {
        const int mode = pad->property("keypadMode").toInt();
        QImage image = window.grab().toImage();
        QPainter painter(&image);
        QPoint at = window.mapFromGlobal(pad->mapToGlobal(QPoint(0, 0)));
        if (!window.rect().contains(QRect(at, pad->size())))
            at = QPoint((window.width() - pad->width()) / 2, (window.height() - pad->height()) / 2);
        painter.drawPixmap(at, pad->grab());
        painter.end();
        const QString file = out.filePath(QStringLiteral("%1-keypad-%2.png")
                                              .arg(fileNameFor(page, pages->widget(page)).chopped(4),
                                                   modes[qBound(0, mode, 2)]));
        if (!image.save(file)) {
            std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(file));
            ++failures;
        } else {
            std::printf("%s\n", qPrintable(file));
        }
        // The mode key, bottom left of the 5 by 3 keys.
        QTest::mouseClick(pad, Qt::LeftButton, {}, QPoint(pad->width() / 6, pad->height() * 9 / 10));
    }
    pad->hide();
    return failures;
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    const bool transfers = argc > 1 && QByteArray(argv[1]) == "--transfers";
    if (transfers) {
        --argc;
        ++argv;
    }
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: screenshots [--transfers] <output directory> [run directory]\n");
        return 2;
    }
    const QDir out(QDir::current().absoluteFilePath(QString::fromLocal8Bit(argv[1])));
    const QString runDir = argc == 3 ? QString::fromLocal8Bit(argv[2])
                                     : QStringLiteral(FILEHUB_RUN_DIR);
    if (!QDir().mkpath(out.path())) {
        std::fprintf(stderr, "screenshots: cannot create %s\n", qPrintable(out.path()));
        return 1;
    }
    // Pictures are read relative to the working directory, as on the appliance.
    if (!QDir::setCurrent(runDir)) {
        std::fprintf(stderr, "screenshots: no run directory %s\n", qPrintable(runDir));
        return 1;
    }
    setUpApplication(app);

    std::optional<Widget> window;
    {
        ModalBoxCloser closer;   // a missing plug-in's box must not stop the tool
        window.emplace(Widget::directoryOf(QDir::currentPath()));
        for (const ModalBoxCloser::Box &box : closer.boxes())
            std::fprintf(stderr, "screenshots: box \"%s\": %s\n", qPrintable(box.title),
                         qPrintable(box.text));
    }
    window->show();
    if (!QTest::qWaitForWindowExposed(&*window)) {
        std::fprintf(stderr, "screenshots: the window was not shown\n");
        return 1;
    }
    if (transfers)
        return shootTransferStates(*window, out.path()) == 0 ? 0 : 1;

    StorageDemo storage;   // its stand-in sticks live until the pictures are taken
    int failures = storage.fill(*window) ? 0 : 1;

    QStackedLayout *pages = window->pages();
    QStackedLayout *rows = window->buttonRows();
    auto save = [&](const QString &file) {
        QCoreApplication::sendPostedEvents();   // lay out the page just shown
        const QImage shot = window->grab().toImage();
        if (shot.size() != QSize(320, 480) || !shot.save(file)) {
            std::fprintf(stderr, "screenshots: cannot write %s (%dx%d)\n", qPrintable(file), shot.width(), shot.height());
            ++failures;
            return;
        }
        std::printf("%s (row %d)\n", qPrintable(file), rows->currentIndex());
    };
    for (int page = 0; page < pages->count(); ++page) {
        const PageRow entry = entryFor(page, rows->count());
        if (entry.slot && !QMetaObject::invokeMethod(&*window, entry.slot)) {
            std::fprintf(stderr, "screenshots: the window has no slot %s\n", entry.slot);
            ++failures;
        }
        pages->setCurrentIndex(page);
        rows->setCurrentIndex(entry.row);
        const QString file = out.filePath(fileNameFor(page, pages->widget(page)));
        save(file);
        // A page made of tabs gets one more picture per further tab.
        if (auto *tabs = qobject_cast<QTabWidget *>(pages->widget(page))) {
            for (int tab = 1; tab < tabs->count(); ++tab) {
                tabs->setCurrentIndex(tab);
                // A tab that asks a tool first (the WLAN status) is drawn with its answer.
                if (auto *status = tabs->widget(tab)->findChild<QLabel *>(QStringLiteral("linkStateLabel")))
                    if (!QTest::qWaitFor([status] { return status->text().contains(QStringLiteral(" : ")); }, 5000))
                        std::fprintf(stderr, "screenshots: the WLAN status did not answer\n");
                save(QString(file).replace(QStringLiteral(".png"), QStringLiteral("-tab%1.png").arg(tab)));
            }
            tabs->setCurrentIndex(0);
        }
    }
    failures += shootKeypad(*window, out);
    return failures == 0 ? 0 : 1;
}
