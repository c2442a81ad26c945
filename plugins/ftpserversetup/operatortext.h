// A text for the operator kept untranslated until it is shown, so that a page made on
// a worker thread, or shown before a language change, appears in the language of the
// moment. Qt Core only.
#pragma once

#include <QCoreApplication>
#include <QString>
#include <QStringList>

struct OperatorText
{
    const char *context = nullptr;   // the tr() context of source
    const char *source = nullptr;    // the Korean source, marked with QT_TRANSLATE_NOOP
    QStringList args;                // %1, %2, ... in order: paths, numbers, system reasons

    bool isEmpty() const { return !source; }
    QString text() const
    {
        if (!source)
            return {};
        QString out = QCoreApplication::translate(context, source);
        for (const QString &arg : args)
            out = out.arg(arg);
        return out;
    }
};
