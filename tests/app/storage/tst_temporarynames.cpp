// Which names are this program's temporary files: only those are ever deleted for a
// row of the journal.
#include "temporarynames.h"

#include <QTest>

// Two table-driven checks of name tests. A _data slot fills the rows and Qt Test runs the slot of
// the same name once per row, comparing the bool from TemporaryNames with the "ours" column. The
// rows that expect true are the plain shapes; the others change one detail of such a name, and the
// answer must turn to false.
class tst_TemporaryNames : public QObject
{
    Q_OBJECT
private slots:
    void partial_data();
    void partial();
    void copyPrefix_data();
    void copyPrefix();
};

void tst_TemporaryNames::partial_data()
{
    QTest::addColumn<QString>("partial");
    QTest::addColumn<QString>("target");
    QTest::addColumn<bool>("folder");
    QTest::addColumn<bool>("ours");
    QTest::newRow("beside a file") << "/s/in/.a.bin.filehub-part" << "/s/in/a.bin" << false << true;
    QTest::newRow("another file's") << "/s/in/.b.bin.filehub-part" << "/s/in/a.bin" << false << false;
    // With folder set, the partial has to lie inside the target, at some depth, and not beside it
    // as the partial of a single file does.
    QTest::newRow("inside a folder") << "/s/in/album/x/.p.jpg.filehub-part" << "/s/in/album" << true << true;
    QTest::newRow("beside a folder") << "/s/in/.album.filehub-part" << "/s/in/album" << true << false;
    QTest::newRow("not hidden") << "/s/in/album/p.jpg.filehub-part" << "/s/in/album" << true << false;
    QTest::newRow("suffix only") << "/s/in/album/.filehub-part" << "/s/in/album" << true << false;
    // The text begins with the target folder, but the path resolves to /s/etc/.x.filehub-part, so
    // comparing the beginning alone would not be enough.
    QTest::newRow("dot-dot") << "/s/in/album/../../etc/.x.filehub-part" << "/s/in/album" << true << false;
    QTest::newRow("double slash") << "/s/in/album//.x.filehub-part" << "/s/in/album" << true << false;
    QTest::newRow("relative") << "s/in/.a.bin.filehub-part" << "s/in/a.bin" << false << false;
    QTest::newRow("line end") << "/s/in/album/.x\n.filehub-part" << "/s/in/album" << true << false;
    QTest::newRow("a file's target itself") << "/s/in/a.bin" << "/s/in/a.bin" << false << false;
}

void tst_TemporaryNames::partial()
{
    QFETCH(QString, partial);
    QFETCH(QString, target);
    QFETCH(bool, folder);
    QFETCH(bool, ours);
    QCOMPARE(TemporaryNames::isPartialOf(partial, target, folder), ours);
}

void tst_TemporaryNames::copyPrefix_data()
{
    QTest::addColumn<QByteArray>("prefix");
    QTest::addColumn<bool>("ours");
    QTest::newRow("pid") << QByteArray(".filehub-4711-") << true;
    QTest::newRow("no pid") << QByteArray(".filehub-") << false;
    QTest::newRow("empty pid") << QByteArray(".filehub--") << false;
    // The prefix must end at the dash after the digits; a good beginning with more behind it does
    // not count.
    QTest::newRow("more after it") << QByteArray(".filehub-12-notours") << false;
    QTest::newRow("letters") << QByteArray(".filehub-12a-") << false;
    QTest::newRow("a path") << QByteArray("../.filehub-12-") << false;
}

void tst_TemporaryNames::copyPrefix()
{
    QFETCH(QByteArray, prefix);
    QFETCH(bool, ours);
    QCOMPARE(TemporaryNames::isCopyPrefix(prefix), ours);
}

QTEST_GUILESS_MAIN(tst_TemporaryNames)
#include "tst_temporarynames.moc"
