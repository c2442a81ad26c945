#include "keypadlogic.h"

#include <algorithm>
#include <array>

namespace {

using Keys = std::array<std::array<const char *, KeypadLogic::Columns>, KeypadLogic::Rows>;

// The characters of each character key, one per tap. Row 3 holds the punctuation
// that addresses ("a.b.c.d:port", "ftp/dir"), user names and passwords
// ("user_name", "first-last", "me@home") need, and the blank of network names and
// passphrases ("my cafe"), shown as "␣". The keys of row 4 and the delete key
// (3, 2) are function keys and enter nothing.
constexpr Keys upperKeys = {{{".QZ", "ABC", "DEF"},
                             {"GHI", "JKL", "MNO"},
                             {"PRS", "TUV", "WXY"},
                             {"*#-_", ":/@ ", ""},
                             {"", "", ""}}};
constexpr Keys lowerKeys = {{{".qz", "abc", "def"},
                             {"ghi", "jkl", "mno"},
                             {"prs", "tuv", "wxy"},
                             {"*#-_", ":/@ ", ""},
                             {"", "", ""}}};
// Digit mode: one character per key, except "." whose second tap gives the ":" of
// an address with a port.
constexpr Keys digitKeys = {{{"1", "2", "3"},
                             {"4", "5", "6"},
                             {"7", "8", "9"},
                             {"0", ".:", ""},
                             {"", "", ""}}};

// Faces of the function keys, the same in every mode.
// The mode key names the mode its next press switches to.
constexpr const char *kModeFaces[] = {"abc", "123", "ABC"};
constexpr const char *kCursorFace = "\u2192";   // right arrow: the cursor moves forward
constexpr const char *kDeleteFace = "Del";
constexpr const char *kExitFace = "X";

bool validKey(int row, int column)
{
    return row >= 0 && row < KeypadLogic::Rows && column >= 0 && column < KeypadLogic::Columns;
}

const Keys &keysOf(KeypadLogic::Mode mode)
{
    switch (mode) {
    case KeypadLogic::Digits:
        return digitKeys;
    case KeypadLogic::LowerCase:
        return lowerKeys;
    case KeypadLogic::UpperCase:
        break;
    }
    return upperKeys;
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

QString KeypadLogic::characters(Mode mode, int row, int column)
{
    if (!validKey(row, column) || kindOf(row, column) != KeyKind::Character)
        return {};
    return QString::fromLatin1(keysOf(mode)[row][column]);
}

QString KeypadLogic::label(Mode mode, int row, int column)
{
    if (!validKey(row, column))
        return {};
    switch (kindOf(row, column)) {
    case KeyKind::Mode:
        return QString::fromUtf8(kModeFaces[mode]);
    case KeyKind::Cursor:
        return QString::fromUtf8(kCursorFace);
    case KeyKind::Delete:
        return QString::fromUtf8(kDeleteFace);
    case KeyKind::Exit:
        return QString::fromUtf8(kExitFace);
    case KeyKind::Character:
        break;
    }
    // A blank is shown as the open box, so that the key's face tells it is there.
    return characters(mode, row, column).replace(QLatin1Char(' '), QChar(0x2423));
}

std::optional<QChar> KeypadLogic::characterAt(Mode mode, int row, int column, int tap)
{
    const QString chars = characters(mode, row, column);
    if (tap < 0 || tap >= chars.size())
        return std::nullopt;
    return chars[tap];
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
        out.face = label(m_mode, row, column);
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
    const bool paused = m_tapWindowMs > 0 && nowMs - lastPressMs > m_tapWindowMs;
    if (!sameKey)
        startKey(row, column);
    else if (paused)
        tapCount = 0;

    const int taps = int(characters(m_mode, row, column).size());
    // A key with one character enters it again on every tap.
    const bool multiTap = taps > 1;
    // A further tap on the same key, without a pause, replaces the character its
    // previous tap entered.
    if (multiTap && sameKey && !paused && tapCount > 0 && lastTapEntered)
        out.texts << QString(kBackspace);
    const std::optional<QChar> ch = characterAt(m_mode, row, column, multiTap ? tapCount : 0);
    // After the key's last character the next tap starts a new one with the first.
    tapCount = (tapCount + 1) % std::max(taps, 1);
    // Positions beyond the key's characters enter nothing.
    lastTapEntered = ch.has_value();
    out.showFace = true;
    if (ch) {
        out.face = QString(*ch);
        out.texts << out.face;
    }
}
