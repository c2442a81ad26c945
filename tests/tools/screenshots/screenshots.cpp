// Draws the window as the operator sees it, one PNG per page of the page stack with
// the button row that page is shown with, on the offscreen platform.
//
//   screenshots [--language ko|en] <output directory> [run directory]
//   screenshots --transfers [--language ko|en] <output directory> [run directory]
//
// The second form draws the transfer page in each of its states instead (transferdemo.h).
// The pictures of a language go to <output directory>/<ko|en>, chosen on the device
// settings page as the operator chooses it; without --language both sets are drawn,
// each by a run of its own (a window is drawn in one language from its start).
//
// The window is built from the run directory (default: the build's), so that its
// pictures and plug-ins load as they do on the appliance.

#include "mainwidget.h"
#include "modalboxcloser.h"
#include "noticeline.h"
#include "startup.h"
#include "storagedemo.h"
#include "transferdemo.h"
#include "translatorset.h"

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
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
    {Widget::HomePage, Widget::MainRow, "showHomePage"},
    {Widget::DeviceSettingsPage, Widget::MainRow, "showDeviceSettingsPage"},
    {Widget::NetworkSettingsPage, Widget::MainRow, "showNetworkSettingsPage"},
    {Widget::DeviceTreesPage, Widget::MainRow},
    {Widget::TransferPage, Widget::MainRow, "showTransferPage"},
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

// The window with <pad> open over it, where the keypad stands (or centred when it
// would not fit), saved as <file>.
int saveWithKeypad(Widget &window, QWidget *pad, const QString &file)
{
    QImage image = window.grab().toImage();
    QPainter painter(&image);
    QPoint at = window.mapFromGlobal(pad->mapToGlobal(QPoint(0, 0)));
    if (!window.rect().contains(QRect(at, pad->size())))
        at = QPoint((window.width() - pad->width()) / 2, (window.height() - pad->height()) / 2);
    painter.drawPixmap(at, pad->grab());
    painter.end();
    if (!image.save(file)) {
        std::fprintf(stderr, "screenshots: cannot write %s\n", qPrintable(file));
        return 1;
    }
    std::printf("%s\n", qPrintable(file));
    return 0;
}

// The client page's password field with a password typed on its keypad and "보기" on.
int shootPasswordShown(Widget &window, const QDir &out, int page)
{
    // The password field of the page shown (another plug-in has one of that name too).
    auto *field = window.pages()->widget(page)->findChild<QLineEdit *>(QStringLiteral("passwordEdit"));
    if (!field || !field->inherits("MyLineEdit"))
        return 0;
    QTest::mouseClick(field, Qt::LeftButton);   // a tap opens its keypad
    auto *pad = field->findChild<QDialog *>();
    if (!pad || !QTest::qWaitForWindowExposed(pad)) {
        std::fprintf(stderr, "screenshots: the password keypad did not open\n");
        return 1;
    }
    // The keys' texts as the keypad hands them to its field.
    for (QChar c : QStringLiteral("s3cret"))
        QMetaObject::invokeMethod(field, "slotMyInsert", Q_ARG(QString, QString(c)));
    // "보기" is the right end of the field; a tap there leaves the keypad open.
    QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(field->width() - 24, field->height() / 2));
    QCoreApplication::processEvents();
    const int failures = saveWithKeypad(window, pad, out.filePath(
            QStringLiteral("%1-keypad-password.png").arg(fileNameFor(page, window.pages()->widget(page)).chopped(4))));
    pad->hide();
    return failures;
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
        failures += saveWithKeypad(window, pad, out.filePath(QStringLiteral("%1-keypad-%2.png")
                                                                 .arg(fileNameFor(page, pages->widget(page)).chopped(4),
                                                                      modes[qBound(0, mode, 2)])));
        // The mode key, bottom left of the 5 by 3 keys.
        QTest::mouseClick(pad, Qt::LeftButton, {}, QPoint(pad->width() / 6, pad->height() * 9 / 10));
    }
    pad->hide();
    failures += shootPasswordShown(window, out, page);
    return failures;
}

