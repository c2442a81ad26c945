// The translators of the program and of every loaded plug-in, installed or removed
// together when the operator's language changes. Qt Core only.
#pragma once

#include "languagechoice.h"

#include <QString>
#include <QStringList>
#include <memory>
#include <vector>

class QTranslator;

// Every catalogue is embedded as ":/i18n/<catalogue>_<code>.qm" (the program's and
// each plug-in's own resources). Korean is the source language: choosing it removes
// the translators, so tr() gives the source texts. Installing or removing a
// translator sends QEvent::LanguageChange to every widget, which re-applies its texts.
class TranslatorSet
{
public:
    TranslatorSet();
    ~TranslatorSet();
    TranslatorSet(const TranslatorSet &) = delete;
    TranslatorSet &operator=(const TranslatorSet &) = delete;

    // Installs the catalogues of <language> found now (call again after loading
    // plug-ins: catalogues already installed stay). Returns the catalogue names
    // installed.
    QStringList apply(Language language);

    Language language() const { return current; }
    QStringList installedCatalogues() const;

    // The catalogues embedded for <language>, e.g. {"wlansetup", "keypad"}.
    static QStringList availableCatalogues(Language language);

private:
    void removeAll();

    struct Installed
    {
        QString catalogue;
        std::unique_ptr<QTranslator> translator;
    };
    std::vector<Installed> installed;
    Language current = Language::Korean;
};
