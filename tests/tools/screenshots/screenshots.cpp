// Draws the window as the operator sees it, one PNG per page of the page stack with
// the button row that page is shown with, on the offscreen platform.
//
//   screenshots <output directory> [run directory]
//
// The window is built from the run directory (default: the build's), so that its
// pictures and plug-ins load as they do on the appliance.

#include "mainwidget.h"
#include "modalboxcloser.h"
#include "startup.h"

#include <QApplication>
#include <QDir>
#include <QImage>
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

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr, "usage: screenshots <output directory> [run directory]\n");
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

    QStackedLayout *pages = window->pages();
    QStackedLayout *rows = window->buttonRows();
    int failures = 0;
    auto save = [&](const QString &file) {
        QCoreApplication::sendPostedEvents();   // lay out the page just shown
        const QImage shot = window->grab().toImage();
        if (shot.size() != QSize(320, 480) || !shot.save(file)) {
            std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(file));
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
                save(QString(file).replace(QStringLiteral(".png"), QStringLiteral("-tab%1.png").arg(tab)));
            }
            tabs->setCurrentIndex(0);
        }
    }
    return failures == 0 ? 0 : 1;
}
