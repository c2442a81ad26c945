// The operator's language in its settings file, and the environment's when none was
// chosen.
#include "languagechoice.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Checks that a language saved in the settings file beats the environment, and that the
// environment decides when the file is absent or holds no usable choice. Each test points a
// LanguageChoice at a path in a temporary directory, arranges the file and the locale variables,
// then compares load() with the expected language. Korean is the result when neither source names
// a language, so tests that must prove a source was read set it to English.
class tst_LanguageChoice : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void environment_data();
    void environment();
    void savedChoiceWins();
    void unreadableFileFallsBack_data();
    void unreadableFileFallsBack();
    void saveReplacesWhole();
    void saveFailureIsReported();

private:
    QString settingsPath() const { return dir->filePath(QStringLiteral("language.conf")); }
    std::unique_ptr<QTemporaryDir> dir;
};

// Qt Test runs this before each test function and each data row. Assigning a new directory deletes
// the previous one, so no settings file carries over.
void tst_LanguageChoice::init()
{
    dir = std::make_unique<QTemporaryDir>();
    QVERIFY(dir->isValid());
    // The environment belongs to the whole process: a value set by an earlier row, or by the
    // machine running the tests, would otherwise decide load().
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"})
        qunsetenv(name);
}

void tst_LanguageChoice::environment_data()
{
    QTest::addColumn<QByteArray>("lcAll");
    QTest::addColumn<QByteArray>("lcMessages");
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<bool>("english");
    QTest::newRow("nothing set") << QByteArray() << QByteArray() << QByteArray() << false;
    QTest::newRow("LANG English") << QByteArray() << QByteArray() << QByteArray("en_US.UTF-8") << true;
    QTest::newRow("LANG Korean") << QByteArray() << QByteArray() << QByteArray("ko_KR.UTF-8") << false;
    QTest::newRow("LANG C") << QByteArray() << QByteArray() << QByteArray("C.UTF-8") << false;
    QTest::newRow("LC_MESSAGES before LANG") << QByteArray() << QByteArray("en_GB") << QByteArray("ko_KR") << true;
    // The highest-ranking variable is the only Korean one here, so falling through to either of
    // the others would give English and fail.
    QTest::newRow("LC_ALL before both") << QByteArray("ko_KR") << QByteArray("en_GB") << QByteArray("en_US") << false;
}

void tst_LanguageChoice::environment()
{
    QFETCH(QByteArray, lcAll);
    QFETCH(QByteArray, lcMessages);
    QFETCH(QByteArray, lang);
    QFETCH(bool, english);
    // An empty column leaves the variable unset instead of setting it to an empty value.
    if (!lcAll.isEmpty())
        qputenv("LC_ALL", lcAll);
    if (!lcMessages.isEmpty())
        qputenv("LC_MESSAGES", lcMessages);
    if (!lang.isEmpty())
        qputenv("LANG", lang);
    const LanguageChoice choice(settingsPath()); // no file: nothing chosen
    QVERIFY(!choice.hasChoice());
    QCOMPARE(choice.load(), english ? Language::English : Language::Korean);
}

void tst_LanguageChoice::savedChoiceWins()
{
    // The environment says English, so Korean below can only come from the file.
    qputenv("LANG", "en_US.UTF-8");
    const LanguageChoice choice(settingsPath());
    QVERIFY(choice.save(Language::Korean));
    QVERIFY(choice.hasChoice());
    QCOMPARE(choice.load(), Language::Korean);
    QVERIFY(choice.save(Language::English));
    // A new object has to read the choice back from the file.
    QCOMPARE(LanguageChoice(settingsPath()).load(), Language::English);
}

void tst_LanguageChoice::unreadableFileFallsBack_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty") << QByteArray();
    QTest::newRow("unknown language") << QByteArray("language=fr\n");
    QTest::newRow("other keys only") << QByteArray("volume=3\n");
    // The explicit length keeps all three bytes; without it the text would end at the leading zero
    // byte and repeat the "empty" row.
    QTest::newRow("binary") << QByteArray("\x00\xff\xfe", 3);
}

void tst_LanguageChoice::unreadableFileFallsBack()
{
    QFETCH(QByteArray, content);
    QFile file(settingsPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    qputenv("LANG", "en_US.UTF-8");
    const LanguageChoice choice(settingsPath());
    QVERIFY(!choice.hasChoice());
    QCOMPARE(choice.load(), Language::English);
}

// The file is replaced whole: no temporary file is left beside it, and nothing of
// what it held before remains.
void tst_LanguageChoice::saveReplacesWhole()
{
    QFile file(settingsPath());
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The valid line starts at offset 5001, past the 4096 bytes that may be read.
    file.write(QByteArray(5000, 'x') + "\nlanguage=en\n");
    file.close();
    const LanguageChoice choice(settingsPath());
    QCOMPARE(choice.load(), Language::Korean); // too long to be ours: not read past 4 KiB
    QVERIFY(choice.save(Language::English));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("language=en\n"));
    // Hidden entries are listed too, so a leftover dot file would also fail this.
    QCOMPARE(QDir(dir->path()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("language.conf")});
}

void tst_LanguageChoice::saveFailureIsReported()
{
    // The folder "missing" is never created, so the file cannot be written.
    const LanguageChoice choice(dir->filePath(QStringLiteral("missing/language.conf")));
    QString error;
    QVERIFY(!choice.save(Language::English, &error));
    QVERIFY(!error.isEmpty());
    QCOMPARE(choice.load(), Language::Korean);
}

QTEST_GUILESS_MAIN(tst_LanguageChoice)
#include "tst_languagechoice.moc"
