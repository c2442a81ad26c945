// The tool runner with real processes: argument lists, captured output, failures
// to start, time limits that kill the whole tool, and stopping.
#include "toolrunner.h"

#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

using wlan::ToolCommand;
using wlan::ToolResult;
using wlan::ToolRunner;

// QSignalSpy keeps signal arguments as QVariants, so the list type must be known to the meta-type
// system before runAndWait() can take it out with value<>().
Q_DECLARE_METATYPE(QList<wlan::ToolResult>)

class tst_ToolRunner : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void runsCommandsInOrderWithArgumentLists();
    void failures_data();
    void failures();
    void timeLimitKillsHelpersToo();
    void stopDropsTheRest();
    void refusesSecondBatchWhileRunning();

private:
    QString script(const QString &name, const QByteArray &body);
    // Gives an empty list both when run() refuses the batch and when finished() does not come
    // within 10 s, so callers check the size before they index.
    QList<ToolResult> runAndWait(ToolRunner &runner, const QList<ToolCommand> &commands);
    // Shared by all test functions, so files from one test are still there in the next; names must
    // not clash.
    QTemporaryDir dir;
};

void tst_ToolRunner::initTestCase()
{
    qRegisterMetaType<QList<ToolResult>>();
    QVERIFY(dir.isValid());
}

QString tst_ToolRunner::script(const QString &name, const QByteArray &body)
{
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return {};
    file.write("#!/bin/sh\n" + body);
    // Closed before it is run, since Linux can refuse to execute a file that is still open for
    // writing.
    file.close();
    file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

QList<ToolResult> tst_ToolRunner::runAndWait(ToolRunner &runner, const QList<ToolCommand> &commands)
{
    // The spy is connected before run(). wait() counts just the signals that arrive while it
    // waits, so finished() has to come from the event loop and not from inside run().
    QSignalSpy finished(&runner, &ToolRunner::finished);
    if (!runner.run(commands) || !finished.wait(10000))
        return {};
    return finished.first().first().value<QList<ToolResult>>();
}

void tst_ToolRunner::runsCommandsInOrderWithArgumentLists()
{
    const QString log = dir.filePath("order.log");
    // Brackets around each argument make the borders visible: "two words" must come out as one
    // [two words].
    const QString echo = script("echo-args", "for a in \"$@\"; do printf '[%s]' \"$a\"; done\n");
    const QString record = script("record", "printf '%s\\n' \"$*\" >> '" + log.toUtf8() + "'\n");
    ToolRunner runner;
    // The last two arguments of the first command would be expanded if a shell ever saw them. The
    // third member of each entry asks for captured output.
    const QList<ToolResult> results = runAndWait(runner, {
        {echo, {"one", "two words", "$(touch pwned)", "*"}, true},
        {record, {"first"}, false},
        {record, {"second"}, false},
    });
    QCOMPARE(results.size(), 3);
    QVERIFY(results[0].ok());
    QCOMPARE(results[0].output, QByteArray("[one][two words][$(touch pwned)][*]"));
    QVERIFY(!QFile::exists("pwned"));
    QCOMPARE(results[1].output, QByteArray()); // passed on, not captured
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), QByteArray("first\nsecond\n"));
}

void tst_ToolRunner::failures_data()
{
    // The body also selects the case: empty, "-" and "?" are markers that failures() turns into
    // special programs, not script text.
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("text");
    QTest::newRow("not there") << QByteArray() << int(ToolResult::FailedToStart) << "absent 프로그램이 없습니다 (";
    QTest::newRow("not executable") << QByteArray("-") << int(ToolResult::FailedToStart)
                                    << "not executable 프로그램을 실행할 수 없습니다 (실행 권한이 없는 파일).";
    QTest::newRow("not on the search path") << QByteArray("?") << int(ToolResult::FailedToStart)
                                            << "filehub-no-such-tool 프로그램을 찾을 수 없습니다 (검색 경로 PATH에 없음).";
    // exec replaces the shell with tail, so a single process hangs. 0.3초 is the 300 ms limit set
    // in failures().
    QTest::newRow("hangs") << QByteArray("exec tail -f /dev/null\n") << int(ToolResult::TimedOut)
                           << "0.3초 안에 응답이 없습니다";
    QTest::newRow("crashes") << QByteArray("kill -SEGV $$\n") << int(ToolResult::Crashed) << "비정상적으로 끝났습니다";
    // A non-zero exit still counts as Finished, and describe() has nothing to say about it.
    QTest::newRow("exit code is not a failure") << QByteArray("exit 3\n") << int(ToolResult::Finished) << "";
}

