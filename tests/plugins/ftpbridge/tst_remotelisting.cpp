// The remote listing parser: whole listings delivered in chunks by the FTP client.
#include "remotelisting.h"

#include <QTest>

using ftpbridge::ListingCollector;
using ftpbridge::parseListing;

// Each row gives the chunks of one listing and the entries expected from it. parse() feeds the
// chunks to a ListingCollector, takes the joined bytes out and hands them to parseListing(), so a
// row tests joining and parsing together.
class tst_RemoteListing : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
};

namespace {

// One entry as "d name" or "f name".
QStringList describe(const QList<ftpbridge::RemoteEntry> &entries)
{
    // Keeps the parser's order, so a comparison also checks the order of entries. Only the folder
    // flag and the name are compared.
    QStringList out;
    for (const auto &e : entries)
        out << QString::fromUtf8((e.isFolder ? "d " : "f ") + e.name);
    return out;
}

const QByteArray kFile = "-rw-r--r--   1 bob ftp           12 Dec 21 10:00 notes.txt\r\n";
const QByteArray kFolder = "drwxr-xr-x   2 bob ftp         4096 Dec 21 10:01 photos\r\n";

} // namespace

void tst_RemoteListing::parse_data()
{
    // The closing "&" is a marker of the chunk and not part of the listing, so the collector has
    // to drop it.
    QTest::addColumn<QByteArrayList>("chunks");   // as the client emits them, each ending in "&"
    QTest::addColumn<QStringList>("entries");

    QTest::newRow("empty listing") << QByteArrayList{} << QStringList{};
    QTest::newRow("empty chunk") << QByteArrayList{"&"} << QStringList{};
    QTest::newRow("file and folder, CRLF")
        << QByteArrayList{kFile + kFolder + "&"} << QStringList{"f notes.txt", "d photos"};
    // Cutting two characters off each line as if it ended in CR LF would turn "a.txt" into "a.tx"
    // here.
    QTest::newRow("LF-only lines keep every character")
        << QByteArrayList{"-rw-r--r-- 1 u g 5 Jan 01 2020 a.txt\ndrwxr-xr-x 2 u g 0 Jan 01 2020 bin\n&"}
        << QStringList{"f a.txt", "d bin"};
    // The double blank in the first name must survive, so the name can't be rebuilt from fields
    // split at blanks.
    QTest::newRow("names with blanks")
        << QByteArrayList{"-rw-r--r--   1 bob ftp   3 Dec 21 10:00 my holiday  notes.txt\r\n"
                          "drwxr-xr-x   2 bob ftp   0 Dec 21 10:00 New Folder\r\n&"}
        << QStringList{"f my holiday  notes.txt", "d New Folder"};
    QTest::newRow("year instead of time")
        << QByteArrayList{"-rw-r--r--   1 bob ftp   3 Mar 02  2019 old.log\r\n&"} << QStringList{"f old.log"};
    // Chunks are joined with nothing in between: "ft" and "p" become the group "ftp" again.
    QTest::newRow("line split inside a field")
        << QByteArrayList{kFile + "drwxr-xr-x   2 bob ft&", "p         4096 Dec 21 10:01 photos\r\n&"}
        << QStringList{"f notes.txt", "d photos"};
    QTest::newRow("line split inside the name")
        << QByteArrayList{"-rw-r--r--   1 bob ftp   3 Dec 21 10:00 long na&", "me.txt\r\n" + kFolder + "&"}
        << QStringList{"f long name.txt", "d photos"};
    // chopped(1) leaves the CR at the end of the first chunk, and the LF opens the second.
    QTest::newRow("split between CR and LF")
        << QByteArrayList{kFile.chopped(1) + "&", "\n" + kFolder + "&"} << QStringList{"f notes.txt", "d photos"};
    // The first cut falls after the "f" of "ftp", the second after "drwxr" of the folder line.
    QTest::newRow("three chunks")
        << QByteArrayList{kFile.first(20) + "&", kFile.mid(20) + kFolder.first(5) + "&", kFolder.mid(5) + "&"}
        << QStringList{"f notes.txt", "d photos"};
    QTest::newRow("symbolic link skipped")
        << QByteArrayList{kFile + "lrwxrwxrwx   1 bob ftp    7 Dec 21 10:00 link -> photos\r\n" + kFolder + "&"}
        << QStringList{"f notes.txt", "d photos"};
    // Covers a total line, plain text, an empty line, a device whose "1, 3" stands in place of a
    // size, and a line that stops after the owner.
    QTest::newRow("unknown lines skipped")
        << QByteArrayList{"total 8\r\n" + kFile + "garbage\r\n\r\n" + "crw-rw-rw- 1 root root 1, 3 Dec 21 10:00 null\r\n"
                          + "-rw-r--r-- 1 bob\r\n" + kFolder + "&"}
        << QStringList{"f notes.txt", "d photos"};
    QTest::newRow("dot entries skipped")
        << QByteArrayList{"drwxr-xr-x 2 u g 0 Dec 21 10:00 .\r\ndrwxr-xr-x 2 u g 0 Dec 21 10:00 ..\r\n" + kFile + "&"}
        << QStringList{"f notes.txt"};
    QTest::newRow("last line without line end")
        << QByteArrayList{kFile + "drwxr-xr-x 2 bob ftp 0 Dec 21 10:01 last&"} << QStringList{"f notes.txt", "d last"};
    // Only the last "&" of a chunk is the marker: "a&&" gives "a&", the next chunk gives "b&c",
    // and the name is "a&b&c".
    QTest::newRow("ampersand in a name survives")
        << QByteArrayList{"-rw-r--r-- 1 u g 1 Dec 21 10:00 a&&", "b&c\r\n&"} << QStringList{"f a&b&c"};
    QTest::newRow("UTF-8 name")
        << QByteArrayList{"-rw-r--r-- 1 u g 1 Dec 21 10:00 \xec\x82\xac\xec\xa7\x84.jpg\r\n&"}
        << QStringList{QString::fromUtf8("f 사진.jpg")};
    // The type fact stands first in some lines and second in the file's line, so it must be found
    // by its key. The name starts after the blank that follows the facts and may contain blanks
    // itself.
    QTest::newRow("MLSD lines, cdir and pdir skipped")
        << QByteArrayList{"type=cdir;modify=20201221100000; /x\r\ntype=pdir; ..\r\n"
                          "size=3;type=file;modify=20201221100000; my notes.txt\r\n"
                          "type=dir;modify=20201221100000; New Folder\r\n&"}
        << QStringList{"f my notes.txt", "d New Folder"};
}

void tst_RemoteListing::parse()
{
    QFETCH(QByteArrayList, chunks);
    QFETCH(QStringList, entries);

    ListingCollector collector;
    for (const QByteArray &chunk : chunks)
        collector.addChunk(chunk);
    QCOMPARE(describe(parseListing(collector.takeListing())), entries);
    // Taking the listing must leave the collector empty, or the next listing would begin with the
    // old bytes.
    QVERIFY(collector.isEmpty());
}

// Parsing bytes needs no event loop, so the test runs without an application object.
QTEST_APPLESS_MAIN(tst_RemoteListing)
#include "tst_remotelisting.moc"
