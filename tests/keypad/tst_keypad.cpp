// The keypad line edit driven by real mouse and touch events on the keypad's keys.
#include "mylineedit.h"

#include <QImage>
#include <QPointingDevice>
#include <QSignalSpy>
#include <QTest>

#include <memory>

namespace {

// Keys are named by their digit-mode characters: 1..9 and 0 . D in rows 0 to 3 (D = delete),
// M - X in row 4 (mode, cursor, close). In the letter modes 1 = ".QZ", 2 = "ABC", ...
// 9 = "WXY", 0 = "*#-_", . = ":/@ ".
QPoint keyCentre(QChar name)
{
    // The position in this string gives the key, three to a row: "5" is at 4, so row 1, column 1,
    // and "-" is at 13, so row 4, column 1.
    static const QString names = QStringLiteral("1234567890.DM-X");
    const int at = names.indexOf(name);
    Q_ASSERT(at >= 0);
    return NumPad::keyRect(at / 3, at % 3).center();
}

// A tap on the field: press and release, as the touch screen sends them.
void tapField(MyLineEdit &edit)
{
    // Near the right edge, normally past the text, where a plain line edit would put the cursor at
    // the end. A test that set another position thus notices if the tap moves it.
    QTest::mouseClick(&edit, Qt::LeftButton, {}, QPoint(edit.width() - 5, edit.height() / 2));
}

void tapKeys(NumPad *pad, const QString &keys)
{
    for (QChar k : keys)
        QTest::mouseClick(pad, Qt::LeftButton, {}, keyCentre(k));
}

QImage grabPad(NumPad *pad)
{
    // One fixed pixel format lets whole images be compared and single pixels be checked against
    // qRgb() values.
    return pad->grab().toImage().convertToFormat(QImage::Format_RGB32);
}

// Whether every pixel of the bottom outline of a key is white.
bool bottomEdgeWhite(const QImage &image, const QRect &key)
{
    // Leaves out both corner pixels, which also belong to the side outlines.
    for (int x = key.left() + 1; x < key.right(); ++x) {
        if (image.pixel(x, key.bottom()) != qRgb(255, 255, 255))
            return false;
    }
    return true;
}

} // namespace

class tst_Keypad : public QObject
{
    Q_OBJECT
private slots:
    void construction();
    void typing_data();
    void typing();
    void fieldTapHidesAndShows();
    void exitKeyCloses();
    void readOnlyField();
    void hiddenFieldClosesKeypad();
    void stateSurvivesHiding();
    void digitModeField();
    void pressedKeyFace();
    void nextFieldStaysVisible_data();
    void nextFieldStaysVisible();
    void passwordField();
    void touchTyping();
    void parentWithoutSlot();
    void pauseEndsMultiTap();
    void placement_data();
    void placement();
    void oneKeypadAtATime();
    void debugLines();
};

void tst_Keypad::construction()
{
    MyLineEdit edit;
    NumPad *pad = edit.keypad();
    QVERIFY(pad);
    QCOMPARE(pad->parentWidget(), &edit);
    // The keypad is a child of its field for ownership, yet a top-level window on screen.
    QVERIFY(pad->isWindow());
    QVERIFY(!pad->isVisible());
    QCOMPARE(pad->windowTitle(), QStringLiteral("Test Keypad"));
    // Finger-sized keys.
    QVERIFY(NumPad::kKeyWidth >= 56);
    QVERIFY(NumPad::kKeyHeight >= 48);
    const QSize padSize(3 * NumPad::kKeyWidth, 5 * NumPad::kKeyHeight);
    QCOMPARE(pad->size(), padSize);
    QCOMPARE(pad->minimumSize(), pad->maximumSize());
    QCOMPARE(pad->font().family(), QStringLiteral("unifont"));
    QCOMPARE(edit.font().family(), QStringLiteral("unifont"));
    QCOMPARE(edit.font().pointSize(), 12);
    QVERIFY(edit.font().bold());
    QCOMPARE(pad->mode(), KeypadLogic::UpperCase);

    // The fifteen keys tile the window without gaps or overlaps.
    QRegion covered;
    // The union of the keys shows that there are no gaps. The sum of their areas shows that there
    // are no overlaps, as a shared pixel would count twice.
    int area = 0;
    for (int r = 0; r < KeypadLogic::Rows; ++r)
        for (int c = 0; c < KeypadLogic::Columns; ++c) {
            covered += NumPad::keyRect(r, c);
            area += NumPad::keyRect(r, c).width() * NumPad::keyRect(r, c).height();
        }
    QCOMPARE(covered, QRegion(QRect(QPoint(0, 0), padSize)));
    QCOMPARE(area, padSize.width() * padSize.height());
    QCOMPARE(NumPad::keyRect(4, 2).bottomRight(), QPoint(padSize.width() - 1, padSize.height() - 1));
}

