// The scan parser over the output of "iwlist rausb0 scanning".
#include "scanparser.h"

#include <QTest>

using Row = QStringList; // address, ESSID, bit rates

class tst_ScanParser : public QObject
{
    Q_OBJECT

private slots:
    void rows_data();
    void rows();
    void rawFieldsKeepLineEnds();
    void longLinesAreReadInPieces();
    void columns_data();
    void columns();
};

namespace {

// Feeds the output to a fresh parser, in one piece or byte by byte, and reduces the rows found to
// their three text columns for comparison.
QList<Row> parseAll(const QByteArray &output, bool byteByByte = false)
{
    ScanParser parser;
    QList<AccessPoint> found;
    if (byteByByte) {
        for (char c : output)
            found += parser.push(QByteArray(1, c));
    } else {
        found += parser.push(output);
    }
    // A last line without a line end is still pending after the final push, and finish() has to
    // hand out the row it completes.
    found += parser.finish();
    QList<Row> rows;
    for (const AccessPoint &ap : found)
        rows << Row{ap.address, ap.essid, ap.bitRates};
    return rows;
}

// Builds one block as the tool prints it. An empty ESSID or rates argument leaves that line out
// altogether, and the number must be a single digit because the leading 0 is fixed.
QByteArray cell(int number, const QByteArray &address, const QByteArray &essidLine, const QByteArray &ratesLine)
{
    QByteArray out = "          Cell 0" + QByteArray::number(number) + " - Address: " + address + "\n";
    if (!essidLine.isEmpty())
        out += "                    " + essidLine + "\n";
    // These lines carry none of the three markers and lie between the ESSID and the rates, so the
    // parser has to pass over them without losing what it has collected.
    out += "                    Mode:Managed\n                    Channel:6\n"
           "                    Encryption key:off\n";
    if (!ratesLine.isEmpty())
        out += "                    " + ratesLine + "\n";
    out += "                    Quality=70/70  Signal level=-40 dBm\n";
    return out;
}

const QByteArray kHeader = "rausb0    Scan completed :\n";

} // namespace

Q_DECLARE_METATYPE(QList<Row>)

void tst_ScanParser::rows_data()
{
    QTest::addColumn<QByteArray>("output");
    QTest::addColumn<QList<Row>>("expected");

    // The address begins with a blank because the column takes what follows the colon of
    // "Address:" unchanged at the front.
    QTest::newRow("one cell")
        << kHeader + cell(1, "00:14:BF:3C:2A:10", "ESSID:\"home\"", "Bit Rates:54 Mb/s")
        << QList<Row>{{" 00:14:BF:3C:2A:10", "home", "54 Mb/s"}};
    QTest::newRow("empty ESSID")
        << kHeader + cell(1, "00:14:BF:3C:2A:10", "ESSID:\"\"", "Bit Rates:54 Mb/s")
        << QList<Row>{{" 00:14:BF:3C:2A:10", "", "54 Mb/s"}};
    // The continuation line has no marker of its own and is dropped, so 11 and 54 Mb/s are missing
    // from the first expected row.
    QTest::newRow("two cells, rates continued on further lines")
        << kHeader + cell(1, "00:14:BF:3C:2A:10", "ESSID:\"home\"", "Bit Rates:1 Mb/s; 2 Mb/s; 5.5 Mb/s")
               + "                              11 Mb/s; 54 Mb/s\n"
               + cell(2, "00:0F:66:01:02:03", "ESSID:\"my cafe\"", "Bit Rates:11 Mb/s")
        << QList<Row>{{" 00:14:BF:3C:2A:10", "home", "1 Mb/s; 2 Mb/s; 5.5 Mb/s"},
                      {" 00:0F:66:01:02:03", "my cafe", "11 Mb/s"}};
    // Cell 1 leaves address and rates behind. Cell 2 replaces the address, and its ESSID completes
    // the row while the rates are still the 54 of cell 1. The 11 Mb/s come too late and find no
    // ESSID to go with.
    QTest::newRow("block without ESSID lends its rates to the next")
        << kHeader + cell(1, "00:14:BF:3C:2A:10", {}, "Bit Rates:54 Mb/s")
               + cell(2, "00:0F:66:01:02:03", "ESSID:\"next\"", "Bit Rates:11 Mb/s")
        << QList<Row>{{" 00:0F:66:01:02:03", "next", "54 Mb/s"}};
    // Address and ESSID of the first cell are replaced by those of the second before any rates
    // arrive, so only one row is completed.
    QTest::newRow("block without rates yields no row of its own")
        << kHeader + cell(1, "00:14:BF:3C:2A:10", "ESSID:\"first\"", {})
               + cell(2, "00:0F:66:01:02:03", "ESSID:\"second\"", "Bit Rates:11 Mb/s")
        << QList<Row>{{" 00:0F:66:01:02:03", "second", "11 Mb/s"}};
    QTest::newRow("no cells") << QByteArray("rausb0    No scan results\n") << QList<Row>{};
    // The rates line is the third part and has no line end, so this row depends on finish().
    QTest::newRow("last line without line end")
        << QByteArray("Address: 00:14:BF:3C:2A:10\nESSID:\"x\"\nBit Rates:54 Mb/s")
        << QList<Row>{{" 00:14:BF:3C:2A:10", "x", "54 Mb/s"}};
    // The carriage return must not show in any column, although the raw fields still hold the line
    // end when a row is made.
    QTest::newRow("carriage returns")
        << QByteArray("Address: 00:14:BF:3C:2A:10\r\nESSID:\"x\"\r\nBit Rates:54 Mb/s\r\n")
        << QList<Row>{{" 00:14:BF:3C:2A:10", "x", "54 Mb/s"}};
}

