/*
 * Runs external programs through QProcess and reduces each run to a ToolResult. startTool()
 * launches without waiting, and finishTool() waits, sorts out the ways a run can fail and collects
 * the output. runTool() does this for one call, while runTools() launches all its calls before it
 * waits for the first, under one shared deadline.
 */
#include "toolrunner.h"

#include "storagelog.h"

#include <QDeadlineTimer>
#include <QProcess>

#include <memory>
#include <vector>

namespace storage {

namespace {

std::unique_ptr<QProcess> startTool(const ToolCall &call)
{
    auto process = std::make_unique<QProcess>();
    process->setProgram(call.program);
    process->setArguments(call.arguments);
    // With the null device as input, a tool that tries to read gets end of file at once instead of
    // waiting until the time limit.
    process->setStandardInputFile(QProcess::nullDevice());
    process->start(QIODevice::ReadOnly);
    return process;
}

QString describe(const ToolCall &call)
{
    return (QStringList{call.program} + call.arguments).join(QLatin1Char(' '));
}

// Time left before the deadline, but enough for a process that has already ended to
// be reaped when several share one deadline.
int remainingMs(const QDeadlineTimer &deadline)
{
    // With 10 ms left, or none, the wait is still given 100 ms, so a call can run slightly past
    // its limit.
    return int(qMax<qint64>(deadline.remainingTime(), 100));
}

ToolResult finishTool(QProcess &process, const ToolCall &call, const QDeadlineTimer &deadline)
{
    ToolResult result;
    if (!process.waitForStarted(remainingMs(deadline))) {
        result.error = process.errorString();
        qCWarning(lcTools).noquote() << "cannot run" << describe(call) << ":" << result.error;
        return result;
    }
    if (!process.waitForFinished(remainingMs(deadline))) {
        process.kill();
        // Gives the killed process up to a second to be reaped before its QProcess is destroyed.
        process.waitForFinished(1000);
        result.error = QStringLiteral("timed out");
        qCWarning(lcTools).noquote() << describe(call) << "timed out; its output is ignored";
        return result;
    }
    // Read before the exit checks, so that a crashed or failing tool still hands over its error
    // text.
    result.err = process.readAllStandardError();
    if (process.exitStatus() != QProcess::NormalExit) {
        result.error = QStringLiteral("crashed");
        qCWarning(lcTools).noquote() << describe(call) << "crashed";
        return result;
    }
    // Set only after a normal exit; a tool that did not start, timed out or crashed keeps -1.
    result.exitCode = process.exitCode();
    if (result.exitCode != 0) {
        result.error = QStringLiteral("exit status %1").arg(result.exitCode);
        // Not an anomaly for a probe: a query for an absent device fails this way.
        qCDebug(lcTools).noquote() << describe(call) << "ended with" << result.error
                                  << result.err.trimmed();
        return result;
    }
    result.ok = true;
    result.out = process.readAllStandardOutput();
    return result;
}

} // namespace

ToolResult runTool(const ToolCall &call, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    auto process = startTool(call);
    return finishTool(*process, call, deadline);
}

QList<ToolResult> runTools(const QList<ToolCall> &calls, int timeoutMs)
{
    // The deadline is taken before the launches and shared: three hanging tools with a limit of
    // 3000 ms take a little over 3 seconds, not 9.
    const QDeadlineTimer deadline(timeoutMs);
    std::vector<std::unique_ptr<QProcess>> processes;
    processes.reserve(calls.size());
    for (const ToolCall &call : calls)
        processes.push_back(startTool(call));
    QList<ToolResult> results;
    results.reserve(calls.size());
    for (qsizetype i = 0; i < calls.size(); ++i)
        results.append(finishTool(*processes[size_t(i)], calls[i], deadline));
    return results;
}

} // namespace storage
