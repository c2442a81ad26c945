// The keypad's typing rules: which texts a sequence of key presses sends to the field.
#include "keypadlogic.h"

#include <QTest>

namespace {

// Keys are named by their digit-mode faces: 1..9 and 0 . D in rows 0 to 3, M - X in row 4.
QPoint keyOf(QChar name)
{
    // A name's position in this string is row * 3 + column, so the order of the characters is the
    // layout of the pad. '5' stands at 4 and becomes row 1, column 1; 'D' stands at 11 and becomes
    // row 3, column 2.
    static const QString names = QStringLiteral("1234567890.DM-X");
    const int at = names.indexOf(name);
    // The point holds the column in x and the row in y, while press() takes the row first, so
    // callers pass y() before x(). An unknown name gives -1 in both.
    return at < 0 ? QPoint(-1, -1) : QPoint(at % 3, at / 3);
}

// The texts as one readable string: "<BS>" for backspace, "<left>", "<>" for empty.
QString render(const QStringList &texts)
{
    // An empty text is written as "<>" so that a key that sends one empty text differs from a key
    // that sends nothing. "M" renders as "<>", "X" as an empty string. The texts are joined
    // without separators, in the order they were sent.
    QString out;
    for (const QString &t : texts) {
        if (t == KeypadLogic::kBackspace)
            out += QStringLiteral("<BS>");
        else if (t == KeypadLogic::kCursor)
            out += QStringLiteral("<left>");
        else if (t.isEmpty())
            out += QStringLiteral("<>");
        else
            out += t;
    }
    return out;
}

} // namespace

// No slot shares a KeypadLogic with another: each builds its own or uses only the static
// functions, so mode and multi-tap state never carry over between tests.
class tst_KeypadLogic : public QObject
{
    Q_OBJECT
private slots:
    void sequence_data();
    void sequence();
    void faces();
    void everyCharacterReachable();
    void pause_data();
    void pause();
    void modeCycle();
    void tapWindow();
    void outOfRangePress();
};

void tst_KeypadLogic::sequence_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("texts");

    QTest::newRow("ABC once") << "2" << "A";
    QTest::newRow("ABC twice replaces") << "22" << "A<BS>B";
    QTest::newRow("ABC three times") << "222" << "A<BS>B<BS>C";
    // The first three taps send A, then backspace and B, then backspace and C. The fourth comes
    // round to A again but sends no backspace, so C stays and a second character begins.
    QTest::newRow("ABC four times wraps to a new A") << "2222" << "A<BS>B<BS>CA";
    QTest::newRow("ABC DEF ABC") << "232" << "ADA";
    QTest::newRow(".QZ key") << "111" << ".<BS>Q<BS>Z";
    QTest::newRow("* then #") << "00" << "*<BS>#";
    QTest::newRow("* key: - third") << "000" << "*<BS>#<BS>-";
    QTest::newRow("* key: _ fourth") << "0000" << "*<BS>#<BS>-<BS>_";
    QTest::newRow("* key wraps after _") << "00000" << "*<BS>#<BS>-<BS>_*";
    QTest::newRow(": first on the old => key") << "." << ":";
    QTest::newRow("/ second") << ".." << ":<BS>/";
    QTest::newRow("@ third") << "..." << ":<BS>/<BS>@";
    QTest::newRow("blank fourth") << "...." << ":<BS>/<BS>@<BS> ";
    QTest::newRow(": after the blank is new") << "....." << ":<BS>/<BS>@<BS> :";
    // The mode press itself sends one empty text, hence the leading "<>". Punctuation keys give
    // the same first characters in lower case as in upper case.
    QTest::newRow("lower case punctuation") << "M.0" << "<>:*";
    QTest::newRow("=> key ends a sequence") << "2.2" << "A:A";
    QTest::newRow("delete three times") << "DDD" << "<BS><BS><BS>";
    QTest::newRow("delete ends a sequence") << "2D2" << "A<BS>A";
    QTest::newRow("cursor ends a sequence") << "2-2" << "A<left>A";
    QTest::newRow("mode emits empty and ends a sequence") << "2M2" << "A<>a";
    QTest::newRow("lower case multi-tap") << "M55" << "<>j<BS>k";
    QTest::newRow("digits do not multi-tap") << "MM11" << "<><>11";
    QTest::newRow("digit row 3") << "MM0.D" << "<><>0.<BS>";
    // In digit mode this is the one key of these rows that cycles: the second tap replaces the dot
    // with a colon. In "MM1.1.2" another key stands between the dots, so both stay.
    QTest::newRow("digit . twice gives :") << "MM1.." << "<><>1.<BS>:";
    QTest::newRow("digit . wraps after :") << "MM..." << "<><>.<BS>:.";
    QTest::newRow("digit address with port") << "MM1.1.2" << "<><>1.1.2";
    QTest::newRow("exit key enters nothing") << "X" << "";
    QTest::newRow("exit key in digit mode") << "MMX" << "<><>";
    QTest::newRow("exit ends a sequence") << "2X2" << "AA";
    QTest::newRow("three mode presses return to upper case") << "MMM9" << "<><><>W";
    QTest::newRow("other key between taps") << "2-22" << "A<left>A<BS>B";
}

