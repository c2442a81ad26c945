// The per-session command line buffer.
#include "commandline.h"

#include <QTest>

using namespace oruftpd;

// Feeds byte pieces to LineBuffer and single lines to splitCommand, and compares what comes out.
// Qt Test calls lines() and split() once for each row of the _data slot of the same name, so a new
// case needs only a new row. No socket or server takes part.
class tst_CommandLine : public QObject {
    Q_OBJECT
private slots:
    void lines_data();
    void lines();
    void overlongLineInPieces();
    void split_data();
    void split();
};

// Input is fed in the pieces given (separated by '|'); out lists the lines, "!" for a
// refused overlong line.
void tst_CommandLine::lines_data()
{
    QTest::addColumn<QByteArrayList>("pieces");
    QTest::addColumn<QByteArrayList>("lines");

    QTest::newRow("CRLF") << QByteArrayList{"NOOP\r\n"} << QByteArrayList{"NOOP"};
    QTest::newRow("LF only") << QByteArrayList{"NOOP\n"} << QByteArrayList{"NOOP"};
    QTest::newRow("pipelined") << QByteArrayList{"USER a\r\nPASS b\r\nPWD\r\n"} << QByteArrayList{"USER a", "PASS b", "PWD"};
    // The CR and the LF of one line end come in different pieces, so the CR can only be dropped
    // once the LF has been seen.
    QTest::newRow("split over reads") << QByteArrayList{"US", "ER bo", "b\r", "\n"} << QByteArrayList{"USER bob"};
    QTest::newRow("incomplete tail stays") << QByteArrayList{"NOOP\r\nPW"} << QByteArrayList{"NOOP"};
    QTest::newRow("CR inside kept") << QByteArrayList{"A\rB\r\n"} << QByteArrayList{"A\rB"};
    QTest::newRow("empty line") << QByteArrayList{"\r\n"} << QByteArrayList{""};
    // The byte counts are given because the data holds a zero byte, at which a plain C string
    // would end.
    QTest::newRow("binary") << QByteArrayList{QByteArray("\x00\xff\x80x\n", 5)} << QByteArrayList{QByteArray("\x00\xff\x80x", 4)};
    // The limit counts the text alone: 1024 characters plus CR LF still pass, 1025 do not.
    QTest::newRow("exactly the limit")
        << QByteArrayList{QByteArray(1024, 'a') + "\r\n"} << QByteArrayList{QByteArray(1024, 'a')};
    QTest::newRow("one over the limit, next line served")
        << QByteArrayList{QByteArray(1025, 'a') + "\r\nNOOP\r\n"} << QByteArrayList{"!", "NOOP"};
}

void tst_CommandLine::lines()
{
    QFETCH(QByteArrayList, pieces);
    QFETCH(QByteArrayList, lines);
    LineBuffer buffer;
    QByteArrayList got;
    for (const QByteArray &piece : pieces) {
        buffer.append(std::string_view(piece.constData(), size_t(piece.size())));
        // One piece may complete several lines or none, so the buffer is drained after each
        // append.
        for (CommandLine line; buffer.next(line);)
            got << (line.tooLong ? QByteArray("!") : QByteArray::fromStdString(line.text));
    }
    QCOMPARE(got, lines);
}

void tst_CommandLine::overlongLineInPieces()
{
    // 10 MB without a line end: refused once, memory stays bounded, the next line works.
    LineBuffer buffer;
    int refused = 0;
    const std::string piece(64 * 1024, 'x');
    for (int i = 0; i < 160; ++i) {
        buffer.append(piece);
        for (CommandLine line; buffer.next(line);) {
            QVERIFY(line.tooLong);
            ++refused;
        }
    }
    buffer.append("tail\r\nNOOP\r\n");
    CommandLine line;
    // The text "tail" still belongs to the refused line and goes with it, so the first line to
    // come out is NOOP.
    QVERIFY(buffer.next(line));
    QVERIFY(!line.tooLong);
    QCOMPARE(line.text, std::string("NOOP"));
    QCOMPARE(refused, 1);
    QVERIFY(buffer.empty());

    // The one-call form keeps the same order and the same tooLong mark: 2000 characters are
    // refused, the line after them is kept.
    const auto all = parseCommandLines(std::string(2000, 'y') + "\nA\n");
    QCOMPARE(all.size(), size_t(2));
    QVERIFY(all[0].tooLong);
    QCOMPARE(all[1].text, std::string("A"));
}

void tst_CommandLine::split_data()
{
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("verb");
    QTest::addColumn<QString>("arg");
    QTest::addColumn<bool>("hasArg");
    QTest::newRow("lower-case verb") << "user bob" << "USER" << "bob" << true;
    QTest::newRow("no argument") << "PWD" << "PWD" << "" << false;
    // The blank alone makes hasArg true. PWD above has the same empty arg but hasArg false, so a
    // caller can tell the two apart.
    QTest::newRow("empty argument") << "PASS " << "PASS" << "" << true;
    QTest::newRow("argument with blanks") << "STOR my file.txt" << "STOR" << "my file.txt" << true;
}

void tst_CommandLine::split()
{
    QFETCH(QString, line);
    const SplitCommand cmd = splitCommand(line.toStdString());
    QTEST(QString::fromStdString(cmd.verb), "verb");
    QTEST(QString::fromStdString(cmd.arg), "arg");
    QTEST(cmd.hasArg, "hasArg");
}

QTEST_APPLESS_MAIN(tst_CommandLine)
#include "tst_commandline.moc"
