// Runs the board's command-line tools (udevinfo, df, umount) as processes with an
// argument list and a time limit. Blocking: call it off the GUI thread.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

// Named apart from the WLAN plug-in's tool runner, which lives in the same process.
namespace storage {

inline constexpr int kToolTimeoutMs = 3000;

struct ToolCall
{
    QString program;
    QStringList arguments;
};

struct ToolResult
{
    bool ok = false;       // started, ended within the limit, exit status 0
    int exitCode = -1;
    QByteArray out;        // standard output; empty unless ok
    QByteArray err;        // standard error, kept for the operator's message
    QString error;         // why the call failed, empty when ok
};

// A tool that cannot be started, fails or outlives the limit is logged and its
// output dropped, so callers treat it as having printed nothing.
ToolResult runTool(const ToolCall &call, int timeoutMs = kToolTimeoutMs);

// Starts every call at once and waits for all; results in the order of the calls.
QList<ToolResult> runTools(const QList<ToolCall> &calls, int timeoutMs = kToolTimeoutMs);

} // namespace storage
