// Control-connection input: bytes in, command lines out.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace oruftpd {

// Longest command line accepted, line end not counted.
constexpr size_t kMaxCommandLine = 1024;

struct CommandLine {
    bool tooLong = false;   // the line exceeded kMaxCommandLine and was discarded
    std::string text;       // the line without LF and without a CR before it
};

// Per-session input buffer. A command is a line ending in LF; a CR before the LF is
// dropped. Several lines in one read come out in order; a line split over reads is
// joined. An overlong line comes out once as tooLong and is discarded up to its LF.
// Memory stays bounded by kMaxCommandLine whatever the peer sends.
class LineBuffer {
public:
    explicit LineBuffer(size_t maxLine = kMaxCommandLine) : m_maxLine(maxLine) {}

    void append(std::string_view bytes);
    // The next complete line, if any.
    bool next(CommandLine &line);
    bool empty() const { return m_buffer.size() == m_pos; }

private:
    std::string m_buffer;
    size_t m_pos = 0;          // start of unread data in m_buffer
    size_t m_scanned = 0;      // bytes after m_pos known to hold no LF
    bool m_discarding = false; // inside an overlong line
    size_t m_maxLine;
};

// Verb and argument of one line: split at the first blank, verb upper-cased.
struct SplitCommand {
    std::string verb;
    std::string arg;
    bool hasArg = false;
};
SplitCommand splitCommand(std::string_view line);

// text with ASCII letters in upper case (command words, option names).
std::string upperAscii(std::string_view text);

// Drops Telnet IAC sequences (IP, DM, ...) that clients put before ABOR.
std::string stripTelnet(std::string_view line);

// Every line of a byte stream as the session would read it (fuzzer entry point).
std::vector<CommandLine> parseCommandLines(std::string_view input, size_t maxLine = kMaxCommandLine);

} // namespace oruftpd