void tst_ScanParser::rows()
{
    QFETCH(QByteArray, output);
    QFETCH(QList<Row>, expected);
    QCOMPARE(parseAll(output), expected);
    // Single bytes split every marker and line across pushes, so the parser has to keep unfinished
    // text from one push to the next.
    QCOMPARE(parseAll(output, true), expected); // however the pipe delivers it
}

void tst_ScanParser::rawFieldsKeepLineEnds()
{
    ScanParser parser;
    QList<AccessPoint> rows = parser.push("Address: 00:14:BF:3C:2A:10\nESSID:\"home\"\nBit Rates:54 Mb/s\n");
    // The third field completes the row, and its line end lets push() return it at once without
    // finish().
    QCOMPARE(rows.size(), 1);
    // Raw fields hold everything behind the marker up to and including the line feed. Quotes and
    // line ends are removed only in the text columns.
    QCOMPARE(rows[0].rawAddress, QByteArray(" 00:14:BF:3C:2A:10\n"));
    QCOMPARE(rows[0].rawEssid, QByteArray("\"home\"\n"));
    QCOMPARE(rows[0].rawRates, QByteArray("54 Mb/s\n"));
}

void tst_ScanParser::longLinesAreReadInPieces()
{
    // A marker beyond the 255th character of a line starts a read of its own and
    // is found; one cut by the read boundary is not.
    const QByteArray found = QByteArray(255, 'x') + "ESSID:\"far\"\n";
    // A read takes at most 255 characters. After 250 x only "ESSID" still fits and the colon
    // begins the next piece, so neither piece contains the whole marker. With 255 x the marker
    // starts the second piece intact.
    const QByteArray cut = QByteArray(250, 'x') + "ESSID:\"cut\"\n";
    const QByteArray rest = "Address: 00:14:BF:3C:2A:10\nBit Rates:54 Mb/s\n";
    QCOMPARE(parseAll(found + rest), (QList<Row>{{" 00:14:BF:3C:2A:10", "far", "54 Mb/s"}}));
    // Address and rates alone make no row, so the missed marker leaves the list empty.
    QCOMPARE(parseAll(cut + rest), QList<Row>{});
}

void tst_ScanParser::columns_data()
{
    QTest::addColumn<QByteArray>("address");
    QTest::addColumn<QByteArray>("essid");
    QTest::addColumn<QByteArray>("rates");
    QTest::addColumn<Row>("expected");
    QTest::newRow("usual form") << QByteArray(" 00:14:BF:3C:2A:10\n") << QByteArray("\"home\"\n")
                                << QByteArray("54 Mb/s\n") << Row{" 00:14:BF:3C:2A:10", "home", "54 Mb/s"};
    // The name reaches from the first quote to the last one, so quotes inside it are kept.
    QTest::newRow("quotes inside the name") << QByteArray(" 00:14:BF:3C:2A:10\n") << QByteArray("\"a \"b\" c\"\n")
                                            << QByteArray("54 Mb/s\n") << Row{" 00:14:BF:3C:2A:10", "a \"b\" c", "54 Mb/s"};
    // Without quotes the text is taken as it stands, apart from the line end.
    QTest::newRow("name without quotes") << QByteArray(" 00:14:BF:3C:2A:10\n") << QByteArray("home\n")
                                         << QByteArray("54 Mb/s\n") << Row{" 00:14:BF:3C:2A:10", "home", "54 Mb/s"};
    // The rates end at the last "s", which cuts off the line end behind "Mb/s". "54" has no such
    // letter, so nothing is left of it.
    QTest::newRow("rates without an s") << QByteArray(" 00:14:BF:3C:2A:10\n") << QByteArray("\"x\"\n")
                                        << QByteArray("54\n") << Row{" 00:14:BF:3C:2A:10", "x", ""};
    QTest::newRow("UTF-8 name") << QByteArray(" 00:14:BF:3C:2A:10\n") << QByteArray("\"\xec\x82\xac\xec\xa7\x84\"\n")
                                << QByteArray("54 Mb/s\n") << Row{" 00:14:BF:3C:2A:10", "사진", "54 Mb/s"};
    // Eighteen characters are the leading blank plus the 17 of an address, six pairs of digits and
    // five colons. Anything behind them is cut off.
    QTest::newRow("address longer than 18 characters") << QByteArray(" 00:14:BF:3C:2A:10 (extra)\n")
                                                       << QByteArray("\"x\"\n") << QByteArray("1 Mb/s\n")
                                                       << Row{" 00:14:BF:3C:2A:10", "x", "1 Mb/s"};
}

void tst_ScanParser::columns()
{
    QFETCH(QByteArray, address);
    QFETCH(QByteArray, essid);
    QFETCH(QByteArray, rates);
    QFETCH(Row, expected);
    // makeRow is called without a parser object, so these cases test the conversion of the raw
    // fields apart from the reading of lines.
    const AccessPoint ap = ScanParser::makeRow(address, essid, rates);
    // The extra parentheses are needed because the preprocessor would take the commas inside the
    // braces as separators between macro arguments.
    QCOMPARE((Row{ap.address, ap.essid, ap.bitRates}), expected);
}

QTEST_GUILESS_MAIN(tst_ScanParser)
#include "tst_scanparser.moc"
