// The server's log queue as the log page's reader uses it: woken by each line, in
// order, bounded, and counting what a flood beyond the bound cost.
#include "logqueue.h"

#include <QTest>

#include <chrono>
#include <future>
#include <thread>

using namespace std::chrono_literals;
using oruftpd::LogQueue;

class tst_LogQueue : public QObject
{
    Q_OBJECT
private slots:
    void waitingReaderIsWokenByALine();
    void floodBeyondTheBoundIsCounted();
    void closeEndsTheWaitAfterTheLastLines();
    void boundHoldsABurstOfCommands();
};

// The reader sleeps until a line comes; it does not look every few milliseconds.
void tst_LogQueue::waitingReaderIsWokenByALine()
{
    LogQueue queue;
    std::vector<std::string> lines;
    auto reader = std::async(std::launch::async, [&] { return queue.waitAndDrain(lines, 60s); });
    QCOMPARE(reader.wait_for(50ms), std::future_status::timeout);   // nothing yet: still waiting
    queue.push("USER bob\n");
    QCOMPARE(reader.wait_for(10s), std::future_status::ready);      // far sooner than its limit
    QVERIFY(reader.get());
    QCOMPARE(lines, std::vector<std::string>{"USER bob\n"});
}

void tst_LogQueue::floodBeyondTheBoundIsCounted()
{
    LogQueue queue(3);
    for (int i = 0; i < 5; ++i)
        queue.push(std::to_string(i));
    QCOMPARE(queue.dropped(), uint64_t(2));
    QCOMPARE(queue.latest(), std::string("4"));
    std::vector<std::string> lines;
    QVERIFY(queue.waitAndDrain(lines, 0ms));
    QCOMPARE(lines, (std::vector<std::string>{"2", "3", "4"}));   // the oldest went, in order
    QVERIFY(queue.waitAndDrain(lines, 0ms));                        // open: empty is no end
    QVERIFY(lines.empty());
}

void tst_LogQueue::closeEndsTheWaitAfterTheLastLines()
{
    LogQueue queue;
    std::vector<std::string> lines;
    auto reader = std::async(std::launch::async, [&] {
        std::vector<std::string> all;
        while (queue.waitAndDrain(lines, 60s))
            all.insert(all.end(), lines.begin(), lines.end());
        return all;
    });
    queue.push("a");
    queue.push("b");
    queue.close();
    QCOMPARE(reader.wait_for(10s), std::future_status::ready);
    QCOMPARE(reader.get(), (std::vector<std::string>{"a", "b"}));
    queue.push("after");   // still taken, for a last drain
    QCOMPARE(queue.drain(), std::vector<std::string>{"after"});
}

// 1,500 commands with a reply each, and the sessions' own lines, fit while the reader
// is held up.
void tst_LogQueue::boundHoldsABurstOfCommands()
{
    LogQueue queue;
    for (int i = 0; i < 2 * 1500 + 100; ++i)
        queue.push("PORT 127,0,0,1,4,1\n");
    QCOMPARE(queue.dropped(), uint64_t(0));
    QCOMPARE(queue.size(), size_t(3100));
}

QTEST_APPLESS_MAIN(tst_LogQueue)
#include "tst_logqueue.moc"
