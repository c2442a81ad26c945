/*
 * Finds the interface language from the settings file and, failing that, from the environment.
 * read does the parsing for both load and hasChoice, so a file without a recognised value counts
 * as no choice in either.
 */
#include "languagechoice.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>

namespace {
// The "=" belongs to the key, so a line with a space before it is not recognised.
const QByteArray kKey = "language=";
}

QString languageCode(Language language)
{
    return language == Language::English ? QStringLiteral("en") : QStringLiteral("ko");
}

Language languageFromCode(const QString &code)
{
    // Only the start counts: "en_US.UTF-8" is English, while "C" or an empty code is Korean.
    return code.trimmed().startsWith(QLatin1String("en"), Qt::CaseInsensitive) ? Language::English
                                                                                 : Language::Korean;
}

Language languageFromEnvironment()
{
    for (const char *name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const QString value = qEnvironmentVariable(name);
        // The first variable that is set decides, even against English: LC_ALL=ko_KR.UTF-8 wins
        // over LANG=en_US.UTF-8.
        if (!value.isEmpty())
            return languageFromCode(value);
    }
    return Language::Korean;
}

LanguageChoice::LanguageChoice(QString filePath) : path(std::move(filePath)) {}

QString LanguageChoice::defaultFilePath()
{
    const QString dir = QCoreApplication::instance() ? QCoreApplication::applicationDirPath()
                                                     : QDir::currentPath();
    return QDir(dir).filePath(QStringLiteral("language.conf"));
}

// The first line with a known value wins; an unknown value is passed over and the search goes on.
// *language is written only when true is returned.
bool LanguageChoice::read(Language *language) const
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // A settings file is a line or two; anything longer is not ours.
    const QByteArray content = file.read(4096);
    for (const QByteArray &raw : content.split('\n')) {
        const QByteArray line = raw.trimmed();
        if (!line.startsWith(kKey))
            continue;
        const QByteArray value = line.mid(kKey.size()).trimmed();
        if (value == "ko") {
            *language = Language::Korean;
            return true;
        }
        if (value == "en") {
            *language = Language::English;
            return true;
        }
    }
    return false;
}

bool LanguageChoice::hasChoice() const
{
    Language ignored;
    return read(&ignored);
}

Language LanguageChoice::load() const
{
    Language language;
    return read(&language) ? language : languageFromEnvironment();
}

bool LanguageChoice::save(Language language, QString *error) const
{
    // QSaveFile writes "<name>.XXXXXX" beside the target, flushes it to disk and
    // renames it over the target only when everything was written.
    QSaveFile file(path);
    const QByteArray line = kKey + languageCode(language).toLatin1() + '\n';
    // Stops at the first step that fails; without a successful commit the previous settings file
    // stays in place. On success this one line replaces the file's whole content.
    if (!file.open(QIODevice::WriteOnly) || file.write(line) != line.size() || !file.commit()) {
        if (error)
            *error = file.errorString();
        return false;
    }
    return true;
}