// Keys use the names known to keyCentre(). Fields start in upper case, and each M moves on to
// lower case, digits and upper case again, so "MM" at the front means digits.
void tst_Keypad::typing_data()
{
    QTest::addColumn<QString>("initial");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("cursorAfter");
    QTest::addColumn<QString>("selected");

    QTest::newRow("ABC once") << "" << 0 << "2" << "A" << 1 << "";
    QTest::newRow("ABC twice shows B") << "" << 0 << "22" << "B" << 1 << "";
    // Three taps step through A, B and C. The fourth doesn't turn C back into A: it keeps C and
    // begins a new character.
    QTest::newRow("ABC four times shows CA") << "" << 0 << "2222" << "CA" << 2 << "";
    QTest::newRow("ABC DEF ABC") << "" << 0 << "232" << "ADA" << 3 << "";
    QTest::newRow("WXY three times") << "" << 0 << "999" << "Y" << 1 << "";
    QTest::newRow("multi-tap in the middle") << "ac" << 1 << "22" << "aBc" << 2 << "";
    QTest::newRow("digits: 1 twice") << "" << 0 << "MM11" << "11" << 2 << "";
    QTest::newRow("digits: address") << "" << 0 << "MM192.168.0.1" << "192.168.0.1" << 11 << "";
    QTest::newRow("digits: delete") << "" << 0 << "MM12D" << "1" << 1 << "";
    QTest::newRow("lower case") << "" << 0 << "M4445" << "ij" << 2 << "";
    QTest::newRow("mode three times returns to upper case") << "" << 0 << "MMM2" << "A" << 1 << "";
    QTest::newRow("delete three times") << "hello" << 5 << "DDD" << "he" << 2 << "";
    // The two taps give B, D removes it and also ends the sequence, so the next tap starts again
    // at A.
    QTest::newRow("delete after multi-tap") << "xy" << 2 << "22D2" << "xyA" << 3 << "";
    QTest::newRow("delete at the start") << "ab" << 0 << "D" << "ab" << 0 << "";
    // At the end of the text the cursor key has nothing to select; it only ends the sequence, so
    // the same letter can be entered twice.
    QTest::newRow("cursor key then same key") << "" << 0 << "2-2" << "AA" << 2 << "";
    QTest::newRow("cursor key selects a") << "ab" << 0 << "-" << "ab" << 1 << "a";
    QTest::newRow("cursor key twice selects ab") << "ab" << 0 << "--" << "ab" << 2 << "ab";
    QTest::newRow("selected a replaced") << "ab" << 0 << "-3" << "Db" << 1 << "";
    QTest::newRow("delete removes the selection") << "abc" << 0 << "--D" << "c" << 0 << "";
    // The mode key deletes selected text as well as changing the mode: "a" is selected and goes.
    QTest::newRow("mode key removes the selection") << "ab" << 0 << "-M" << "b" << 0 << "";
    QTest::newRow("asterisk then number sign") << "" << 0 << "00" << "#" << 1 << "";
    QTest::newRow("minus") << "x" << 1 << "000" << "x-" << 2 << "";
    QTest::newRow("underscore") << "x" << 1 << "0000" << "x_" << 2 << "";
    // M gives lower case and 8 gives t. Four taps of 0 step through * # - to _, the cursor key
    // ends that sequence, three more taps give -, and 2 gives a.
    QTest::newRow("user name with _ and -") << "" << 0 << "M80000-0002" << "t_-a" << 4 << "";
    QTest::newRow("e-mail style user") << "" << 0 << "M6...5" << "m@j" << 3 << "";
    // The "." key has a second character even in digit mode: one tap gives a dot, two give a
    // colon.
    QTest::newRow("address with a port") << "" << 0 << "MM10.0.0.1..21" << "10.0.0.1:21" << 11 << "";
    QTest::newRow("path") << "" << 0 << "M..3" << "/d" << 2 << "";
    QTest::newRow("exit key enters nothing") << "ab" << 2 << "MMX" << "ab" << 2 << "";
}

