// The typing rules of the on-screen keypad, free of widgets and of the clock.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

class KeypadLogic
{
public:
    // The pad's three modes, switched in this order by the mode key.
    enum Mode { UpperCase = 0, LowerCase = 1, Digits = 2 };

    // What a key position does; the same in every mode.
    enum class KeyKind { Character, Mode, Cursor, Delete, Exit };

    static constexpr int Rows = 5;
    static constexpr int Columns = 3;

    // A pause longer than this between two taps of a key starts a new character.
    static constexpr qint64 kDefaultTapWindowMs = 1000;

    // Texts a press sends to the field.
    static constexpr QLatin1StringView kBackspace{"\b"};
    static constexpr QLatin1StringView kCursor{"left"};

    // The outcome of one press.
    struct Press
    {
        KeyKind kind = KeyKind::Character;
        QStringList texts;     // for the field, in order
        bool showFace = false; // the pressed key shows `face` instead of its label
        QString face;
        bool repaintAll = false;
        bool close = false;
    };

    static KeyKind kindOf(int row, int column);
    // The label of key (row, column) in `mode`: a character key shows the characters
    // its taps enter, in tap order; the mode key the mode it switches to ("abc",
    // "123", "ABC"); the other keys what they do.
    static QString label(Mode mode, int row, int column);
    // The characters a character key enters, one per tap in turn (empty: none).
    static QString characters(Mode mode, int row, int column);
    // The character at multi-tap position `tap` of a character key, if it has one there.
    static std::optional<QChar> characterAt(Mode mode, int row, int column, int tap);

    // `nowMs` is any monotonic clock in milliseconds.
    Press press(int row, int column, qint64 nowMs);

    Mode mode() const { return m_mode; }
    void setMode(Mode mode);

    // A pause longer than `ms` between two taps of a key starts a new character;
    // 0 means only another key ends a multi-tap sequence.
    void setTapWindow(qint64 ms) { m_tapWindowMs = ms; }
    qint64 tapWindow() const { return m_tapWindowMs; }

private:
    void pressCharacter(int row, int column, qint64 nowMs, Press &out);
    void startKey(int row, int column);

    Mode m_mode = UpperCase;
    int tapCount = 0;     // multi-tap position of the next tap on the last key
    int lastRow = -1;     // the last character or delete key pressed (-1: none yet)
    int lastColumn = -1;
    bool lastTapEntered = false; // the last tap put a character into the field
    qint64 lastPressMs = 0;
    qint64 m_tapWindowMs = kDefaultTapWindowMs;
};
