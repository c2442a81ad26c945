/*
 * Saves lists of transfer rows to a journal file and loads them back, checking what survives and
 * what load does with a file it cannot use. Tests that touch the disk work in a temporary folder
 * of their own, so nothing carries over between them. Unusable journals are mostly made by editing
 * the text of a good encoded one, which ties those edits to the exact spelling and spacing of the
 * encoder. For these, load must return no rows, move the file aside under a new name and give a
 * warning, after which saving works again.
 */
#include "transferjournal.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// The prefix holds up to eight hex digits of the UTF-8 name: "b.bin" gives
// ".filehub-123-622e6269-" and "a" gives ".filehub-123-61-". Byte counts, times and reasons are
// left for the tests to set.
JournalRow row(const QString &name, JournalRow::State state)
{
    JournalRow r;
    r.source = QStringLiteral("/media/usb1/") + name;
    r.target = QStringLiteral("/media/usb0/backup/") + name;
    r.receivingRoot = QStringLiteral("/media/usb0");
    r.state = state;
    r.temporaryPrefix = ".filehub-123-" + name.toUtf8().toHex().left(8) + '-';
    return r;
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(data), data.size());
}

// A file that cannot be opened yields a marker rather than empty data. Otherwise a missing file
// would pass for the empty journal that one of the data rows uses.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

} // namespace

class tst_TransferJournal : public QObject
{
    Q_OBJECT
private slots:
    void roundTrip();
    void keepsTheLatestEndedRows();
    void missingIsEmpty();
    void unusableIsSetAside_data();
    void unusableIsSetAside();
    void unwritableFolder();
};

void tst_TransferJournal::roundTrip()
{
    QTemporaryDir dir;
    TransferJournal journal(dir.filePath(QStringLiteral("transfers.journal")));
    QList<JournalRow> rows;
    JournalRow done = row(QStringLiteral("사진 2024.jpg"), JournalRow::State::Verified);
    done.bytesDone = done.bytesTotal = 5'000'000'000LL;   // past 32 bits
    done.endedAt = 1766400000123;
    JournalRow failed = row(QStringLiteral("b.bin"), JournalRow::State::Failed);
    failed.reason = QStringLiteral("verify failed: content differs");
    JournalRow running = row(QStringLiteral("Photos"), JournalRow::State::Running);
    running.folder = true;
    running.bytesDone = 1234;
    running.bytesTotal = 99999;
    // Quotes and a line break in a name have to be escaped in the journal text and come back
    // unchanged.
    JournalRow noRoot = row(QStringLiteral("c \"quoted\"\n.txt"), JournalRow::State::Waiting);
    noRoot.receivingRoot.clear();
    rows << done << failed << row(QStringLiteral("x"), JournalRow::State::Finished)
         << row(QStringLiteral("y"), JournalRow::State::Cancelled) << running << noRoot;
    QVERIFY(journal.save(rows));
    QVERIFY(journal.save(rows));   // over the previous save
    // Hidden files are listed too, so a temporary file left beside the journal by either save
    // would fail this check.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"transfers.journal"});
    // A new object loads from the path, so the rows must come from the file and not from anything
    // the saving object remembers.
    const TransferJournal::Loaded loaded = TransferJournal(journal.path()).load();
    QCOMPARE(loaded.warning, QString());
    QCOMPARE(loaded.rows, rows);
    QVERIFY(loaded.cleanups.isEmpty());
    // Without clean-ups the key is left out altogether, not written as an empty list.
    QVERIFY(!readFile(journal.path()).contains("remoteCleanups"));   // as journals were before

    // Remote temporary files still to be deleted, beside the rows, in the same version.
    const QList<JournalCleanup> cleanups{{QStringLiteral("/up/a.bin"), false, QStringLiteral("/up/.a.bin.filehub-part")},
                                         {QStringLiteral("/up/앨범"), true, QStringLiteral("/up/앨범/x/.b.jpg.filehub-part")}};
    QVERIFY(journal.save(rows, cleanups));
    const TransferJournal::Loaded withCleanups = journal.load();
    QCOMPARE(withCleanups.warning, QString());
    QCOMPARE(withCleanups.rows, rows);
    QCOMPARE(withCleanups.cleanups, cleanups);
}

void tst_TransferJournal::keepsTheLatestEndedRows()
{
    QTemporaryDir dir;
    TransferJournal journal(dir.filePath(QStringLiteral("j")));
    QList<JournalRow> rows;
    for (int i = 0; i < 150; ++i) {
        rows << row(QStringLiteral("ended%1").arg(i), JournalRow::State::Finished);
        // Waiting rows follow ended0, ended50 and ended100, so they are spread among the ended
        // ones.
        if (i % 50 == 0)
            rows << row(QStringLiteral("waiting%1").arg(i), JournalRow::State::Waiting);
    }
    QVERIFY(journal.save(rows));
    const QList<JournalRow> loaded = journal.load().rows;
    QCOMPARE(loaded.size(), TransferJournal::kEndedKept + 3);
    QCOMPARE(loaded.front().source, QStringLiteral("/media/usb1/waiting0"));   // waiting rows stay
    // ended0 to ended49 are dropped and ended50 to ended149 stay, which is 100 ended rows. With
    // the three waiting rows that makes 103, still in their saved order.
    QCOMPARE(loaded[1].source, QStringLiteral("/media/usb1/ended50"));
    QCOMPARE(loaded.back().source, QStringLiteral("/media/usb1/ended149"));
}