void tst_Keypad::typing()
{
    QFETCH(QString, initial);
    QFETCH(int, cursor);
    QFETCH(QString, keys);

    MyLineEdit edit;
    edit.setText(initial);
    // Must follow setText(), which leaves the cursor at the end.
    edit.setCursorPosition(cursor);
    edit.show();
    tapField(edit);
    NumPad *pad = edit.keypad();
    // Time stands still, so repeated taps always count as one sequence, however slowly the test
    // runs.
    pad->setClock([] { return qint64(0); }); // no pause between the taps
    QVERIFY(pad->isVisible());
    QCOMPARE(edit.cursorPosition(), cursor); // the tap did not move it

    tapKeys(pad, keys);

    QTEST(edit.text(), "text");
    QTEST(edit.cursorPosition(), "cursorAfter");
    QTEST(edit.selectedText(), "selected");
    QVERIFY(!edit.text().contains(QChar(0)));
}

// A press closes an open keypad and the release opens it, so a full tap on a field always ends
// with the keypad shown.
void tst_Keypad::fieldTapHidesAndShows()
{
    MyLineEdit edit;
    edit.setText(QStringLiteral("abcdef"));
    edit.setCursorPosition(2);
    edit.show();
    NumPad *pad = edit.keypad();
    const QPoint end(edit.width() - 3, edit.height() / 2);

    QTest::mousePress(&edit, Qt::LeftButton, {}, end);
    QVERIFY(!pad->isVisible());
    QTest::mouseRelease(&edit, Qt::LeftButton, {}, end);
    QVERIFY(pad->isVisible());
    QTest::mousePress(&edit, Qt::LeftButton, {}, end);
    QVERIFY(!pad->isVisible());
    // In a plain line edit this drag would select text, and the double click below would select a
    // word.
    QTest::mouseMove(&edit, QPoint(3, edit.height() / 2));
    QTest::mouseRelease(&edit, Qt::LeftButton, {}, QPoint(3, edit.height() / 2));
    QVERIFY(pad->isVisible());
    QTest::mouseDClick(&edit, Qt::LeftButton, {}, end);
    QTest::mouseRelease(&edit, Qt::LeftButton, {}, end);
    QVERIFY(pad->isVisible());

    // No touch placed the cursor or selected anything.
    QCOMPARE(edit.cursorPosition(), 2);
    QVERIFY(!edit.hasSelectedText());
    QCOMPARE(edit.text(), QStringLiteral("abcdef"));
}

void tst_Keypad::exitKeyCloses()
{
    MyLineEdit edit;
    edit.show();
    tapField(edit);
    NumPad *pad = edit.keypad();
    tapKeys(pad, QStringLiteral("2X"));
    QVERIFY(!pad->isVisible());
    QCOMPARE(edit.text(), QStringLiteral("A"));
    tapField(edit);
    QVERIFY(pad->isVisible());
    tapKeys(pad, QStringLiteral("2")); // a new character, the sequence ended with X
    QCOMPARE(edit.text(), QStringLiteral("AA"));
}

