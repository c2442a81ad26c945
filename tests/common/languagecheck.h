// Checks what a window shows in one language: no visible text mixing in the other
// language, and nothing outside the window. Shared by the page tests of the program
// and its plug-ins.
#pragma once

#include <QRect>
#include <QString>
#include <QStringList>

class QWidget;

struct ScreenLanguage
{
    enum Kind { Korean, English };
    Kind kind = Korean;
    // Texts allowed whatever the language, matched case-sensitively as whole
    // words: the written English labels, product and protocol names, units, and
    // the fixtures' device and file names.
    QStringList allowed;
};

// The texts <widget> and its visible descendants show: labels, buttons, group box
// titles, tab titles, list, tree and combo box rows, tree headers, line edits'
// placeholders and window titles.
QStringList visibleTexts(QWidget *widget);

// What is wrong with one text in <language>, or an empty string.
QString languageProblem(const QString &text, const ScreenLanguage &language);

// Every problem of the visible widgets of <window> (a top-level window), each as
// "<object name or class>: <problem>": texts in the wrong language, widgets reaching
// outside the window, a window larger than the 320x480 screen or (with a valid
// <screen>) outside it, and labels or buttons whose single-line text is wider than
// they are (cut).
QStringList screenProblems(QWidget *window, const ScreenLanguage &language, const QRect &screen);

// screenProblems() of <mainWindow>, which fills the screen, and of every other visible
// top-level window (a keypad or dialog open on it), which must lie on it.
QStringList allScreenProblems(QWidget *mainWindow, const ScreenLanguage &language);
