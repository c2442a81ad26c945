// Runs the board's wireless and network tools one after another, each as a
// process with its arguments as a list (never through a shell) and a time limit.
#pragma once

#include <QCoreApplication>
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QProcess>
#include <QStringList>

#include <memory>

class QTimer;

// Named apart from the program's own tool runner (USB storage), which lives in the
// same process.
namespace wlan {

struct ToolCommand
{
    QString program;
    QStringList arguments;
    bool capture = false; // read standard output instead of passing it on to ours

    QString commandLine() const;
};

struct ToolResult
{
    enum Status { Finished, FailedToStart, TimedOut, Crashed, Stopped };

    ToolCommand command;
    Status status = Finished;
    int exitCode = 0;
    QByteArray output; // captured standard output
    QString error;     // the system's reason when the tool could not be started

    bool ok() const { return status == Finished; }
    // The operator's text for a tool that did not run to its end.
    QString describe(int timeLimitMs) const;

private:
    QString describeStartFailure() const;

    Q_DECLARE_TR_FUNCTIONS(ToolResult)
};

class ToolRunner : public QObject
{
    Q_OBJECT
public:
    explicit ToolRunner(QObject *parent = nullptr);
    ~ToolRunner() override;

    void setTimeLimit(int ms) { timeLimitMs = ms; }
    int timeLimit() const { return timeLimitMs; }
    bool isRunning() const { return process != nullptr; }

    // Starts the commands, one after another; one that fails does not stop the
    // rest. Refused (false) while an earlier batch still runs.
    bool run(const QList<ToolCommand> &commands);
    // Kills the running tool and drops the commands not yet started.
    void stop();

signals:
    // Captured standard output as it arrives.
    void outputReady(const QByteArray &bytes);
    void commandFinished(const ToolResult &result);
    void finished(const QList<ToolResult> &results);

private:
    void startNext();
    void onProcessFinished(int exitCode, QProcess::ExitStatus status);
    void onProcessError(QProcess::ProcessError error);
    void onTimeout();
    void endCurrent(ToolResult::Status status);
    void killProcess();

    int timeLimitMs = 10000;
    QList<ToolCommand> queue;
    QList<ToolResult> results;
    ToolResult current;
    std::unique_ptr<QProcess> process;
    QTimer *timer;
    bool stopped = false;
};

} // namespace wlan
