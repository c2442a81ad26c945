/*
 * Sends operator text to an installed sink or, without one, to a standard stream that is flushed
 * at once. The mutex is held during the sink call.
 */
#include "output.h"

#include <cstdio>

namespace oruftpd {

void Output::print(std::string_view text)
{
    std::lock_guard lock(m_mutex);
    if (m_sink) {
        m_sink(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

void Output::printError(std::string_view text)
{
    std::lock_guard lock(m_mutex);
    if (m_errorSink) {
        m_errorSink(text);
        return;
    }
    // Without an error sink, errors go where ordinary text goes.
    if (m_sink) {
        m_sink(text);
        return;
    }
    std::fwrite(text.data(), 1, text.size(), stderr);
    std::fflush(stderr);
}

void Output::setSink(Sink sink, Sink errorSink)
{
    std::lock_guard lock(m_mutex);
    m_sink = std::move(sink);
    m_errorSink = std::move(errorSink);
}

} // namespace oruftpd
