// The engine's messages for the operator (standard output unless redirected).
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <string_view>

namespace oruftpd {

class Output {
public:
    using Sink = std::function<void(std::string_view)>;
    static constexpr std::string_view kPrompt = "*ftpd> ";

    // Thread-safe: transfer threads print their progress lines here too.
    void print(std::string_view text);
    void printError(std::string_view text);
    void prompt() { print(kPrompt); }
    void setSink(Sink sink, Sink errorSink = {});

private:
    std::mutex m_mutex;
    Sink m_sink;
    Sink m_errorSink;
};

} // namespace oruftpd
