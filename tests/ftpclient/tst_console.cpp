// The console line reader: lines from a pipe, cut long lines, end of input, wake-up.
#include "console.h"

#include <QTest>

#include <fcntl.h>
#include <unistd.h>

using namespace oruftp;

// Each test works on a pipe of its own: init() opens it and cleanup() closes what is left. The
// Console reads m_fds[0] and the test types into m_fds[1].
class tst_Console : public QObject {
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void linesFromOneRead();
    void longLineIsCut();
    void endOfInput();
    void timeout();
    void wakeEndsTheWait();
    void noConsoleOnlyWaits();

private:
    // The bytes are written before the Console reads, so they have to fit in the pipe's buffer;
    // otherwise write() would block.
    void feed(const QByteArray &bytes) { QCOMPARE(::write(m_fds[1], bytes.constData(), size_t(bytes.size())), ssize_t(bytes.size())); }
    int m_fds[2] = {-1, -1};
};

void tst_Console::init()
{
    QCOMPARE(::pipe2(m_fds, O_CLOEXEC), 0);
}

void tst_Console::cleanup()
{
    for (int &fd : m_fds) {
        if (fd >= 0)
            ::close(fd);
        // Resetting to -1 keeps a later cleanup() from closing a number that has since been given
        // to another file.
        fd = -1;
    }
}

void tst_Console::linesFromOneRead()
{
    Console console(m_fds[0]);
    feed("dir\r\nget a.txt\npw");
    QByteArray line;
    QCOMPARE(console.readLine(line, 1000), Console::Status::Line);
    QCOMPARE(line, QByteArray("dir"));
    QCOMPARE(console.readLine(line, 1000), Console::Status::Line);
    QCOMPARE(line, QByteArray("get a.txt"));
    // The time-out keeps the partial line, so "pw" and the later "d\n" come out as one line,
    // "pwd".
    QCOMPARE(console.readLine(line, 50), Console::Status::Timeout);  // "pw" waits for its end
    feed("d\n");
    QCOMPARE(console.readLine(line, 1000), Console::Status::Line);
    QCOMPARE(line, QByteArray("pwd"));
}

void tst_Console::longLineIsCut()
{
    Console console(m_fds[0]);
    // A line of kMaxLine + 10 bytes comes out in two pieces, kMaxLine bytes and then the remaining
    // 10; nothing is dropped.
    feed(QByteArray(Console::kMaxLine + 10, 'a') + "\nnext\n");
    QByteArray line;
    QCOMPARE(console.readLine(line, 1000), Console::Status::Line);
    QCOMPARE(line.size(), Console::kMaxLine);
    QCOMPARE(console.readLine(line, 1000), Console::Status::Line);
    QCOMPARE(line, QByteArray(10, 'a'));
    QCOMPARE(console.readLine(line, 1000), Console::Status::Line);
    QCOMPARE(line, QByteArray("next"));
}

void tst_Console::endOfInput()
{
    Console console(m_fds[0]);
    feed("quit");  // the last line need not end with a line end
    ::close(m_fds[1]);
    // Marks the write end as closed for cleanup().
    m_fds[1] = -1;
    QByteArray line;
    QCOMPARE(console.readLine(line, 1000), Console::Status::Line);
    QCOMPARE(line, QByteArray("quit"));
    QCOMPARE(console.readLine(line, 1000), Console::Status::Closed);
    QVERIFY(console.closed());
}

void tst_Console::timeout()
{
    Console console(m_fds[0]);
    QByteArray line;
    QCOMPARE(console.readLine(line, 20), Console::Status::Timeout);
    // An unanswered question gives no value, which differs from an empty answer.
    QCOMPARE(console.ask("(from_name): ", 20), std::nullopt);
}

void tst_Console::wakeEndsTheWait()
{
    Console console(m_fds[0]);
    // The wake-up comes before the wait and must be remembered until the next readLine().
    console.wake();
    QByteArray line;
    QElapsedTimer clock;
    clock.start();
    QCOMPARE(console.readLine(line, 30000), Console::Status::Woken);
    // Well under the 30-second limit, so the wake-up ended the wait and not the clock.
    QVERIFY(clock.elapsed() < 10000);
    QCOMPARE(console.readLine(line, 20), Console::Status::Timeout);  // the wake-up was used
}

void tst_Console::noConsoleOnlyWaits()
{
    // Without a descriptor the console counts as closed, yet readLine() still waits out its limit
    // and can still be woken, instead of returning Closed at once.
    Console console(-1);
    QVERIFY(console.closed());
    QByteArray line;
    QCOMPARE(console.readLine(line, 20), Console::Status::Timeout);
    console.wake();
    QCOMPARE(console.readLine(line, 30000), Console::Status::Woken);
}

QTEST_GUILESS_MAIN(tst_Console)
#include "tst_console.moc"