void tst_Keypad::readOnlyField()
{
    MyLineEdit edit;
    edit.setText(QStringLiteral("ab"));
    edit.show();
    tapField(edit);
    // The keypad is already open when the field becomes read-only, so its keys must be ignored as
    // well. The next tap closes it on the press and must not reopen it on the release.
    edit.setReadOnly(true);
    tapKeys(edit.keypad(), QStringLiteral("2D"));
    QCOMPARE(edit.text(), QStringLiteral("ab"));
    tapField(edit);
    QVERIFY(!edit.keypad()->isVisible());
}

void tst_Keypad::hiddenFieldClosesKeypad()
{
    QWidget page;
    auto *edit = new MyLineEdit(&page);
    page.show();
    tapField(*edit);
    QVERIFY(edit->keypad()->isVisible());
    // Hiding a widget reaches its ordinary children but not child windows, so the field has to
    // close its keypad itself.
    page.hide();
    QVERIFY(!edit->keypad()->isVisible());
}

void tst_Keypad::stateSurvivesHiding()
{
    MyLineEdit edit;
    edit.show();
    tapField(edit);
    NumPad *pad = edit.keypad();
    pad->setClock([] { return qint64(0); });
    tapKeys(pad, QStringLiteral("M2"));
    tapField(edit); // hides and shows again
    QCOMPARE(pad->mode(), KeypadLogic::LowerCase);
    // Gives "b" and not "ab": the mode and the unfinished sequence both outlast the hiding, unlike
    // after the exit key.
    tapKeys(pad, QStringLiteral("2"));
    QCOMPARE(edit.text(), QStringLiteral("b"));
}

void tst_Keypad::digitModeField()
{
    MyLineEdit edit;
    edit.setKeypadMode(KeypadLogic::Digits);
    edit.show();
    tapField(edit);
    // In a letter mode four taps of this key would end in a single "_". Digits do not cycle, so
    // each tap adds a zero.
    tapKeys(edit.keypad(), QStringLiteral("0000"));
    QCOMPARE(edit.text(), QStringLiteral("0000"));
}

void tst_Keypad::pressedKeyFace()
{
    MyLineEdit edit;
    edit.show();
    tapField(edit);
    NumPad *pad = edit.keypad();
    const QRect abc = NumPad::keyRect(0, 1);

    const QImage fresh = grabPad(pad);
    QVERIFY(!bottomEdgeWhite(fresh, abc)); // the dotted outline

    // After each tap the key still shows all its letters, the one entered picked out.
    QTest::mousePress(pad, Qt::LeftButton, {}, abc.center());
    const QImage pressed = grabPad(pad);
    QTest::mouseRelease(pad, Qt::LeftButton, {}, abc.center());
    QCOMPARE(pad->face(0, 1), QStringLiteral("ABC"));
    QCOMPARE(pad->chosenCharacter(), QStringLiteral("A"));
    QVERIFY(pressed.copy(abc) != fresh.copy(abc));
    QCOMPARE(pressed.copy(NumPad::keyRect(0, 2)), fresh.copy(NumPad::keyRect(0, 2)));
    tapKeys(pad, QStringLiteral("2"));
    QCOMPARE(pad->face(0, 1), QStringLiteral("ABC"));
    QCOMPARE(pad->chosenCharacter(), QStringLiteral("B"));
    const QImage second = grabPad(pad);
    QVERIFY(second.copy(abc) != pressed.copy(abc)); // another letter picked out
    QCOMPARE(edit.text(), QStringLiteral("B"));

    // The mode key names the next mode and repaints every face in lower case.
    QCOMPARE(pad->face(4, 0), QStringLiteral("abc"));
    tapKeys(pad, QStringLiteral("M"));
    QCOMPARE(pad->face(4, 0), QStringLiteral("123"));
    QCOMPARE(pad->face(0, 1), QStringLiteral("abc"));
    QVERIFY(pad->chosenCharacter().isEmpty());
    const QImage lower = grabPad(pad);
    QVERIFY(lower.copy(NumPad::keyRect(0, 2)) != fresh.copy(NumPad::keyRect(0, 2)));
    tapKeys(pad, QStringLiteral("M"));
    QCOMPARE(pad->face(4, 0), QStringLiteral("ABC"));
    QCOMPARE(pad->face(0, 1), QStringLiteral("2"));
    tapKeys(pad, QStringLiteral("M"));
    QCOMPARE(grabPad(pad), fresh);
}

