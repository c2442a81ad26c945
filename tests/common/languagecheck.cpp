/*
 * Walks the shown widgets of a window and reports, as readable lines, text in the wrong language,
 * text wider than its widget, and geometry that leaves the window or the screen. textsOf() gathers
 * a widget's texts, languageProblem() judges one text and cutProblem() measures the widget;
 * screenProblems() joins these for one window and allScreenProblems() runs it over the visible
 * top-level windows. An empty string or list means that nothing was found. The windows must be
 * shown and laid out first, because hidden widgets are skipped and the measurements use current
 * sizes.
 */
#include "languagecheck.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRegularExpression>
#include <QTabBar>
#include <QTreeWidget>

namespace {

const QSize kScreen(320, 480);

// isVisible() stays true for a widget scrolled out of its parent's view; its visible region is
// empty then, so both tests are needed.
bool shown(const QWidget *widget)
{
    return widget->isVisible() && !widget->visibleRegion().isEmpty();
}

QString nameOf(const QWidget *widget)
{
    return widget->objectName().isEmpty() ? QString::fromLatin1(widget->metaObject()->className())
                                          : widget->objectName();
}

// Appends to out without clearing it, and may append empty strings. Combo boxes and lists give all
// their entries, including those not in view; a widget of no listed kind adds nothing.
void textsOf(QWidget *w, QStringList &out)
{
    if (auto *label = qobject_cast<QLabel *>(w)) {
        out << label->text();
    } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
        out << button->text();
    } else if (auto *box = qobject_cast<QGroupBox *>(w)) {
        out << box->title();
    } else if (auto *bar = qobject_cast<QTabBar *>(w)) {
        for (int i = 0; i < bar->count(); ++i)
            out << bar->tabText(i);
    } else if (auto *combo = qobject_cast<QComboBox *>(w)) {
        for (int i = 0; i < combo->count(); ++i)
            out << combo->itemText(i);
    } else if (auto *edit = qobject_cast<QLineEdit *>(w)) {
        // What was typed into the field is left out; only the placeholder is collected.
        out << edit->placeholderText();
    } else if (auto *list = qobject_cast<QListWidget *>(w)) {
        for (int i = 0; i < list->count(); ++i)
            out << list->item(i)->text();
    } else if (auto *tree = qobject_cast<QTreeWidget *>(w)) {
        if (!tree->isHeaderHidden()) {
            for (int c = 0; c < tree->columnCount(); ++c)
                out << tree->headerItem()->text(c);
        }
        // The iterator descends into child items at every depth, so rows under a collapsed parent
        // are collected too.
        for (QTreeWidgetItemIterator it(tree); *it; ++it) {
            for (int c = 0; c < tree->columnCount(); ++c)
                out << (*it)->text(c);
        }
    }
}

// The widest line of a text as <metrics> draws it.
int widestLine(const QFontMetrics &metrics, const QString &text)
{
    int widest = 0;
    for (const QString &line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, metrics.horizontalAdvance(line));
    return widest;
}

QString cutProblem(QWidget *w)
{
    if (auto *label = qobject_cast<QLabel *>(w)) {
        // A wrapping label breaks its lines to fit, and rich text would be measured with its tags,
        // so neither can be judged by line width.
        if (label->wordWrap() || label->text().isEmpty() || label->textFormat() == Qt::RichText)
            return {};
        const int needed = widestLine(label->fontMetrics(), label->text());
        if (needed > label->contentsRect().width())
            return QStringLiteral("text cut (%1 px in %2 px): \"%3\"")
                .arg(needed).arg(label->contentsRect().width()).arg(label->text());
    } else if (auto *button = qobject_cast<QAbstractButton *>(w)) {
        if (button->text().isEmpty())
            return {};
        int needed = widestLine(button->fontMetrics(), button->text());
        // The icon takes room from the text: a 60 px text with a 16 px icon needs 60 + 16 + 4 = 80
        // px.
        if (!button->icon().isNull())
            needed += button->iconSize().width() + 4;
        if (needed > button->width())
            return QStringLiteral("text cut (%1 px in %2 px): \"%3\"")
                .arg(needed).arg(button->width()).arg(button->text());
    } else if (auto *bar = qobject_cast<QTabBar *>(w)) {
        // The first title that does not fit ends the search, so one tab bar yields at most one
        // problem.
        for (int i = 0; i < bar->count(); ++i) {
            const int needed = bar->fontMetrics().horizontalAdvance(bar->tabText(i));
            if (needed > bar->tabRect(i).width())
                return QStringLiteral("tab title cut: \"%1\"").arg(bar->tabText(i));
        }
    }
    return {};
}

} // namespace

QStringList visibleTexts(QWidget *widget)
{
    QStringList texts;
    if (widget->isWindow())
        texts << widget->windowTitle();
    // findChildren() returns descendants only, so the widget itself is put in front.
    const QList<QWidget *> all = QList<QWidget *>{widget} + widget->findChildren<QWidget *>();
    for (QWidget *w : all) {
        if (shown(w))
            textsOf(w, texts);
    }
    texts.removeAll(QString());
    return texts;
}