void tst_KeypadLogic::sequence()
{
    QFETCH(QString, keys);
    QFETCH(QString, texts);

    // Every press below carries time 0, so the tap window never runs out and only the order of the
    // keys decides what is sent.
    KeypadLogic logic;
    QStringList sent;
    for (QChar k : keys) {
        const QPoint key = keyOf(k);
        // Catches a typing error in a data row. Without it the press would go to row -1, column
        // -1, which enters nothing, and the row would fail with a misleading text.
        QVERIFY2(key.x() >= 0, qPrintable(QStringLiteral("unknown key ") + k));
        sent += logic.press(key.y(), key.x(), 0).texts;
    }
    // Checked on the raw texts, because render() passes ordinary text through unchanged and a NUL
    // would be hard to see in the comparison's output.
    for (const QString &t : sent)
        QVERIFY2(!t.contains(QChar(0)), "a NUL character reached the field");
    QCOMPARE(render(sent), texts);
}

void tst_KeypadLogic::faces()
{
    // Character keys show what their taps enter; every function key is labelled, in
    // every mode; the mode key names the mode it switches to.
    QCOMPARE(KeypadLogic::label(KeypadLogic::UpperCase, 4, 0), QStringLiteral("abc"));
    QCOMPARE(KeypadLogic::label(KeypadLogic::LowerCase, 4, 0), QStringLiteral("123"));
    QCOMPARE(KeypadLogic::label(KeypadLogic::Digits, 4, 0), QStringLiteral("ABC"));
    for (KeypadLogic::Mode mode : {KeypadLogic::UpperCase, KeypadLogic::LowerCase, KeypadLogic::Digits}) {
        QCOMPARE(KeypadLogic::label(mode, 4, 1), QStringLiteral("\u2192"));
        QCOMPARE(KeypadLogic::label(mode, 3, 2), QStringLiteral("Del"));
        QCOMPARE(KeypadLogic::label(mode, 4, 2), QStringLiteral("X"));
        for (int r = 0; r < KeypadLogic::Rows; ++r)
            for (int c = 0; c < KeypadLogic::Columns; ++c)
                QVERIFY2(!KeypadLogic::label(mode, r, c).isEmpty(), "a key without a face");
    }
    QCOMPARE(KeypadLogic::label(KeypadLogic::UpperCase, 0, 0), QStringLiteral(".QZ"));
    QCOMPARE(KeypadLogic::label(KeypadLogic::UpperCase, 3, 0), QStringLiteral("*#-_"));
    // The face shows the blank as the visible open-box sign U+2423, while the fourth tap on this
    // key sends a real space.
    QCOMPARE(KeypadLogic::label(KeypadLogic::UpperCase, 3, 1), QStringLiteral(":/@\u2423"));
    QCOMPARE(KeypadLogic::label(KeypadLogic::LowerCase, 2, 2), QStringLiteral("wxy"));
    QCOMPARE(KeypadLogic::label(KeypadLogic::Digits, 3, 1), QStringLiteral(".:"));

    // The face a press shows: the entered character; the delete key shows its label.
    KeypadLogic logic;
    // The face after a press is the single character just entered, "A", not the key's whole label
    // "ABC".
    KeypadLogic::Press p = logic.press(0, 1, 0);
    QVERIFY(p.showFace);
    QCOMPARE(p.face, QStringLiteral("A"));
    p = logic.press(3, 2, 0);
    QVERIFY(p.showFace);
    QCOMPARE(p.face, QStringLiteral("Del"));
    // A mode press changes the labels of many keys at once, so it asks for a full repaint instead
    // of showing one face.
    p = logic.press(4, 0, 0);
    QVERIFY(!p.showFace);
    QVERIFY(p.repaintAll);
    logic.setMode(KeypadLogic::Digits);
    QCOMPARE(logic.press(3, 2, 0).face, QStringLiteral("Del"));
    QVERIFY(logic.press(4, 2, 0).close);
}