// A form of two fields, as the account pages have them: the pad of the first never
// covers the second, wherever the form stands.
void tst_Keypad::nextFieldStaysVisible_data()
{
    QTest::addColumn<int>("firstTop");
    QTest::addColumn<int>("gap");
    QTest::newRow("near the top") << 100 << 2;
    QTest::newRow("top") << 0 << 10;
    QTest::newRow("above the middle") << 140 << 2;
    QTest::newRow("low") << 330 << 2;
}

void tst_Keypad::nextFieldStaysVisible()
{
    QFETCH(int, firstTop);
    QFETCH(int, gap);
    QWidget window;
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.setFixedSize(320, 480);
    window.move(0, 0);
    auto *user = new MyLineEdit(&window);
    user->setGeometry(10, firstTop, 300, 48);
    auto *password = new MyLineEdit(&window);
    password->setGeometry(10, firstTop + 48 + gap, 300, 48);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    for (MyLineEdit *field : {user, password}) {
        tapField(*field);
        const QRect padRect = field->keypad()->frameGeometry();
        QVERIFY(window.frameGeometry().contains(padRect));
        QVERIFY(!padRect.intersects(QRect(field->mapToGlobal(QPoint(0, 0)), field->size())));
    }
    tapField(*user);
    const QRect padRect = user->keypad()->frameGeometry();
    QVERIFY2(!padRect.intersects(QRect(password->mapToGlobal(QPoint(0, 0)), password->size())),
             qPrintable(QStringLiteral("keypad at y %1 covers the next field at y %2")
                            .arg(padRect.y()).arg(password->mapToGlobal(QPoint(0, 0)).y())));
}

// A password field: masked, "보기" shows it, and the character just typed is readable
// until the field's own timer masks it again.
void tst_Keypad::passwordField()
{
    QWidget window;
    window.setFixedSize(320, 480);
    auto *edit = new MyLineEdit(&window);
    edit->setGeometry(10, 10, 300, 48);
    edit->setEchoMode(QLineEdit::Password); // as the plug-ins make their fields
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QVERIFY(edit->isPasswordField());
    const QRect reveal = edit->revealArea();
    QVERIFY(reveal.width() >= 48 && reveal.height() >= 48);
    QCOMPARE(reveal.right(), edit->rect().right());
    QVERIFY(edit->textMargins().right() >= reveal.width()); // the text never runs under it

    edit->setPeekDuration(200);
    edit->keypad()->setClock([] { return qint64(0); });
    QTest::mouseClick(edit, Qt::LeftButton, {}, QPoint(5, edit->height() / 2));
    NumPad *pad = edit->keypad();
    QVERIFY(pad->isVisible());
    tapKeys(pad, QStringLiteral("M")); // lower case
    tapKeys(pad, QStringLiteral("22")); // "a", then "b" in its place
    QSignalSpy peekEnded(edit, &MyLineEdit::peekEnded);
    QCOMPARE(edit->text(), QStringLiteral("b"));
    QCOMPARE(edit->displayText(), QString(edit->displayText().size(), edit->displayText().at(0)));
    QCOMPARE(edit->peekedCharacter(), QStringLiteral("b"));
    const QImage peeking = edit->grab().toImage();
    QVERIFY(peekEnded.wait(5000)); // the timer's own event, no sleep
    QVERIFY(edit->peekedCharacter().isEmpty());
    QVERIFY(edit->grab().toImage() != peeking);

    // A delete shows nothing; a new character peeks again.
    tapKeys(pad, QStringLiteral("3"));
    QCOMPARE(edit->peekedCharacter(), QStringLiteral("d"));
    tapKeys(pad, QStringLiteral("D"));
    QVERIFY(edit->peekedCharacter().isEmpty());
    QCOMPARE(edit->text(), QStringLiteral("b"));

    // "보기" shows the whole text, and masks it again; the keypad stays open.
    const QImage hidden = edit->grab().toImage();
    QTest::mouseClick(edit, Qt::LeftButton, {}, reveal.center());
    QVERIFY(edit->isRevealed());
    QVERIFY(pad->isVisible());
    QCOMPARE(edit->echoMode(), QLineEdit::Normal);
    QCOMPARE(edit->displayText(), QStringLiteral("b"));
    QVERIFY(edit->grab().toImage().copy(reveal) != hidden.copy(reveal)); // the toggle shows it is on
    QTest::mouseClick(edit, Qt::LeftButton, {}, reveal.center());
    QVERIFY(!edit->isRevealed());
    QCOMPARE(edit->echoMode(), QLineEdit::Password);
    QVERIFY(edit->displayText() != QStringLiteral("b"));
}

