// The record of the client page's last connections: read, kept newest first, written
// without ever losing the old record, never holding a password.
#include "clientrecord.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

// Checks ClientRecord in three forms: as text, as a list in memory and as a file on disk. The
// parsing test runs once per data row, while the others fill a record through remember() and take
// it back through serialize() and parse(), or write() and read(). Each test builds its own record,
// so none relies on what another left behind.
class tst_ClientRecord : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void rememberKeepsTheLastFew();
    void writeAndReadBack();
};

void tst_ClientRecord::parse_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QStringList>("recent");
    QTest::newRow("empty") << QByteArray() << "" << "" << QStringList();
    // With no "Recent IP" line, the connected address itself becomes the only recent entry.
    QTest::newRow("two lines only") << QByteArray("Connect IP=10.0.0.7\nClient ID=bob\n") << "10.0.0.7" << "bob"
                                    << QStringList{"10.0.0.7"};
    // The lines end in \r\n here, yet the expected values hold no \r; the port stays part of the
    // address.
    QTest::newRow("with recent addresses")
        << QByteArray("Connect IP=10.0.0.7:2121\r\nClient ID=bob\r\nRecent IP=10.0.0.7:2121\r\nRecent IP=10.0.0.8\r\n")
        << "10.0.0.7:2121" << "bob" << QStringList{"10.0.0.7:2121", "10.0.0.8"};
    QTest::newRow("repeats and blanks dropped")
        << QByteArray("Connect IP=a\nClient ID=\nRecent IP=a\nRecent IP=\nRecent IP=a\nRecent IP=b\n")
        << "a" << "" << QStringList{"a", "b"};
    // File order counts as newest first, so the sixth entry is the one dropped.
    QTest::newRow("at most five") << QByteArray("Recent IP=1\nRecent IP=2\nRecent IP=3\nRecent IP=4\nRecent IP=5\nRecent IP=6\n")
                                  << "" << "" << QStringList{"1", "2", "3", "4", "5"};
}

void tst_ClientRecord::parse()
{
    QFETCH(QByteArray, text);
    const ClientRecord record = ClientRecord::parse(text);
    QTEST(record.address, "address");
    QTEST(record.user, "user");
    QTEST(record.recentAddresses, "recent");
}

void tst_ClientRecord::rememberKeepsTheLastFew()
{
    ClientRecord record;
    // After "6" the list is 6, 5, 4, 3, 2. The second "3" moves to the front instead of being
    // added again, so "2" keeps its place.
    for (const char *address : {"1", "2", "3", "4", "5", "6", "3"})
        record.remember(QString::fromLatin1(address), QStringLiteral("bob"));
    QCOMPARE(record.address, QStringLiteral("3"));
    QCOMPARE(record.recentAddresses, (QStringList{"3", "6", "5", "4", "2"}));
    // A line end typed into a field cannot add lines to the record.
    record.remember(QStringLiteral("7\nClient ID=eve"), QStringLiteral("bob\r\nRecent IP=x"));
    // Only the line breaks vanish, the rest of the input is joined up; a surviving break would let
    // parse() read "Client ID=eve" as a line of its own.
    const ClientRecord back = ClientRecord::parse(record.serialize());
    QCOMPARE(back.user, QStringLiteral("bobRecent IP=x"));
    QCOMPARE(back.address, QStringLiteral("7Client ID=eve"));
    QCOMPARE(back.recentAddresses.size(), ClientRecord::kRecentAddresses);
}

void tst_ClientRecord::writeAndReadBack()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString file = dir.filePath(QStringLiteral("ClientID.txt"));
    QCOMPARE(ClientRecord::read(file).address, QString());   // absent: empty

    ClientRecord record;
    record.remember(QStringLiteral("10.0.0.7"), QStringLiteral("bob"));
    record.remember(QStringLiteral("10.0.0.8:2121"), QStringLiteral("alice"));
    QVERIFY(record.write(file));
    QFile f(file);
    QVERIFY(f.open(QIODevice::ReadOnly));
    // Comparing the whole file fixes the line order and rules out any extra line.
    QCOMPARE(f.readAll(), QByteArray("Connect IP=10.0.0.8:2121\nClient ID=alice\n"
                                     "Recent IP=10.0.0.8:2121\nRecent IP=10.0.0.7\n"));
    f.close();

    // A record that cannot be written leaves the old one as it was.
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::ExeOwner));
    ClientRecord other;
    other.remember(QStringLiteral("10.0.0.9"), QStringLiteral("eve"));
    QString error;
    // The result is kept and checked later, because a check that leaves the function here would
    // leave the directory read-only and its file could not be removed during cleanup.
    const bool written = other.write(file, &error);
    QVERIFY(QFile::setPermissions(dir.path(), QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner));
    if (written)
        QSKIP("the directory stays writable (running as root)");
    QVERIFY(!error.isEmpty());
    QCOMPARE(ClientRecord::read(file).address, QStringLiteral("10.0.0.8:2121"));
}

// No application object is created, as nothing here needs an event loop or widgets.
QTEST_APPLESS_MAIN(tst_ClientRecord)
#include "tst_clientrecord.moc"
