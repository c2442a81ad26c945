// The engine's printed trace and messages go to one stream (stdout unless redirected).
#pragma once

#include <QByteArray>
#include <QString>

#include <cstdio>

namespace oruftp {

FILE *traceStream();
void setTraceStream(FILE *out);

void tprint(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void tprintBytes(QByteArrayView bytes);
void tflush();

// Remembers the text of the last failure for the GUI (FtpClient::LastError).
void setLastError(const QString &text);
QString lastError();

} // namespace oruftp