void tst_Keypad::touchTyping()
{
    MyLineEdit edit;
    edit.show();
    tapField(edit);
    NumPad *pad = edit.keypad();
    pad->setClock([] { return qint64(0); });
    QVERIFY(QTest::qWaitForWindowExposed(pad));
    const std::unique_ptr<QPointingDevice> screen(QTest::createTouchDevice());
    for (QChar k : QStringLiteral("223")) {
        // The temporary sequence sends its event when it is destroyed at the end of the statement,
        // so press and release arrive as two events.
        QTest::touchEvent(pad, screen.get()).press(0, keyCentre(k), pad);
        QTest::touchEvent(pad, screen.get()).release(0, keyCentre(k), pad);
    }
    // Waits for the text, as touch events may be handled later than the calls that send them. The
    // two taps of 2 give B, and 3 gives D.
    QTRY_COMPARE(edit.text(), QStringLiteral("BD"));
}

// A parent that is a plain widget has nothing to receive the key, so the test listens to the
// signal itself.
void tst_Keypad::parentWithoutSlot()
{
    QWidget plain;
    auto *pad = new NumPad(&plain);
    QSignalSpy keys(pad, &NumPad::sigSelectKey);
    pad->show();
    QTest::mouseClick(pad, Qt::LeftButton, {}, keyCentre(QLatin1Char('2')));
    QCOMPARE(keys.count(), 1);
    QCOMPARE(keys.at(0).at(0).toString(), QStringLiteral("A"));
}

void tst_Keypad::pauseEndsMultiTap()
{
    MyLineEdit edit;
    edit.show();
    tapField(edit);
    NumPad *pad = edit.keypad();
    QCOMPARE(pad->tapWindow(), 1000);
    qint64 now = 0;
    // Captured by reference: raising now moves the keypad's clock forward without any waiting.
    pad->setClock([&now] { return now; });
    tapKeys(pad, QStringLiteral("M2"));
    now += 1500;
    // 1500 ms exceed the window of 1000, so a second "a" begins. The tap 400 ms later is within it
    // and turns that "a" into "b".
    tapKeys(pad, QStringLiteral("2"));
    QCOMPARE(edit.text(), QStringLiteral("aa"));
    now += 400;
    tapKeys(pad, QStringLiteral("2"));
    QCOMPARE(edit.text(), QStringLiteral("ab"));

    pad->setTapWindow(200);
    now += 300;
    // 300 ms would have continued the sequence before; with the window at 200 it starts a new "a".
    tapKeys(pad, QStringLiteral("2"));
    QCOMPARE(edit.text(), QStringLiteral("aba"));
}

