// The server log view: entries appear in order, one line each with its time, no
// blank lines, the newest line in sight unless the operator scrolled up, and only the
// last kLogViewLines lines are kept.
#include "logview.h"

#include <QScrollBar>
#include <QTextBlock>
#include <QTextEdit>
#include <QTest>

#include <utility>

using ftpbridge::kLogViewLines;

namespace {
const QTime kAt(9, 5, 7);
}

class tst_LogView : public QObject
{
    Q_OBJECT
private slots:
    void entriesBecomeLines_data();
    void entriesBecomeLines();
    void keepsTheLastLinesInOrder_data();
    void keepsTheLastLinesInOrder();
    void followsTheNewestLine();
};

void tst_LogView::entriesBecomeLines_data()
{
    QTest::addColumn<QStringList>("entries");
    QTest::addColumn<QString>("text");
    QTest::newRow("reply with CR LF") << QStringList{"220 Welcome.\r\n"} << "09:05:07 220 Welcome.\n";
    QTest::newRow("no line end") << QStringList{"USER bob", "PASS"} << "09:05:07 USER bob\n09:05:07 PASS\n";
    QTest::newRow("two lines in one entry")
        << QStringList{"User 1 connected(IP : 127.0.0.1)\n220 Welcome.\r\n"}
        << "09:05:07 User 1 connected(IP : 127.0.0.1)\n09:05:07 220 Welcome.\n";
    QTest::newRow("empty entries leave no blank line") << QStringList{"a", "", "\r\n", " ", "b"}
                                                       << "09:05:07 a\n09:05:07 b\n";
    QTest::newRow("keep-alive with empty reply lines")
        << QStringList{"NOOP\r\n\r\n", "200 NOOP ok.\r\n\n"} << "09:05:07 NOOP\n09:05:07 200 NOOP ok.\n";
}

void tst_LogView::entriesBecomeLines()
{
    QFETCH(QStringList, entries);
    QFETCH(QString, text);
    QTextEdit view;
    view.setReadOnly(true);
    ftpbridge::limitLogView(&view);
    for (const QString &entry : entries)
        ftpbridge::appendLogEntry(&view, entry, kAt);
    QCOMPARE(view.toPlainText(), text);
    QVERIFY(view.textCursor().atEnd());

    // Entries that arrive together go in together, with the same text.
    QTextEdit batched;
    ftpbridge::limitLogView(&batched);
    ftpbridge::appendLogEntries(&batched, entries, kAt);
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
            ftpbridge::appendLogEntries(&view, std::exchange(batch, {}), kAt);
        }
    }
    ftpbridge::appendLogEntries(&view, batch, kAt);
    QStringList shown = view.toPlainText().split(u'\n');
    QCOMPARE(shown.takeLast(), QString());   // after the last line end
    const int kept = qMin(lines, kLogViewLines);
    QCOMPARE(shown.size(), kept);
    for (int i = 0; i < kept; ++i) {
        if (shown[i] != QStringLiteral("09:05:07 line %1").arg(lines - kept + i))
            QFAIL(qPrintable(QStringLiteral("line %1 reads \"%2\"").arg(i).arg(shown[i])));
    }
}

// The log page at its size on the screen: the newest line stays in sight while the
// operator has not scrolled; scrolled up, the lines read stay put.
void tst_LogView::followsTheNewestLine()
{
    QTextEdit view;
    view.setReadOnly(true);
    ftpbridge::limitLogView(&view);
    view.resize(300, 200);
    view.show();
    QVERIFY(QTest::qWaitForWindowExposed(&view));
    QScrollBar *bar = view.verticalScrollBar();
    for (int i = 0; i < 100; ++i)
        ftpbridge::appendLogEntry(&view, QStringLiteral("200 NOOP ok.\r\n"), kAt);
    QVERIFY(bar->maximum() > 0);
    QCOMPARE(bar->value(), bar->maximum());
    // The last line is in the view, not an empty area below it.
    const QRect last = view.cursorRect(QTextCursor(view.document()->lastBlock().previous()));
    QVERIFY(view.viewport()->rect().contains(last));

    bar->setValue(bar->maximum() / 2);
    const int reading = bar->value();
    for (int i = 0; i < 20; ++i)
        ftpbridge::appendLogEntry(&view, QStringLiteral("USER bob"), kAt);
    QCOMPARE(bar->value(), reading);

    // Back at the end, it follows again.
    bar->setValue(bar->maximum());
    ftpbridge::appendLogEntry(&view, QStringLiteral("PASS"), kAt);
    QCOMPARE(bar->value(), bar->maximum());
    QVERIFY(view.toPlainText().endsWith(QStringLiteral("09:05:07 PASS\n")));
}

QTEST_MAIN(tst_LogView)
#include "tst_logview.moc"
