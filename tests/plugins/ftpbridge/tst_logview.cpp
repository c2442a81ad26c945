// The server log view: entries appear in order, one line each, and only the last
// kLogViewLines lines are kept.
#include "logview.h"

#include <QTextEdit>
#include <QTest>

#include <utility>

using ftpbridge::kLogViewLines;

class tst_LogView : public QObject
{
    Q_OBJECT
private slots:
    void entriesBecomeLines_data();
    void entriesBecomeLines();
    void keepsTheLastLinesInOrder_data();
    void keepsTheLastLinesInOrder();
};

void tst_LogView::entriesBecomeLines_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("text");
    QTest::newRow("reply with CR LF") << QStringList{"220 Welcome.\r\n"} << "220 Welcome.\n";
    QTest::newRow("no line end") << QStringList{"USER bob", "PASS"} << "USER bob\nPASS\n";
    QTest::newRow("two lines in one entry")
        << QStringList{"User 1 connected(IP : 127.0.0.1)\n220 Welcome.\r\n"}
        << "User 1 connected(IP : 127.0.0.1)\n220 Welcome.\n";
    QTest::newRow("empty entry") << QStringList{"a", "", "b"} << "a\n\nb\n";
}

void tst_LogView::entriesBecomeLines()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, text);
    QTextEdit view;
    view.setReadOnly(true);
    ftpbridge::limitLogView(&view);
    for (const QString &entry : entries)
        ftpbridge::appendLogEntry(&view, entry);
    QCOMPARE(view.toPlainText(), text);
    QVERIFY(view.textCursor().atEnd());

    // Entries that arrive together go in together, with the same text.
    QTextEdit batched;
    ftpbridge::limitLogView(&batched);
    ftpbridge::appendLogEntries(&batched, entries);
    QCOMPARE(batched.toPlainText(), text);
}

void tst_LogView::keepsTheLastLinesInOrder_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("perEntry");
    QTest::newRow("just below the limit") << kLogViewLines - 1 << 1;
    QTest::newRow("exactly the limit") << kLogViewLines << 1;
    QTest::newRow("one more") << kLogViewLines + 1 << 1;
    QTest::newRow("far beyond, one line per entry") << 3 * kLogViewLines + 7 << 1;
    QTest::newRow("far beyond, three lines per entry") << 2 * kLogViewLines + 9 << 3;
}

void tst_LogView::keepsTheLastLinesInOrder()
{
    QFETCH(int, lines);
    QFETCH(int, perEntry);
    QTextEdit view;
    ftpbridge::limitLogView(&view);
    // Entries are added in batches of up to 97, as the log page's timer adds them.
    QStringList batch;
    for (int first = 0; first < lines; first += perEntry) {
        QString entry;
        for (int i = first; i < qMin(lines, first + perEntry); ++i)
            entry += QStringLiteral("line %1\r\n").arg(i);
        batch << entry;
        if (batch.size() == 97) {
            ftpbridge::appendLogEntries(&view, std::exchange(batch, {}));
        }
    }
    ftpbridge::appendLogEntries(&view, batch);
    QStringList shown = view.toPlainText().split(u'\n');
    QCOMPARE(shown.takeLast(), QString());   // after the last line end
    const int kept = qMin(lines, kLogViewLines);
    QCOMPARE(shown.size(), kept);
    for (int i = 0; i < kept; ++i) {
        if (shown[i] != QStringLiteral("line %1").arg(lines - kept + i))
            QFAIL(qPrintable(QStringLiteral("line %1 reads \"%2\"").arg(i).arg(shown[i])));
    }
}

QTEST_MAIN(tst_LogView)
#include "tst_logview.moc"