// Both sets, each drawn by a run of this program with --language; a run that fails,
// or takes longer than a few minutes, fails the whole.
int drawEachLanguage(const QStringList &arguments)
{
    int failures = 0;
    for (const char *code : {"ko", "en"}) {
        QProcess run;
        run.setProcessChannelMode(QProcess::ForwardedChannels);
        run.start(QCoreApplication::applicationFilePath(),
                  arguments + QStringList{QStringLiteral("--language"), QLatin1String(code)});
        if (!run.waitForFinished(300000)) {
            std::fprintf(stderr, "screenshots: the %s run did not end\n", code);
            run.kill();
            run.waitForFinished(5000);
            ++failures;
        } else if (run.exitStatus() != QProcess::NormalExit || run.exitCode() != 0) {
            ++failures;
        }
    }
    return failures == 0 ? 0 : 1;
}

// The operator's choice on the device settings page, kept in a file of its own.
bool chooseLanguage(Widget &window, TranslatorSet &translators, const QString &choiceFile, const QString &code)
{
    window.useLanguages(&translators, choiceFile);
    auto *button = window.findChild<QPushButton *>(code == QLatin1String("en") ? QStringLiteral("englishButton")
                                                                               : QStringLiteral("koreanButton"));
    if (!button)
        return false;
    QSignalSpy saved(&window, &Widget::languageSaved);
    button->click();
    return saved.wait(5000) && saved.first().first().toString().isEmpty();
}

} // namespace

int main(int argc, char *argv[])
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QStringList arguments = app.arguments().mid(1);
    const QStringList given = arguments;
    const bool transfers = arguments.removeAll(QStringLiteral("--transfers")) > 0;
    QString language;
    if (const qsizetype at = arguments.indexOf(QStringLiteral("--language")); at >= 0 && at + 1 < arguments.size()) {
        language = arguments.at(at + 1);
        arguments.remove(at, 2);
    }
    const char *usage = "usage: screenshots [--transfers] [--language ko|en] <output directory> [run directory]\n"
                        "  without --language both sets are drawn, each into <output directory>/<ko|en>\n";
    if (arguments.contains(QStringLiteral("--help")) || arguments.contains(QStringLiteral("-h"))) {
        std::fputs(usage, stdout);
        return 0;
    }
    // An option it does not know is no output directory.
    const bool unknownOption = std::any_of(arguments.cbegin(), arguments.cend(),
                                           [](const QString &a) { return a.startsWith(u'-'); });
    if (arguments.size() < 1 || arguments.size() > 2 || unknownOption
        || (!language.isEmpty() && language != QLatin1String("ko") && language != QLatin1String("en"))) {
        std::fputs(usage, stderr);
        return 2;
    }
    if (language.isEmpty())
        return drawEachLanguage(given);
    const QDir out(QDir(QDir::current().absoluteFilePath(arguments.at(0))).filePath(language));
    const QString runDir = arguments.size() == 2 ? arguments.at(1) : QStringLiteral(FILEHUB_RUN_DIR);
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
    TranslatorSet translators;
    QTemporaryDir choice;   // the choice is not kept in the run directory
    if (!choice.isValid()
        || !chooseLanguage(*window, translators, choice.filePath(QStringLiteral("language.conf")), language)) {
        std::fprintf(stderr, "screenshots: the language %s was not chosen\n", qPrintable(language));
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
        // A page with a notice showing is drawn with it, then as it is once the notice is read.
        for (NoticeLine *notice : pages->widget(page)->findChildren<NoticeLine *>()) {
            if (!notice->isVisible())
                continue;
            save(QString(file).replace(QStringLiteral(".png"), QStringLiteral("-notice.png")));
            notice->dismiss();
            pages->setCurrentIndex(page);   // a notice read may lead elsewhere
            rows->setCurrentIndex(entry.row);
        }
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
