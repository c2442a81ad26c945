#include "trace.h"

#include <QMutex>

#include <atomic>
#include <cstdarg>

namespace oruftp {

namespace {
std::atomic<FILE *> g_out{nullptr};
QMutex g_errorMutex;
QString g_lastError;
} // namespace

FILE *traceStream()
{
    FILE *out = g_out.load();
    return out ? out : stdout;
}

void setTraceStream(FILE *out) { g_out.store(out); }

void tprint(const char *fmt, ...)
{
    va_list args;
    va_start(args, fmt);
    std::vfprintf(traceStream(), fmt, args);
    va_end(args);
}

void tprintBytes(QByteArrayView bytes)
{
    std::fwrite(bytes.data(), 1, size_t(bytes.size()), traceStream());
}

void tflush() { std::fflush(traceStream()); }

void setLastError(const QString &text)
{
    QMutexLocker lock(&g_errorMutex);
    g_lastError = text;
}

QString lastError()
{
    QMutexLocker lock(&g_errorMutex);
    return g_lastError;
}

} // namespace oruftp
