// The window's own pages, without plug-ins, walked in Korean, then in English, then
// in Korean again, switched by the language buttons of the device settings page as
// the operator switches them: every visible text in one language, nothing outside the
// window, no text cut, and the choice kept in the settings file.
#include "ftpserverstatuslabel.h"
#include "labelledbutton.h"
#include "languagecheck.h"
#include "mainwidget.h"
#include "modalboxcloser.h"
#include "startup.h"
#include "translatorset.h"

#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

namespace {

// Names that stay as they are in both languages: the written English labels, the
// language buttons (each in its own language), product names and units.
const QStringList kNames = {
    QStringLiteral("USB Setting"), QStringLiteral("Main"), QStringLiteral("Network Connect Setting"),
    QStringLiteral("Coult not load the plugin"),
    QStringLiteral("언어"), QStringLiteral("Language"), QStringLiteral("한국어"), QStringLiteral("English"),
    QStringLiteral("USB"), QStringLiteral("KB"), QStringLiteral("MB"), QStringLiteral("GB"),
};

QString fileText(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()).trimmed() : QString();
}

} // namespace

class tst_HostLanguages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void walk_data();
    void walk();
    void failedSaveIsShown();
    void serverStatusFollowsTheLanguage();

private:
    void look(const QString &where);
    void tap(const char *name);

    QTemporaryDir work;
    QTemporaryDir noPlugins;
    TranslatorSet translators;
    std::unique_ptr<Widget> window;
    ScreenLanguage language;
    QStringList problems;
};

void tst_HostLanguages::initTestCase()
{
    QVERIFY(work.isValid() && noPlugins.isValid());
    setUpApplication(*qApp);
    {
        ModalBoxCloser closer;   // the box saying that no plug-in was found
        window = std::make_unique<Widget>(noPlugins.path());
    }
    window->useLanguages(&translators, work.filePath(QStringLiteral("language.conf")));
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    // The program's catalogue is embedded with the window.
    QVERIFY(TranslatorSet::availableCatalogues(Language::English).contains(QStringLiteral("filehub")));
}

void tst_HostLanguages::look(const QString &where)
{
    QCoreApplication::processEvents();
    for (const QString &problem : allScreenProblems(window.get(), language))
        problems << where + QStringLiteral(": ") + problem;
}

void tst_HostLanguages::tap(const char *name)
{
    auto *button = window->findChild<QPushButton *>(QLatin1String(name));
    QVERIFY2(button && button->isVisible(), name);
    QTest::mouseClick(button, Qt::LeftButton);
}

void tst_HostLanguages::walk_data()
{
    QTest::addColumn<bool>("english");
    QTest::newRow("Korean") << false;
    QTest::newRow("English") << true;
    QTest::newRow("Korean again") << false;
}