// Blanks out addresses and allowed names, then searches the rest for the script that does not
// belong to the language. Only the first match is reported, together with the whole original text.
QString languageProblem(const QString &text, const ScreenLanguage &language)
{
    // Hardware addresses (00:14:BF:3C:2A:10) are names too.
    static const QRegularExpression address(QStringLiteral("\\b[0-9A-Fa-f]{2}(?::[0-9A-Fa-f]{2}){5}\\b"));
    QString rest = text;
    // Without this, a pair such as "BF" would count as an English word on a Korean screen.
    rest.replace(address, QStringLiteral(" "));
    // Longest first, so that "Wireless-LAN Setting" goes before "LAN".
    QStringList allowed = language.allowed;
    std::sort(allowed.begin(), allowed.end(), [](const QString &a, const QString &b) { return a.size() > b.size(); });
    for (const QString &word : std::as_const(allowed)) {
        // A name matches only where no Latin letter touches it: "LAN" is removed from "LAN1" but
        // not from "WLAN". Escaping keeps punctuation in a name literal.
        const QRegularExpression whole(QStringLiteral("(?<![A-Za-z])") + QRegularExpression::escape(word)
                                       + QStringLiteral("(?![A-Za-z])"));
        rest.replace(whole, QStringLiteral(" "));
    }
    if (language.kind == ScreenLanguage::Korean) {
        // A word of two or more Latin letters that is no allowed name.
        static const QRegularExpression english(QStringLiteral("[A-Za-z]{2,}"));
        const QRegularExpressionMatch found = english.match(rest);
        if (found.hasMatch())
            return QStringLiteral("English \"%1\" in \"%2\"").arg(found.captured(), text);
    } else {
        // The ranges are the Hangul Jamo, the compatibility Jamo and the composed syllables.
        // Allowed names are already gone, so a Hangul name on the list passes.
        static const QRegularExpression hangul(QStringLiteral("[\\x{1100}-\\x{11FF}\\x{3130}-\\x{318F}\\x{AC00}-\\x{D7A3}]+"));
        const QRegularExpressionMatch found = hangul.match(rest);
        if (found.hasMatch())
            return QStringLiteral("Hangul \"%1\" in \"%2\"").arg(found.captured(), text);
    }
    return {};
}

QStringList screenProblems(QWidget *window, const ScreenLanguage &language, const QRect &screen)
{
    QStringList problems;
    if (window->width() > kScreen.width() || window->height() > kScreen.height())
        problems << QStringLiteral("%1: window of %2x%3 is larger than the %4x%5 screen")
                        .arg(nameOf(window)).arg(window->width()).arg(window->height())
                        .arg(kScreen.width()).arg(kScreen.height());
    // An invalid rectangle switches the position check off; the size check above always runs.
    if (screen.isValid() && !screen.contains(window->geometry()))
        problems << QStringLiteral("%1: window at %2,%3 %4x%5 is outside the screen")
                        .arg(nameOf(window)).arg(window->x()).arg(window->y())
                        .arg(window->width()).arg(window->height());
    const QRect inside = window->rect();
    const QList<QWidget *> all = QList<QWidget *>{window} + window->findChildren<QWidget *>();
    for (QWidget *w : all) {
        if (!shown(w))
            continue;
        // A dialog parented to this window is found among its descendants as well, but it has its
        // own position on the screen, so it is not measured against this window.
        if (w != window && w->window() == window) {
            const QRect at(w->mapTo(window, QPoint(0, 0)), w->size());
            // Only what the widget's parent shows of it counts (scrolled lists).
            const QRect seen = at.intersected(QRect(w->parentWidget()->mapTo(window, QPoint(0, 0)),
                                                    w->parentWidget()->size()));
            // In a 320 px window, a 100 px label at x 250 ends at 350 and is reported if its
            // parent reaches that far; if the parent ends at 320, only the part up to there counts
            // and the label passes.
            if (!seen.isEmpty() && !inside.contains(seen))
                problems << QStringLiteral("%1: outside the window").arg(nameOf(w));
        }
        QStringList texts;
        textsOf(w, texts);
        for (const QString &text : std::as_const(texts)) {
            const QString problem = languageProblem(text, language);
            if (!problem.isEmpty())
                problems << nameOf(w) + QStringLiteral(": ") + problem;
        }
        const QString cut = cutProblem(w);
        if (!cut.isEmpty())
            problems << nameOf(w) + QStringLiteral(": ") + cut;
    }
    // textsOf() does not collect window titles, so the title is checked separately.
    const QString title = languageProblem(window->windowTitle(), language);
    if (!title.isEmpty())
        problems << nameOf(window) + QStringLiteral(": title: ") + title;
    return problems;
}

QStringList allScreenProblems(QWidget *mainWindow, const ScreenLanguage &language)
{
    // The main window fills the screen; its frame, where a test platform draws one,
    // counts as screen too (the board has none).
    const QRect screen = mainWindow->frameGeometry();
    // The main window defines the screen area, so it gets no rectangle to lie within and only its
    // size is checked.
    QStringList problems = screenProblems(mainWindow, language, QRect());
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (QWidget *window : windows) {
        // topLevelWidgets() also lists hidden windows, and the main window has been checked
        // already.
        if (window != mainWindow && window->isVisible())
            problems << screenProblems(window, language, screen);
    }
    return problems;
}