// Every character a field of the appliance takes in an address, a user name, a
// network name or a password can be typed.
void tst_KeypadLogic::everyCharacterReachable()
{
    const QString wanted = QStringLiteral("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789.:_@/-*# ");
    // The characters of all modes are collected together, so a wanted character passes if at least
    // one mode offers it. The blank at the end of the wanted list counts too.
    QString reachable;
    for (KeypadLogic::Mode mode : {KeypadLogic::UpperCase, KeypadLogic::LowerCase, KeypadLogic::Digits})
        for (int r = 0; r < KeypadLogic::Rows; ++r)
            for (int c = 0; c < KeypadLogic::Columns; ++c)
                reachable += KeypadLogic::characters(mode, r, c);
    for (QChar ch : wanted)
        QVERIFY2(reachable.contains(ch), qPrintable(QStringLiteral("cannot type ") + ch));
}

void tst_KeypadLogic::modeCycle()
{
    KeypadLogic logic;
    QCOMPARE(logic.mode(), KeypadLogic::UpperCase);
    const KeypadLogic::Mode expected[] = {KeypadLogic::LowerCase, KeypadLogic::Digits,
                                          KeypadLogic::UpperCase};
    for (KeypadLogic::Mode m : expected) {
        logic.press(4, 0, 0);
        QCOMPARE(logic.mode(), m);
    }
}

void tst_KeypadLogic::tapWindow()
{
    KeypadLogic logic;
    QCOMPARE(logic.tapWindow(), KeypadLogic::kDefaultTapWindowMs);
    // With 800 ms, the tap at 1800 comes exactly 800 after the one at 1000 and still cycles, so
    // the limit is inclusive. The tap at 2601 comes 801 after 1800 and starts a new A, and 2700
    // cycles from that one.
    logic.setTapWindow(800);
    QCOMPARE(render(logic.press(0, 1, 1000).texts), QStringLiteral("A"));
    QCOMPARE(render(logic.press(0, 1, 1800).texts), QStringLiteral("<BS>B")); // within the window
    QCOMPARE(render(logic.press(0, 1, 2601).texts), QStringLiteral("A"));     // after a pause
    QCOMPARE(render(logic.press(0, 1, 2700).texts), QStringLiteral("<BS>B"));

    // Without a window the time plays no part.
    KeypadLogic untimed;
    // Zero switches the time limit off instead of making each tap late: taps 1,000,000 ms apart
    // still turn A into B.
    untimed.setTapWindow(0);
    untimed.press(0, 1, 0);
    QCOMPARE(render(untimed.press(0, 1, 1'000'000).texts), QStringLiteral("<BS>B"));
}

// The default pause of a second ends a multi-tap sequence: "aa" needs no other key.
void tst_KeypadLogic::pause_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<int>("gapMs");
    QTest::addColumn<QString>("texts");

    QTest::newRow("quick taps cycle") << "22" << 300 << "A<BS>B";
    // This row and the next fix the border of the default window: a gap of 1000 ms still replaces
    // A with B, 1001 ms gives two separate A's.
    QTest::newRow("just within a second") << "22" << 1000 << "A<BS>B";
    QTest::newRow("after a pause: AA") << "22" << 1001 << "AA";
    QTest::newRow("after a pause: AAA") << "222" << 1500 << "AAA";
    QTest::newRow("pause between punctuation") << "..." << 2000 << ":::";
    QTest::newRow("digit . after a pause stays .") << "MM.." << 1200 << "<><>..";
    QTest::newRow("pause changes nothing for other keys") << "23" << 5000 << "AD";
}

void tst_KeypadLogic::pause()
{
    QFETCH(QString, keys);
    QFETCH(int, gapMs);

    KeypadLogic logic;
    QStringList sent;
    qint64 now = 10'000;
    for (QChar k : keys) {
        const QPoint key = keyOf(k);
        sent += logic.press(key.y(), key.x(), now).texts;
        // Time moves on only after keys other than the mode key, so the gap applies to the keys
        // under test. For "MM.." with 1200, both mode presses and the first dot happen at 10000,
        // the second dot at 11200.
        if (key != keyOf(u'M'))
            now += gapMs;
    }
    // QTEST fetches the expected value from the "texts" column of the current row itself, so no
    // QFETCH is needed for it.
    QTEST(render(sent), "texts");
}

void tst_KeypadLogic::outOfRangePress()
{
    KeypadLogic logic;
    // A row past the last and a negative column must both give no texts. The valid press
    // afterwards shows that the object still works and starts with a plain A.
    QVERIFY(logic.press(5, 0, 0).texts.isEmpty());
    QVERIFY(logic.press(0, -1, 0).texts.isEmpty());
    QCOMPARE(render(logic.press(0, 1, 0).texts), QStringLiteral("A"));
}

// No application object is created: the logic is told the time with each press, so it needs
// neither a timer nor an event loop here.
QTEST_APPLESS_MAIN(tst_KeypadLogic)
#include "tst_keypadlogic.moc"
