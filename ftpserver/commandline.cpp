#include "commandline.h"

#include <cctype>

namespace oruftpd {

void LineBuffer::append(std::string_view bytes)
{
    if (m_pos > 0 && m_pos >= m_buffer.size() / 2) {
        m_buffer.erase(0, m_pos);
        m_pos = 0;
    }
    m_buffer.append(bytes);
}

bool LineBuffer::next(CommandLine &line)
{
    while (m_pos < m_buffer.size()) {
        const size_t lf = m_buffer.find('\n', m_pos + m_scanned);
        if (lf == std::string::npos) {
            m_scanned = m_buffer.size() - m_pos;
            // Without a line end yet: once past the limit the line is refused and
            // its bytes are dropped as they arrive.
            if (m_scanned > m_maxLine + 1) {   // + 1: a CR may still precede the LF
                m_buffer.clear();
                m_pos = 0;
                m_scanned = 0;
                if (!m_discarding) {
                    m_discarding = true;
                    line = CommandLine{true, {}};
                    return true;
                }
            }
            return false;
        }
        std::string_view text(m_buffer.data() + m_pos, lf - m_pos);
        m_pos = lf + 1;
        m_scanned = 0;
        if (m_discarding) {
            m_discarding = false;
            continue;
        }
        if (!text.empty() && text.back() == '\r')
            text.remove_suffix(1);
        if (text.size() > m_maxLine) {
            line = CommandLine{true, {}};
            return true;
        }
        line = CommandLine{false, std::string(text)};
        return true;
    }
    return false;
}

SplitCommand splitCommand(std::string_view line)
{
    SplitCommand cmd;
    const size_t blank = line.find(' ');
    cmd.verb = std::string(line.substr(0, blank));
    for (char &c : cmd.verb)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (blank != std::string_view::npos) {
        cmd.hasArg = true;
        cmd.arg = std::string(line.substr(blank + 1));
    }
    return cmd;
}

std::string stripTelnet(std::string_view line)
{
    size_t i = 0;
    while (i + 1 < line.size() && static_cast<unsigned char>(line[i]) == 0xFF)
        i += 2;   // IAC and its command byte (IP 0xF4, DM 0xF2, ...)
    // The urgent byte alone (DM without its IAC) may lead the line as well.
    while (i < line.size() && static_cast<unsigned char>(line[i]) == 0xF2)
        ++i;
    return std::string(line.substr(i));
}

std::vector<CommandLine> parseCommandLines(std::string_view input, size_t maxLine)
{
    std::vector<CommandLine> lines;
    LineBuffer buffer(maxLine);
    buffer.append(input);
    for (CommandLine line; buffer.next(line);)
        lines.push_back(std::move(line));
    return lines;
}

std::string upperAscii(std::string_view text)
{
    std::string out(text);
    for (char &c : out)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

} // namespace oruftpd