// A journal that does not exist is a normal start and gives no warning, unlike an existing but
// empty file, which counts as damaged.
void tst_TransferJournal::missingIsEmpty()
{
    QTemporaryDir dir;
    const TransferJournal::Loaded loaded = TransferJournal(dir.filePath(QStringLiteral("none"))).load();
    QVERIFY(loaded.rows.isEmpty());
    QCOMPARE(loaded.warning, QString());
}

void tst_TransferJournal::unusableIsSetAside_data()
{
    QTest::addColumn<QByteArray>("contents");
    QTest::addColumn<QString>("suffix");
    QTest::addColumn<QString>("warning");
    // The edits below search this text literally. If one finds nothing to replace, the journal
    // stays good, its row loads, and the test fails on the non-empty list.
    const QByteArray good = TransferJournal::encode({row(QStringLiteral("a"), JournalRow::State::Waiting)});
    const QString damaged = QStringLiteral("transfer journal damaged: set aside as j.damaged");
    QTest::newRow("cut short") << good.left(good.size() / 2) << "damaged" << damaged;
    QTest::newRow("empty") << QByteArray() << "damaged" << damaged;
    // The length is given because the data starts with a zero byte, at which a plain C string
    // would end. It is 3 + 7 + 1 = 11 bytes.
    QTest::newRow("random bytes") << QByteArray("\x00\xff\x13garbage\x00", 11) << "damaged" << damaged;
    QTest::newRow("someone else's file") << QByteArray(R"({"format":"other","version":1,"rows":[]})")
                                         << "damaged" << damaged;
    QTest::newRow("rows not a list") << QByteArray(R"({"format":"filehub transfer journal","version":1,"rows":{}})")
                                     << "damaged" << damaged;
    QByteArray badCleanups = good;
    badCleanups.replace("\"rows\":", "\"remoteCleanups\": {}, \"rows\":");
    QTest::newRow("remote clean-ups not a list") << badCleanups << "damaged" << damaged;
    // One incomplete clean-up entry makes the whole journal unusable, even though its row is good.
    QByteArray cleanupWithoutName = good;
    cleanupWithoutName.replace("\"rows\":", "\"remoteCleanups\": [{\"target\": \"/a\", \"kind\": \"file\"}], \"rows\":");
    QTest::newRow("remote clean-up without its file") << cleanupWithoutName << "damaged" << damaged;
    // A row with an unknown state is not skipped on its own; the whole file is set aside.
    QByteArray badState = good;
    badState.replace("\"waiting\"", "\"exploded\"");
    QTest::newRow("unknown state") << badState << "damaged" << damaged;
    // The stored prefix becomes "../../etc/61-", which points out of the target's folder. Load
    // must accept only prefixes of the expected form.
    QByteArray foreignPrefix = good;
    foreignPrefix.replace("\".filehub-123-", "\"../../etc/");
    QTest::newRow("temporary name not ours") << foreignPrefix << "damaged" << damaged;
    // Versions 0 and 7 lie on either side of the current 1. Such a file is intact, so it gets the
    // suffix "old" instead of "damaged".
    QByteArray older = good;
    older.replace("\"version\": 1", "\"version\": 0");
    QTest::newRow("older version") << older << "old"
                                   << "transfer journal from an older version: set aside as j.old";
    QByteArray newer = good;
    newer.replace("\"version\": 1", "\"version\": 7");
    QTest::newRow("newer version") << newer << "old"
                                   << "transfer journal from a newer version: set aside as j.old";
}

void tst_TransferJournal::unusableIsSetAside()
{
    QFETCH(QByteArray, contents);
    QFETCH(QString, suffix);
    QFETCH(QString, warning);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("j"));
    writeFile(path, contents);
    TransferJournal journal(path);
    const TransferJournal::Loaded loaded = journal.load();
    QVERIFY(loaded.rows.isEmpty());
    QCOMPARE(loaded.warning, warning);
    QVERIFY(!QFile::exists(path));
    QCOMPARE(readFile(path + QLatin1Char('.') + suffix), contents);   // kept for a look, unchanged
    // A second bad journal does not replace the first one set aside.
    writeFile(path, contents);
    // The name j.damaged is taken by now, so the second file becomes j.damaged.2; with the other
    // suffix it is j.old.2.
    QVERIFY(journal.load().warning.endsWith(QStringLiteral("j.%1.2").arg(suffix)));
    QCOMPARE(readFile(path + QLatin1Char('.') + suffix), contents);
    // And the queue goes on: a new journal is written and read again.
    QVERIFY(journal.save({row(QStringLiteral("b"), JournalRow::State::Waiting)}));
    QCOMPARE(journal.load().rows.size(), 1);
}

// Save reports failure when the parent folder does not exist, and does not create it. A load
// afterwards still gives an empty list.
void tst_TransferJournal::unwritableFolder()
{
    QTemporaryDir dir;
    TransferJournal journal(dir.filePath(QStringLiteral("missing/j")));
    QVERIFY(!journal.save({row(QStringLiteral("a"), JournalRow::State::Waiting)}));
    QVERIFY(journal.load().rows.isEmpty());
}

// The journal needs no widgets, so this runs with a QCoreApplication and without a display.
QTEST_GUILESS_MAIN(tst_TransferJournal)
#include "tst_transferjournal.moc"
