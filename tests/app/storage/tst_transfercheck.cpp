// What is known of a copy before it is queued: sizes and files, names in the way,
// room on the receiving device, and the "keep both" name.
#include "transfercheck.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

namespace {

// A failed check here marks the running test as failed but returns only from this helper, so the
// calling test goes on to its next line.
void writeFile(const QString &path, qsizetype size)
{
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    QCOMPARE(file.write(QByteArray(size, 'x')), size);
}

// Gives a probe that reports the same figure for whatever path it is asked about. The number is
// captured by value, so the probe stays usable after this call returns.
FreeSpaceProbe freeBytes(qint64 bytes)
{
    return [bytes](const QString &) -> std::optional<qint64> { return bytes; };
}

} // namespace

// Runs checkTransfer on a small real tree that init() builds anew before each test function and
// each table row, so a test may add or remove files without touching the next one. The tests for
// names and byte texts need no files.
class tst_TransferCheck : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void fileAndFolder();
    void namesInTheWay();
    void room_data();
    void room();
    void keepBothName_data();
    void keepBothName();
    void bytes_data();
    void bytes();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_from;
    QString m_to;
};

// The album holds 300 + 200 = 500 bytes in two files, one of them in a subfolder; the totals in
// the tests depend on these sizes.
void tst_TransferCheck::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    m_from = m_dir->filePath("from");
    m_to = m_dir->filePath("to");
    QVERIFY(QDir().mkpath(m_from + "/album/b"));
    QVERIFY(QDir().mkpath(m_to));
    writeFile(m_from + "/album/z.jpg", 300);
    writeFile(m_from + "/album/b/a.jpg", 200);
    writeFile(m_from + "/one.bin", 1000);
    // The link leads to the 1000-byte file. If the check followed it, the album would come to 1500
    // bytes in three files.
    QVERIFY(QFile::link(m_from + "/one.bin", m_from + "/album/link"));   // left out, as the copy does
}

void tst_TransferCheck::fileAndFolder()
{
    const CheckResult file = checkTransfer({m_from + "/one.bin", m_to + "/one.bin", {}, {}, {}, {}, {}});
    QVERIFY(!file.folder && !file.conflict && !file.refused);
    QCOMPARE(file.bytesTotal, 1000);
    QCOMPARE(file.filesTotal, 1);

    const CheckResult folder = checkTransfer({m_from + "/album", m_to + "/album", {}, {}, {}, {}, {}});
    QVERIFY(folder.folder && !folder.conflict);
    QCOMPARE(folder.bytesTotal, 500);
    QCOMPARE(folder.filesTotal, 2);
    QStringList order;
    for (const CheckedEntry &entry : folder.entries)
        order << entry.relative;
    // The exact list also proves that the link is missing from the entries. A parent has to come
    // first so that it exists before something is put into it.
    QCOMPARE(order, (QStringList{"/b", "/b/a.jpg", "/z.jpg"}));   // folders before their contents
}

void tst_TransferCheck::namesInTheWay()
{
    writeFile(m_to + "/one.bin", 51);
    const CheckResult file = checkTransfer({m_from + "/one.bin", m_to + "/one.bin", {}, {}, {}, {}, {}});
    QVERIFY(file.conflict && !file.conflictQueued);
    QCOMPARE(file.existingSize, 51);

    // A folder with one file of the same name below: one question for the folder.
    QVERIFY(QDir().mkpath(m_to + "/album/b"));
    writeFile(m_to + "/album/b/a.jpg", 7);
    const CheckResult merge = checkTransfer({m_from + "/album", m_to + "/album", {}, {}, {}, {}, {}});
    QVERIFY(merge.conflict);
    // The subfolder /b exists on both sides too, but only the file /b/a.jpg counts as a clash. In
    // the entries, index 1 is /b/a.jpg and index 2 is /z.jpg.
    QCOMPARE(merge.clashes, 1);
    QVERIFY(merge.entries[1].targetExists && !merge.entries[2].targetExists);

    // A folder there without such names merges without a question.
    QVERIFY(QFile::remove(m_to + "/album/b/a.jpg"));
    QVERIFY(!checkTransfer({m_from + "/album", m_to + "/album", {}, {}, {}, {}, {}}).conflict);

    // A row of the queue with the same target counts as a name in the way.
    const CheckResult queued = checkTransfer({m_from + "/album/z.jpg", m_to + "/z.jpg", {m_to + "/z.jpg"}, {}, {}, {}, {}});
    QVERIFY(queued.conflict && queued.conflictQueued);
}