// In a 320x480 window the keypad opens beside its field, wherever the field is, and
// stays inside the window.
void tst_Keypad::placement_data()
{
    // Five rows of at least 48 pixels need 240 or more. A field at 150 leaves 480 - 198 = 282
    // below it and one at 260 leaves 260 above, but one at 216 leaves only 216 on each side.
    QTest::addColumn<int>("fieldTop");
    QTest::addColumn<bool>("insideWindow");
    QTest::newRow("top") << 0 << true;
    QTest::newRow("upper third") << 150 << true;
    QTest::newRow("lower half") << 260 << true;
    QTest::newRow("bottom") << 432 << true;
    // No room for the keypad on either side inside the window: it leaves the window
    // rather than cover the field.
    QTest::newRow("across the middle") << 216 << false;
}

void tst_Keypad::placement()
{
    QFETCH(int, fieldTop);
    QFETCH(bool, insideWindow);
    QWidget window;
    // Without a frame the window's outer geometry is exactly 320x480, so the space around the
    // field is known.
    window.setWindowFlags(Qt::FramelessWindowHint);
    window.setFixedSize(320, 480);
    window.move(0, 0);
    auto *edit = new MyLineEdit(&window);
    edit->setGeometry(10, fieldTop, 300, 48);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    tapField(*edit);
    NumPad *pad = edit->keypad();
    QVERIFY(pad->isVisible());

    // Global coordinates, because the keypad is a separate window and its position is not relative
    // to the field.
    const QRect field(edit->mapToGlobal(QPoint(0, 0)), edit->size());
    const QRect padRect = pad->frameGeometry();
    QVERIFY2(!padRect.intersects(field),
             qPrintable(QStringLiteral("keypad %1,%2 %3x%4 covers its field at y %5")
                            .arg(padRect.x()).arg(padRect.y()).arg(padRect.width())
                            .arg(padRect.height()).arg(field.y())));
    if (insideWindow)
        QVERIFY(window.frameGeometry().contains(padRect));
    else
        QVERIFY(edit->screen()->availableGeometry().contains(padRect));
}

void tst_Keypad::oneKeypadAtATime()
{
    QWidget window;
    window.setFixedSize(320, 480);
    auto *first = new MyLineEdit(&window);
    first->setGeometry(10, 10, 300, 48);
    auto *second = new MyLineEdit(&window);
    second->setGeometry(10, 70, 300, 48);
    window.show();

    tapField(*first);
    QVERIFY(first->keypad()->isVisible());
    // Opening the second keypad must close the first, although the two fields share only their
    // window.
    tapField(*second);
    QVERIFY(second->keypad()->isVisible());
    QVERIFY(!first->keypad()->isVisible());

    // A keypad of another library's copy (found by its class name) closes too.
    QWidget plain;
    // Its parent is no line edit and it is shown directly, so no field has ever opened it or holds
    // a pointer to it.
    auto *foreign = new NumPad(&plain);
    foreign->show();
    tapField(*first);
    QVERIFY(!foreign->isVisible());
    QVERIFY(!second->keypad()->isVisible());
    QVERIFY(first->keypad()->isVisible());
}

void tst_Keypad::debugLines()
{
    MyLineEdit edit;
    edit.show();
    tapField(edit);
    // Upper-case letter, delete, cursor, mode, lower-case letter, exit.
    for (const char *line : {"set Key", "main emit before", "del", "left", "main emit before",
                             "main emit before", "exit"})
        QTest::ignoreMessage(QtDebugMsg, line);
    // A message announced above that doesn't appear fails the test, so "main emit before" has to
    // be printed three times. The keys enter A, delete it, leave the cursor at the end, switch to
    // lower case, enter a and close.
    tapKeys(edit.keypad(), QStringLiteral("2D-M2X"));
    QCOMPARE(edit.text(), QStringLiteral("a"));
}

QTEST_MAIN(tst_Keypad)
#include "tst_keypad.moc"
