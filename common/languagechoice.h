// The operator's language: Korean (the appliance's own, the source texts) or English,
// kept in a small settings file beside the program. Qt Core only.
#pragma once

#include <QString>

enum class Language { Korean, English };

// "ko" / "en", as written in the settings file and used in catalogue names.
QString languageCode(Language language);
// The language a code names; Korean for anything else.
Language languageFromCode(const QString &code);

// The language the environment asks for when nothing was chosen: LC_ALL, then
// LC_MESSAGES, then LANG (POSIX order); English when the first one set starts
// with "en", Korean otherwise.
Language languageFromEnvironment();

// The file "language.conf" holding one line "language=ko|en".
class LanguageChoice
{
public:
    explicit LanguageChoice(QString filePath);

    // The settings file beside the running program.
    static QString defaultFilePath();

    // The chosen language, or the environment's when none was chosen (or the
    // file cannot be read or names no known language).
    Language load() const;
    bool hasChoice() const;

    // Writes the choice whole: a temporary file beside the target, flushed and
    // renamed over it. Returns false and sets *error on failure.
    bool save(Language language, QString *error = nullptr) const;

    QString filePath() const { return path; }

private:
    bool read(Language *language) const;
    QString path;
};