void tst_TransferCheck::room_data()
{
    QTest::addColumn<qint64>("free");
    QTest::addColumn<qint64>("heldByQueue");
    QTest::addColumn<bool>("refused");
    // The limit is the file's 1000 bytes plus this margin. The rows stand on both sides of it:
    // exactly that much passes, one byte less is refused, and one byte held by the queue has the
    // same effect as one byte less.
    const qint64 margin = spaceMargin(1);
    QTest::newRow("plenty") << qint64(1) << qint64(0) << false;   // free set below in MB
    QTest::newRow("exactly enough") << 1000 + margin << qint64(0) << false;
    QTest::newRow("one byte short") << 999 + margin << qint64(0) << true;
    QTest::newRow("held by the queue") << 1000 + margin << qint64(1) << true;
}

void tst_TransferCheck::room()
{
    QFETCH(qint64, free);
    QFETCH(qint64, heldByQueue);
    QFETCH(bool, refused);
    // The value 1 is only a mark for "plenty" and becomes 100 MB here; the other rows use their
    // figure as it stands.
    if (free == 1)
        free = qint64(100) << 20;
    // This first run serves to learn the number of the receiving device, which the reservations
    // below must carry to be counted.
    const CheckResult probe = checkTransfer({m_from + "/one.bin", m_to + "/one.bin", {}, {}, {}, {}, {}});
    CheckInput input{m_from + "/one.bin", m_to + "/one.bin", {}, {}, freeBytes(free), {}, {}};
    if (heldByQueue)
        input.reserved.emplace_back(probe.device, heldByQueue);
    // Were reservations added up without regard to the device, this 1 TB would make the rows that
    // expect room fail.
    input.reserved.emplace_back(probe.device + 1, qint64(1) << 40);   // another device: no matter
    const CheckResult result = checkTransfer(input);
    QCOMPARE(result.refused, refused);
    if (refused) {
        QVERIFY2(result.message.contains("1000 B 필요, 여유 "), qPrintable(result.message));
    }
}

void tst_TransferCheck::keepBothName_data()
{
    QTest::addColumn<QString>("target");
    QTest::addColumn<QStringList>("taken");
    QTest::addColumn<QString>("name");
    QTest::newRow("with extension") << "/s/my notes.txt" << QStringList{} << "/s/my notes (2).txt";
    QTest::newRow("(2) taken") << "/s/a.jpg" << QStringList{"/s/a (2).jpg"} << "/s/a (3).jpg";
    QTest::newRow("no extension") << "/s/README" << QStringList{} << "/s/README (2)";
    // A dot at the start of the name does not begin an extension, so the number goes to the end.
    // In the next row only the last dot splits the name.
    QTest::newRow("hidden file") << "/s/.profile" << QStringList{} << "/s/.profile (2)";
    QTest::newRow("two dots") << "/s/a.tar.gz" << QStringList{} << "/s/a.tar (2).gz";
    QTest::newRow("dot in folder") << "/s.d/file" << QStringList{} << "/s.d/file (2)";
}

void tst_TransferCheck::keepBothName()
{
    QFETCH(QString, target);
    QFETCH(QStringList, taken);
    QFETCH(QString, name);
    // The leading :: is needed because the slot has the same name and would hide the function
    // under test. The lambda stands for the look at the disk and the queue.
    QCOMPARE(::keepBothName(target, [&](const QString &path) { return taken.contains(path); }), name);
}

void tst_TransferCheck::bytes_data()
{
    QTest::addColumn<qint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("bytes") << qint64(512) << "512 B";
    QTest::newRow("kilobytes") << qint64(1536) << "1.5 KB";
    QTest::newRow("megabytes") << (qint64(4) << 20) << "4.0 MB";
    // 6 GB and 100 MB make 6 + 100/1024 = 6.098, shown as 6.1.
    QTest::newRow("gigabytes") << qint64(6) * 1024 * 1024 * 1024 + (qint64(100) << 20) << "6.1 GB";
}

void tst_TransferCheck::bytes()
{
    QFETCH(qint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(formatBytes(bytes), text);
}

QTEST_MAIN(tst_TransferCheck)
#include "tst_transfercheck.moc"
