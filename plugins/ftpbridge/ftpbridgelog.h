// Logging categories of the FTP connection plug-in: off below warnings unless
// QT_LOGGING_RULES turns them on (for example "filehub.ftp.*.debug=true").
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcFtpBridge)        // the plug-in's pages and their actions
Q_DECLARE_LOGGING_CATEGORY(lcFtpServerEngine)  // the server engine's own output
Q_DECLARE_LOGGING_CATEGORY(lcFtpClientView)    // the remote listings the client hands over
