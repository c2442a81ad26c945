// The keypad's typing rules: which texts a sequence of key presses sends to the field.
#include "keypadlogic.h"

#include <QTest>

namespace {

// Keys are named by their digit-mode faces: 1..9 and 0 . D in rows 0 to 3, M - X in row 4.
QPoint keyOf(QChar name)
{
    static const QString names = QStringLiteral("1234567890.DM-X");
    const int at = names.indexOf(name);
    return at < 0 ? QPoint(-1, -1) : QPoint(at % 3, at / 3);
}

// The texts as one readable string: "<BS>" for backspace, "<left>", "<>" for empty.
QString render(const QStringList &texts)
{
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

class tst_KeypadLogic : public QObject
{
    Q_OBJECT
private slots:
    void sequence_data();
    void sequence();
    void faces();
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
    QTest::newRow("ABC four times wraps to a new A") << "2222" << "A<BS>B<BS>CA";
    QTest::newRow("ABC DEF ABC") << "232" << "ADA";
    QTest::newRow(".QZ key") << "111" << ".<BS>Q<BS>Z";
    QTest::newRow("* then #") << "00" << "*<BS>#";
    QTest::newRow("* third tap has no character") << "000" << "*<BS>#<BS>";
    QTest::newRow("* fourth tap") << "0000" << "*<BS>#<BS>*";
    QTest::newRow("=> enters nothing, deletes nothing") << "..." << "";
    QTest::newRow("=> ends a sequence") << "2.2" << "AA";
    QTest::newRow("delete three times") << "DDD" << "<BS><BS><BS>";
    QTest::newRow("delete ends a sequence") << "2D2" << "A<BS>A";
    QTest::newRow("cursor ends a sequence") << "2-2" << "A<left>A";
    QTest::newRow("mode emits empty and ends a sequence") << "2M2" << "A<>a";
    QTest::newRow("lower case multi-tap") << "M55" << "<>j<BS>k";
    QTest::newRow("digits do not multi-tap") << "MM11" << "<><>11";
    QTest::newRow("digit row 3") << "MM0.D" << "<><>0.<BS>";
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

    KeypadLogic logic;
    QStringList sent;
    for (QChar k : keys) {
        const QPoint key = keyOf(k);
        QVERIFY2(key.x() >= 0, qPrintable(QStringLiteral("unknown key ") + k));
        sent += logic.press(key.y(), key.x(), 0).texts;
    }
    for (const QString &t : sent)
        QVERIFY2(!t.contains(QChar(0)), "a NUL character reached the field");
    QCOMPARE(render(sent), texts);
}

void tst_KeypadLogic::faces()
{
    QCOMPARE(KeypadLogic::label(KeypadLogic::UpperCase, 0, 0), QStringLiteral(".QZ"));
    QCOMPARE(KeypadLogic::label(KeypadLogic::UpperCase, 3, 1), QStringLiteral("=>"));
    QCOMPARE(KeypadLogic::label(KeypadLogic::LowerCase, 2, 2), QStringLiteral("wxy"));
    QCOMPARE(KeypadLogic::label(KeypadLogic::LowerCase, 4, 0), QString());
    QCOMPARE(KeypadLogic::label(KeypadLogic::Digits, 3, 2), QStringLiteral("D"));
    QCOMPARE(KeypadLogic::label(KeypadLogic::Digits, 4, 1), QStringLiteral("-"));

    // The face a press shows: the entered character; the delete key shows "D" or nothing.
    KeypadLogic logic;
    KeypadLogic::Press p = logic.press(0, 1, 0);
    QVERIFY(p.showFace);
    QCOMPARE(p.face, QStringLiteral("A"));
    p = logic.press(3, 2, 0);
    QVERIFY(p.showFace);
    QCOMPARE(p.face, QString());
    p = logic.press(4, 0, 0);
    QVERIFY(!p.showFace);
    QVERIFY(p.repaintAll);
    logic.setMode(KeypadLogic::Digits);
    QCOMPARE(logic.press(3, 2, 0).face, QStringLiteral("D"));
    QVERIFY(logic.press(4, 2, 0).close);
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
    logic.setTapWindow(800);
    QCOMPARE(render(logic.press(0, 1, 1000).texts), QStringLiteral("A"));
    QCOMPARE(render(logic.press(0, 1, 1800).texts), QStringLiteral("<BS>B")); // within the window
    QCOMPARE(render(logic.press(0, 1, 2601).texts), QStringLiteral("A"));     // after a pause
    QCOMPARE(render(logic.press(0, 1, 2700).texts), QStringLiteral("<BS>B"));

    // Without a window the time plays no part.
    KeypadLogic untimed;
    untimed.press(0, 1, 0);
    QCOMPARE(render(untimed.press(0, 1, 1'000'000).texts), QStringLiteral("<BS>B"));
}

void tst_KeypadLogic::outOfRangePress()
{
    KeypadLogic logic;
    QVERIFY(logic.press(5, 0, 0).texts.isEmpty());
    QVERIFY(logic.press(0, -1, 0).texts.isEmpty());
    QCOMPARE(render(logic.press(0, 1, 0).texts), QStringLiteral("A"));
}

QTEST_APPLESS_MAIN(tst_KeypadLogic)
#include "tst_keypadlogic.moc"
