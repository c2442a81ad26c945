// Reply parsing of the control connection and the 227 reply; names on a console line.
#include "dataconnection.h"
#include "handler_util.h"
#include "receiver.h"

#include <QTest>

using namespace oruftp;

// Feeds byte arrays held in memory to parseReply, parsePasvReply and detail::consoleNames and
// compares what comes back; no server or socket takes part. Most tests are table-driven: a slot
// ending in _data fills the rows, and Qt Test then runs the slot of the same name once per row.
// QFETCH finds a column by its name, so the names and types given to addColumn and QFETCH must
// agree. The slots share no state.
class tst_Replies : public QObject {
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void twoRepliesInOneRead();
    void tooLong();
    void pasv_data();
    void pasv();
    void consoleNames_data();
    void consoleNames();
};

void tst_Replies::parse_data()
{
    QTest::addColumn<QByteArray>("input");
    QTest::addColumn<int>("status");
    QTest::addColumn<int>("code");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("used");

    const int complete = ParsedReply::Complete;
    const int incomplete = ParsedReply::Incomplete;
    // The text leaves out the final line end but the used count includes it: "220 ready" is 9
    // bytes, and CR LF makes 11.
    QTest::newRow("single line") << QByteArray("220 ready\r\n") << complete << 220 << QByteArray("220 ready") << 11;
    QTest::newRow("LF only") << QByteArray("230 ok\n") << complete << 230 << QByteArray("230 ok") << 7;
    QTest::newRow("code alone") << QByteArray("200\r\n") << complete << 200 << QByteArray("200") << 5;
    QTest::newRow("no line end yet") << QByteArray("220 rea") << incomplete << 0 << QByteArray() << 0;
    QTest::newRow("empty") << QByteArray() << incomplete << 0 << QByteArray() << 0;
    // Inner line ends stay in the text, the last one goes. The lines take 15 + 7 + 7 + 9 = 38
    // bytes.
    QTest::newRow("multi-line")
        << QByteArray("211-Features:\r\n MDTM\r\n SIZE\r\n211 End\r\n") << complete << 211
        << QByteArray("211-Features:\r\n MDTM\r\n SIZE\r\n211 End") << 38;
    // A dash after the code does not close the reply, even with the same code; "220 c" with a
    // blank does. Three lines of 7 bytes give 21.
    QTest::newRow("multi-line, inner line with the code and a dash")
        << QByteArray("220-a\r\n220-b\r\n220 c\r\n") << complete << 220 << QByteArray("220-a\r\n220-b\r\n220 c") << 21;
    QTest::newRow("multi-line, other code inside")
        << QByteArray("220-a\r\n230 not the end\r\n220 end\r\n") << complete << 220
        << QByteArray("220-a\r\n230 not the end\r\n220 end") << 33;
    QTest::newRow("multi-line not finished") << QByteArray("220-a\r\n220-b\r\n") << incomplete << 0 << QByteArray() << 0;
    // A line that is no reply still counts as Complete, with code 0 and its 7 bytes used, so a
    // reader can step past it instead of waiting for more.
    QTest::newRow("not a reply line") << QByteArray("hello\r\n") << complete << 0 << QByteArray("hello") << 7;
    QTest::newRow("digits without blank") << QByteArray("2200 x\r\n") << complete << 0 << QByteArray("2200 x") << 8;
}

void tst_Replies::parse()
{
    QFETCH(QByteArray, input);
    QFETCH(int, status);
    QFETCH(int, code);
    QFETCH(QByteArray, text);
    QFETCH(int, used);
    const ParsedReply r = parseReply(input);
    QCOMPARE(int(r.status), status);
    // For an incomplete reply the status alone is compared; the zeros in those rows are
    // placeholders.
    if (r.status == ParsedReply::Complete) {
        QCOMPARE(r.code, code);
        QCOMPARE(r.text, text);
        QCOMPARE(int(r.used), used);
    }
}

// A read that carries 150 and 226 together gives two replies.
void tst_Replies::twoRepliesInOneRead()
{
    const QByteArray buf("150 Opening data connection\r\n226 Transfer complete\r\n");
    const ParsedReply first = parseReply(buf);
    QCOMPARE(first.code, 150);
    // The second parse starts where the first stopped, at byte 29 of 52. The view copies nothing,
    // so buf has to outlive it.
    const ParsedReply second = parseReply(QByteArrayView(buf).sliced(first.used));
    QCOMPARE(second.status, ParsedReply::Complete);
    QCOMPARE(second.code, 226);
    QCOMPARE(first.used + second.used, buf.size());
}

