/*
 * Keeps the installed Qt translators matched to one language, finding catalogues by file name
 * among the embedded resources. A change of language drops the old set first; a repeated call for
 * the same language adds just the catalogues that are new.
 */
#include "translatorset.h"

#include <QCoreApplication>
#include <QDir>
#include <QTranslator>

namespace {
const QString kResourceDir = QStringLiteral(":/i18n");

QString suffix(Language language)
{
    return QLatin1Char('_') + languageCode(language) + QStringLiteral(".qm");
}
}

TranslatorSet::TranslatorSet() = default;

TranslatorSet::~TranslatorSet()
{
    removeAll();
}

QStringList TranslatorSet::availableCatalogues(Language language)
{
    const QString end = suffix(language);
    QStringList names;
    // Name order fixes the install order, and Qt asks the translator installed last first.
    const QStringList files = QDir(kResourceDir).entryList({QLatin1Char('*') + end}, QDir::Files, QDir::Name);
    // With the code "en", "keypad_en.qm" loses "_en.qm" and leaves "keypad".
    for (const QString &file : files)
        names << file.chopped(end.size());
    return names;
}

QStringList TranslatorSet::installedCatalogues() const
{
    QStringList names;
    for (const Installed &entry : installed)
        names << entry.catalogue;
    return names;
}

void TranslatorSet::removeAll()
{
    for (Installed &entry : installed)
        QCoreApplication::removeTranslator(entry.translator.get());
    installed.clear();
}

QStringList TranslatorSet::apply(Language language)
{
    if (language != current)
        removeAll();
    current = language;
    if (language == Language::Korean)
        return {};

    const QStringList have = installedCatalogues();
    for (const QString &catalogue : availableCatalogues(language)) {
        if (have.contains(catalogue))
            continue;
        auto translator = std::make_unique<QTranslator>();
        const QString file = kResourceDir + QLatin1Char('/') + catalogue + suffix(language);
        if (!translator->load(file)) {
            // A catalogue that fails to load is not recorded, so the next apply() tries it again.
            qWarning("cannot load the translation catalogue %s", qPrintable(file));
            continue;
        }
        QCoreApplication::installTranslator(translator.get());
        // Moving the unique_ptr leaves the translator at its address, so Qt's pointer stays valid.
        installed.push_back({catalogue, std::move(translator)});
    }
    return installedCatalogues();
}
