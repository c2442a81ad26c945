#include "keypadlogic.h"

#include <array>

namespace {

using RowStrings = std::array<const char *, KeypadLogic::Rows>;

// Character key (r, c) enters character c of digitRows[r] in digit mode and, in the
// letter modes, one of characters 3c..3c+2 of the row string, chosen by tapping.
constexpr RowStrings digitRows = {"123", "456", "789", "0.D", "M-X"};
constexpr RowStrings upperRows = {".QZABCDEF", "GHIJKLMNO", "PRSTUVWXY", "*#", ""};
constexpr RowStrings lowerRows = {".qzabcdef", "ghijklmno", "prstuvwxy", "*#", ""};

using Labels = std::array<std::array<const char *, KeypadLogic::Columns>, KeypadLogic::Rows>;
constexpr Labels upperLabels = {{{".QZ", "ABC", "DEF"},
                                 {"GHI", "JKL", "MNO"},
                                 {"PRS", "TUV", "WXY"},
                                 {"*", "=>", "#"},
                                 {"", "", ""}}};
constexpr Labels lowerLabels = {{{".qz", "abc", "def"},
                                 {"ghi", "jkl", "mno"},
                                 {"prs", "tuv", "wxy"},
                                 {"*", "=>", "#"},
                                 {"", "", ""}}};

bool validKey(int row, int column)
{
    return row >= 0 && row < KeypadLogic::Rows && column >= 0 && column < KeypadLogic::Columns;
}

} // namespace

KeypadLogic::KeyKind KeypadLogic::kindOf(int row, int column)
{
    if (row == 4 && column == 0)
        return KeyKind::Mode;
    if (row == 4 && column == 1)
        return KeyKind::Cursor;
    if (row == 3 && column == 2)
        return KeyKind::Delete;
    if (row == 4 && column == 2)
        return KeyKind::Exit;
    return KeyKind::Character;
}

QString KeypadLogic::label(Mode mode, int row, int column)
{
    if (!validKey(row, column))
        return {};
    switch (mode) {
    case Digits:
        return QString(QLatin1Char(digitRows[row][column]));
    case LowerCase:
        return QString::fromLatin1(lowerLabels[row][column]);
    case UpperCase:
        break;
    }
    return QString::fromLatin1(upperLabels[row][column]);
}

std::optional<QChar> KeypadLogic::characterAt(Mode mode, int row, int column, int tap)
{
    if (!validKey(row, column) || kindOf(row, column) != KeyKind::Character)
        return std::nullopt;
    if (mode == Digits)
        return QChar(QLatin1Char(digitRows[row][column]));
    const QLatin1StringView chars(mode == UpperCase ? upperRows[row] : lowerRows[row]);
    const int at = 3 * column + tap;
    if (at < 0 || at >= chars.size())
        return std::nullopt;
    return QChar(chars[at]);
}

void KeypadLogic::setMode(Mode mode)
{
    m_mode = mode;
    tapCount = 0;
}

void KeypadLogic::startKey(int row, int column)
{
    tapCount = 0;
    lastRow = row;
    lastColumn = column;
    lastTapEntered = false;
}

KeypadLogic::Press KeypadLogic::press(int row, int column, qint64 nowMs)
{
    Press out;
    if (!validKey(row, column))
        return out;
    out.kind = kindOf(row, column);
    switch (out.kind) {
    case KeyKind::Mode:
        m_mode = Mode((m_mode + 1) % 3);
        tapCount = 0;
        out.repaintAll = true;
        // An empty text: the field drops its selection.
        out.texts << QString();
        break;
    case KeyKind::Cursor:
        tapCount = 0;
        out.texts << QString(kCursor);
        break;
    case KeyKind::Delete:
        // Ends any multi-tap sequence, so each press removes exactly one character.
        startKey(row, column);
        out.texts << QString(kBackspace);
        out.showFace = true;
        if (m_mode == Digits)
            out.face = label(Digits, row, column);
        break;
    case KeyKind::Exit:
        startKey(row, column);
        out.close = true;
        break;
    case KeyKind::Character:
        pressCharacter(row, column, nowMs, out);
        break;
    }
    lastPressMs = nowMs;
    return out;
}

void KeypadLogic::pressCharacter(int row, int column, qint64 nowMs, Press &out)
{
    const bool sameKey = row == lastRow && column == lastColumn;
    if (!sameKey)
        startKey(row, column);
    else if (m_tapWindowMs > 0 && nowMs - lastPressMs > m_tapWindowMs)
        tapCount = 0;

    if (m_mode == Digits) {
        // One character per press: no multi-tap, no replacement.
        out.face = QString(*characterAt(Digits, row, column, 0));
        out.texts << out.face;
        out.showFace = true;
        lastTapEntered = true;
        return;
    }

    // A further tap on the same key replaces the character its previous tap entered.
    if (sameKey && tapCount > 0 && lastTapEntered)
        out.texts << QString(kBackspace);
    const std::optional<QChar> ch = characterAt(m_mode, row, column, tapCount);
    tapCount = (tapCount + 1) % 3;
    // Positions beyond the key's characters enter nothing.
    lastTapEntered = ch.has_value();
    out.showFace = true;
    if (ch) {
        out.face = QString(*ch);
        out.texts << out.face;
    }
}