void tst_ToolRunner::failures()
{
    QFETCH(QByteArray, body);
    QFETCH(int, status);
    QFETCH(QString, text);
    QString program;
    if (body.isEmpty()) {
        program = dir.filePath("absent");
    } else if (body == "-") {
        program = dir.filePath("not executable");
        // Created without the execute bit; the file is closed when it leaves this block, before
        // the runner tries it.
        QFile plain(program);
        QVERIFY(plain.open(QIODevice::WriteOnly));
        plain.write("#!/bin/sh\n");
    } else if (body == "?") {
        program = QStringLiteral("filehub-no-such-tool");
    } else {
        // The row's tag names the script, so one of the paths contains spaces as well.
        program = script(QTest::currentDataTag(), body);
    }
    const QString after = script("after", "echo after\n");
    ToolRunner runner;
    runner.setTimeLimit(300);
    const QList<ToolResult> results = runAndWait(runner, {{program, {"x"}, true}, {after, {}, true}});
    QCOMPARE(results.size(), 2);
    QCOMPARE(int(results[0].status), status);
    QVERIFY2(results[0].describe(runner.timeLimit()).contains(text), qPrintable(results[0].describe(300)));
    // contains("") is true for every string, so the line above proves nothing for the row without
    // a text; this one demands an empty description there.
    QVERIFY(results[0].describe(300).isEmpty() == text.isEmpty());
    QCOMPARE(results[1].output, QByteArray("after\n")); // the next command still runs
}

// The shell starts tail in the background, notes its process id and waits. Killing just the shell
// would leave tail running, which the noted id reveals.
void tst_ToolRunner::timeLimitKillsHelpersToo()
{
    const QString pidFile = dir.filePath("helper.pid");
    const QString program = script("spawns", "tail -f /dev/null &\necho $! > '" + pidFile.toUtf8() + "'\nwait\n");
    ToolRunner runner;
    runner.setTimeLimit(300);
    const QList<ToolResult> results = runAndWait(runner, {{program, {}, false}});
    QCOMPARE(results.size(), 1);
    QCOMPARE(results[0].status, ToolResult::TimedOut);
    QFile file(pidFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const pid_t helper = file.readAll().trimmed().toInt();
    // An empty file would give 0, and kill(0, 0) addresses the test's own process group and
    // succeeds.
    QVERIFY(helper > 0);
    // Gone, or a zombie waiting for a parent that does not reap.
    QTRY_VERIFY(::kill(helper, 0) != 0 || [&] {
        // Signal 0 also succeeds for a zombie. In /proc/<pid>/stat the state letter follows the
        // name in parentheses, so ") Z " marks one.
        QFile stat(QStringLiteral("/proc/%1/stat").arg(helper));
        return stat.open(QIODevice::ReadOnly) && stat.readAll().contains(") Z ");
    }());
}

void tst_ToolRunner::stopDropsTheRest()
{
    const QString never = script("never", "touch '" + dir.filePath("ran").toUtf8() + "'\n");
    ToolRunner runner;
    // Output from the first script proves that it has really started, so stop() meets a running
    // tool and not one about to start.
    QSignalSpy started(&runner, &ToolRunner::outputReady);
    QSignalSpy finished(&runner, &ToolRunner::finished);
    const QString talk = script("talk-then-hang", "echo ready\nexec tail -f /dev/null\n");
    QVERIFY(runner.run({{talk, {}, true}, {never, {}, false}}));
    QVERIFY(started.wait(5000)); // running for sure
    runner.stop();
    QVERIFY(finished.wait(5000));
    const auto results = finished.first().first().value<QList<ToolResult>>();
    // The dropped command gets no result of its own, not even a Stopped one.
    QCOMPARE(results.size(), 1);
    QCOMPARE(results[0].status, ToolResult::Stopped);
    QVERIFY(!QFile::exists(dir.filePath("ran")));
    QVERIFY(!runner.isRunning());
}

void tst_ToolRunner::refusesSecondBatchWhileRunning()
{
    const QString talk = script("talk", "echo hi\nexec tail -f /dev/null\n");
    ToolRunner runner;
    // Long enough that the first batch is still running when the second is offered.
    runner.setTimeLimit(5000);
    QSignalSpy finished(&runner, &ToolRunner::finished);
    QVERIFY(runner.run({{talk, {}, true}}));
    QVERIFY(runner.isRunning());
    QVERIFY(!runner.run({{talk, {}, true}}));
    runner.stop();
    QVERIFY(finished.wait(5000));
    // The refused batch must neither disturb the first one nor report an end of its own.
    QCOMPARE(finished.count(), 1);
}

// No widgets are used here, so a plain core application with an event loop is enough.
QTEST_GUILESS_MAIN(tst_ToolRunner)
#include "tst_toolrunner.moc"