void tst_Replies::tooLong()
{
    // Three ways past a limit of 64 bytes: a line with no end, a multi-line reply still open, and
    // a finished single line of 106 bytes. The last shows that a complete reply is measured too.
    QCOMPARE(parseReply(QByteArray(100, 'x'), 64).status, ParsedReply::TooLong);
    QCOMPARE(parseReply("220-" + QByteArray(100, 'x') + "\r\n", 64).status, ParsedReply::TooLong);
    QCOMPARE(parseReply("220 " + QByteArray(100, 'x') + "\r\n", 64).status, ParsedReply::TooLong);
}

void tst_Replies::pasv_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<quint32>("host");
    QTest::addColumn<int>("port");
    // The first octet lands in the highest byte of the host, and the port is 39 * 256 + 16 =
    // 10000.
    QTest::newRow("parentheses") << QByteArray("227 Entering Passive Mode (127,0,0,1,39,16).") << true
                                 << quint32(0x7f000001) << 10000;
    QTest::newRow("no parentheses") << QByteArray("227 Entering Passive Mode 192,168,1,2,4,1") << true
                                    << quint32(0xc0a80102) << 1025;
    QTest::newRow("octet too large") << QByteArray("227 (300,0,0,1,4,1)") << false << quint32(0) << 0;
    QTest::newRow("too few numbers") << QByteArray("227 (127,0,0,1,4)") << false << quint32(0) << 0;
    QTest::newRow("port 0") << QByteArray("227 (127,0,0,1,0,0)") << false << quint32(0) << 0;
}

void tst_Replies::pasv()
{
    QFETCH(QByteArray, text);
    QFETCH(bool, ok);
    QFETCH(quint32, host);
    QFETCH(int, port);
    quint32 gotHost = 0;
    quint16 gotPort = 0;
    QCOMPARE(parsePasvReply(text, gotHost, gotPort), ok);
    if (ok) {
        QCOMPARE(gotHost, host);
        QCOMPARE(int(gotPort), port);
    }
}

void tst_Replies::consoleNames_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QList<QByteArray>>("names");
    // A line without names is valid and gives an empty list, which differs from the missing value
    // an open quote gives.
    QTest::newRow("empty") << QByteArray() << true << QList<QByteArray>{};
    QTest::newRow("blanks only") << QByteArray(" \t ") << true << QList<QByteArray>{};
    QTest::newRow("two plain") << QByteArray("a.txt b.txt") << true << QList<QByteArray>{"a.txt", "b.txt"};
    QTest::newRow("runs of blanks") << QByteArray("  a \t b  ") << true << QList<QByteArray>{"a", "b"};
    // The bytes are UTF-8. The blank after \x84 also ends that escape; a hex digit there would be
    // read as part of it.
    QTest::newRow("double quotes keep blanks")
        << QByteArray("\"\xec\x82\xac\xec\xa7\x84 2024.jpg\" new.jpg") << true
        << QList<QByteArray>{"\xec\x82\xac\xec\xa7\x84 2024.jpg", "new.jpg"};
    QTest::newRow("single quotes hold a double one") << QByteArray("'say \"hi\".txt' b") << true
                                                     << QList<QByteArray>{"say \"hi\".txt", "b"};
    QTest::newRow("quoted part inside a name") << QByteArray("my\" \"file.txt") << true
                                               << QList<QByteArray>{"my file.txt"};
    QTest::newRow("empty quotes are a name") << QByteArray("\"\" b") << true << QList<QByteArray>{"", "b"};
    QTest::newRow("quote left open") << QByteArray("\"a b c") << false << QList<QByteArray>{};
}

void tst_Replies::consoleNames()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, ok);
    QFETCH(QList<QByteArray>, names);
    const std::optional<QList<QByteArray>> got = detail::consoleNames(line);
    QCOMPARE(got.has_value(), ok);
    // QCOMPARE leaves the function on a mismatch, so got holds a value whenever this line
    // dereferences it.
    if (ok)
        QCOMPARE(*got, names);
}

QTEST_GUILESS_MAIN(tst_Replies)
#include "tst_replies.moc"