void tst_HostLanguages::walk()
{
    QFETCH(bool, english);
    language = {english ? ScreenLanguage::English : ScreenLanguage::Korean, kNames};
    problems.clear();

    tap("deviceSettingsButton");
    QSignalSpy saved(window.get(), &Widget::languageSaved);
    tap(english ? "englishButton" : "koreanButton");
    QCOMPARE(translators.language(), english ? Language::English : Language::Korean);
    QVERIFY(saved.wait());
    QCOMPARE(saved.first().first().toString(), QString());
    QCOMPARE(fileText(work.filePath(QStringLiteral("language.conf"))),
             english ? QStringLiteral("language=en") : QStringLiteral("language=ko"));
    // One of the two, held down.
    QVERIFY(window->findChild<QPushButton *>(QStringLiteral("englishButton"))->isChecked() == english);
    QVERIFY(window->findChild<QPushButton *>(QStringLiteral("koreanButton"))->isChecked() == !english);
    for (const char *name : {"koreanButton", "englishButton"})
        QVERIFY(window->findChild<QPushButton *>(QLatin1String(name))->height() >= 48);
    look(QStringLiteral("device settings"));

    tap("homeButton");
    look(QStringLiteral("home"));
    tap("networkSettingsButton");
    look(QStringLiteral("network settings"));

    QSignalSpy scanned(window.get(), &Widget::usbScanFinished);
    tap("deviceSettingsButton");
    tap("usbSettingButton");
    QVERIFY(scanned.wait());
    look(QStringLiteral("USB devices"));
    // With nothing chosen a removal says what to do first.
    window->findChild<QListWidget *>(QStringLiteral("deviceList"))->setCurrentRow(-1);
    tap("removeDeviceButton");
    QVERIFY(!window->findChild<QLabel *>(QStringLiteral("deviceInfoLabel"))->text().isEmpty());
    look(QStringLiteral("USB devices, removal note"));
    tap("usbCancelButton");
    tap("homeButton");
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));

    // The texts really changed language: a page title and a label of the main row.
    QCOMPARE(window->findChild<QLabel *>(QStringLiteral("deviceSettingsTitle"))->text(),
             english ? QStringLiteral("Device Settings") : QStringLiteral("장치 설정"));
    auto *deviceButton = window->findChild<LabelledButton *>(QStringLiteral("deviceSettingsButton"));
    QCOMPARE(deviceButton->label(), english ? QStringLiteral("Setup") : QStringLiteral("장치"));
    QCOMPARE(deviceButton->toolTip(), english ? QStringLiteral("Device Settings") : QStringLiteral("장치 설정"));
    QCOMPARE(window->findChild<QPushButton *>(QStringLiteral("usbCancelButton"))->text(),
             english ? QStringLiteral("Cancel") : QStringLiteral("취소"));
}

// A choice that cannot be kept still applies, and the page says it was not kept.
void tst_HostLanguages::failedSaveIsShown()
{
    window->useLanguages(&translators, work.filePath(QStringLiteral("missing/language.conf")));
    auto restore = qScopeGuard([this] {
        translators.apply(Language::Korean);
        window->useLanguages(&translators, work.filePath(QStringLiteral("language.conf")));
    });
    tap("deviceSettingsButton");
    QSignalSpy saved(window.get(), &Widget::languageSaved);
    tap("englishButton");
    QVERIFY(saved.wait());
    QVERIFY(!saved.first().first().toString().isEmpty());
    QCOMPARE(translators.language(), Language::English);
    auto *note = window->findChild<QLabel *>(QStringLiteral("languageNote"));
    QVERIFY(note->isVisible());
    QVERIFY2(note->text().startsWith(QStringLiteral("The language choice was not saved")), qPrintable(note->text()));
    QVERIFY(!QFile::exists(work.filePath(QStringLiteral("missing/language.conf"))));

    language = {ScreenLanguage::English, kNames};
    problems.clear();
    look(QStringLiteral("device settings, failed save"));
    QVERIFY2(problems.isEmpty(), qPrintable(problems.join(u'\n')));

    // The next choice that is kept takes the note away.
    window->useLanguages(&translators, work.filePath(QStringLiteral("language.conf")));
    tap("koreanButton");
    QVERIFY(saved.wait());
    QVERIFY(!note->isVisible());
}

// The FTP server's line (home page, network settings page) says its state in the
// language of the moment, also a state told before the switch.
void tst_HostLanguages::serverStatusFollowsTheLanguage()
{
    auto restore = qScopeGuard([this] { translators.apply(Language::Korean); });
    FtpServerStatusLabel line;
    line.ftpServerStatusChanged(true, 2);
    QCOMPARE(line.text(), QStringLiteral("FTP 서버: 실행 중 (접속 2)"));
    translators.apply(Language::English);
    QCoreApplication::processEvents();   // the language change is a posted event
    QCOMPARE(line.text(), QStringLiteral("FTP server: running (2 connected)"));
    line.ftpServerStatusChanged(false, 0);
    QCOMPARE(line.text(), QStringLiteral("FTP server: off"));
    translators.apply(Language::Korean);
    QCoreApplication::processEvents();
    QCOMPARE(line.text(), QStringLiteral("FTP 서버: 꺼짐"));
}

QTEST_MAIN(tst_HostLanguages)
#include "tst_hostlanguages.moc"
