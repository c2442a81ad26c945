/*
 * Runs a batch of commands one at a time and reports each result and then the whole list through
 * signals. run() fills the queue and startNext() launches its head; an exit or a failed start
 * leads to endCurrent(), which stores the result and calls startNext() again. A timeout or stop()
 * merely marks the current result and kills the process, leaving the end to QProcess's finished
 * signal. process is set while a command is under way, and run() goes by that to refuse a second
 * batch.
 */
#include "toolrunner.h"

#include <QFileInfo>
#include <QStandardPaths>
#include <QTimer>

#include <csignal>
#include <unistd.h>

namespace wlan {

QString ToolCommand::commandLine() const
{
    // For display: the arguments are joined without quoting, so one with blanks cannot be told
    // from two.
    return QStringList(QStringList{program} + arguments).join(QLatin1Char(' '));
}

// Says which program is missing or why it cannot run, rather than the system call's
// words ("execvp: No such file or directory").
QString ToolResult::describeStartFailure() const
{
    const QString &program = command.program;
    if (!program.contains(QLatin1Char('/'))) {
        if (QStandardPaths::findExecutable(program).isEmpty())
            return tr("%1 프로그램을 찾을 수 없습니다 (검색 경로 PATH에 없음).").arg(program);
    } else {
        const QFileInfo info(program);
        if (!info.exists())
            return tr("%1 프로그램이 없습니다 (%2 폴더에 없음).").arg(program, info.absolutePath());
        if (info.isDir() || !info.isExecutable())
            return tr("%1 프로그램을 실행할 수 없습니다 (실행 권한이 없는 파일).").arg(program);
    }
    return tr("%1 프로그램을 시작하지 못했습니다 (%2).").arg(program, error);
}

QString ToolResult::describe(int timeLimitMs) const
{
    switch (status) {
    case FailedToStart:
        return describeStartFailure();
    case TimedOut:
        return tr("%1: %2초 안에 응답이 없습니다").arg(command.commandLine()).arg(timeLimitMs / 1000.0);
    case Crashed:
        return tr("%1: 비정상적으로 끝났습니다").arg(command.commandLine());
    case Stopped:
        return tr("%1: 중지되었습니다").arg(command.commandLine());
    case Finished:
        break;
    }
    return {};
}

ToolRunner::ToolRunner(QObject *parent)
    : QObject(parent)
    , timer(new QTimer(this))
{
    timer->setSingleShot(true);
    connect(timer, &QTimer::timeout, this, &ToolRunner::onTimeout);
}

ToolRunner::~ToolRunner()
{
    if (process) {
        // Disconnected first, so that the dying process cannot call into an object that is being
        // destroyed.
        process->disconnect(this);
        killProcess(); // QProcess's destructor then reaps it
    }
}

bool ToolRunner::run(const QList<ToolCommand> &commands)
{
    if (process || commands.isEmpty())
        return false;
    queue = commands;
    results.clear();
    stopped = false;
    startNext();
    return true;
}

void ToolRunner::stop()
{
    queue.clear();
    // Also covers a stop() called from a commandFinished handler, when no process is set:
    // startNext() then sees the flag and ends the batch. run() clears it.
    stopped = true;
    if (process) {
        // Set before the kill, so that onProcessFinished() keeps it instead of reporting a crash.
        current.status = ToolResult::Stopped;
        killProcess(); // the finished signal ends the batch
    }
}

void ToolRunner::killProcess()
{
    // The tool runs in its own process group, so helpers it started die with it.
    const qint64 pid = process->processId();
    // A negative number addresses the whole process group, whose id is the child's pid after
    // setpgid(). The kill() that follows reaches the child even if it has not got that far.
    if (pid > 0)
        ::kill(-pid_t(pid), SIGKILL);
    process->kill();
}

void ToolRunner::startNext()
{
    // A stopped batch emits finished too, with the results gathered so far.
    if (queue.isEmpty() || stopped) {
        queue.clear();
        emit finished(results);
        return;
    }
    current = ToolResult();
    current.command = queue.takeFirst();
    process = std::make_unique<QProcess>();
    process->setStandardInputFile(QProcess::nullDevice());
    // Standard error goes to ours in both modes; capture affects standard output alone.
    process->setProcessChannelMode(current.command.capture ? QProcess::ForwardedErrorChannel
                                                           : QProcess::ForwardedChannels);
    // Runs in the child between fork and exec, where only async-signal-safe calls are allowed.
    process->setChildProcessModifier([] { ::setpgid(0, 0); });
    connect(process.get(), &QProcess::readyReadStandardOutput, this, [this] {
        const QByteArray bytes = process->readAllStandardOutput();
        current.output += bytes;
        emit outputReady(bytes);
    });
    connect(process.get(), &QProcess::finished, this, &ToolRunner::onProcessFinished);
    connect(process.get(), &QProcess::errorOccurred, this, &ToolRunner::onProcessError);
    timer->start(timeLimitMs);
    // SECURITY: typed values and scanned names reach the tool as single arguments;
    // no shell ever sees them.
    process->start(current.command.program, current.command.arguments);
}

void ToolRunner::onProcessFinished(int exitCode, QProcess::ExitStatus status)
{
    // Output may still be buffered at the exit, and it must be in the result before
    // commandFinished carries that away.
    const QByteArray rest = process->readAllStandardOutput();
    if (!rest.isEmpty()) {
        current.output += rest;
        emit outputReady(rest);
    }
    current.exitCode = exitCode;
    // A process killed by a timeout or stop() also reports CrashExit; the mark made before the
    // kill wins.
    if (current.status == ToolResult::Finished && status == QProcess::CrashExit)
        current.status = ToolResult::Crashed;
    endCurrent(current.status);
}

void ToolRunner::onProcessError(QProcess::ProcessError error)
{
    // After a failed start QProcess sends no finished signal, so that case alone is ended here.
    if (error != QProcess::FailedToStart)
        return; // the finished signal follows and ends the command
    current.error = process->errorString();
    endCurrent(ToolResult::FailedToStart);
}

void ToolRunner::onTimeout()
{
    if (!process)
        return;
    current.status = ToolResult::TimedOut;
    killProcess(); // the finished signal ends the command
}

void ToolRunner::endCurrent(ToolResult::Status status)
{
    timer->stop();
    current.status = status;
    process->disconnect(this);
    // This runs inside a signal of the process itself, so it is deleted later; releasing it first
    // lets startNext() set the next one.
    process.release()->deleteLater();
    results.append(current);
    emit commandFinished(current);
    startNext();
}

} // namespace wlan
