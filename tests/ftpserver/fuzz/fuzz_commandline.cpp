// Fuzzes the control connection's line reader: the same byte stream must give the same
// command lines however it is split into reads, and no line may break the limits.
#include "commandline.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

bool sameLines(const std::vector<oruftpd::CommandLine> &a, const std::vector<oruftpd::CommandLine> &b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        if (a[i].tooLong != b[i].tooLong || a[i].text != b[i].text)
            return false;
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 2)
        return 0;
    // Byte 0 seeds the read sizes, byte 1 picks a small line limit (to reach the
    // overlong paths with short inputs) or the real one.
    uint32_t seed = data[0] | 1u;
    const size_t maxLine = data[1] & 0x80 ? oruftpd::kMaxCommandLine : 1 + data[1] % 64;
    const std::string_view stream(reinterpret_cast<const char *>(data) + 2, size - 2);

    const auto whole = oruftpd::parseCommandLines(stream, maxLine);

    oruftpd::LineBuffer buffer(maxLine);
    std::vector<oruftpd::CommandLine> pieces;
    for (size_t pos = 0; pos < stream.size();) {
        seed = seed * 1103515245u + 12345u;
        const size_t n = std::min<size_t>(stream.size() - pos, 1 + (seed >> 16) % 97);
        buffer.append(stream.substr(pos, n));
        pos += n;
        for (oruftpd::CommandLine line; buffer.next(line);)
            pieces.push_back(line);
    }
    check(sameLines(whole, pieces));

    for (const auto &line : whole) {
        if (line.tooLong) {
            check(line.text.empty());
            continue;
        }
        check(line.text.size() <= maxLine);
        check(line.text.find('\n') == std::string::npos);

        const auto cmd = oruftpd::splitCommand(line.text);
        check(cmd.verb.find(' ') == std::string::npos);
        for (char c : cmd.verb)
            check(c < 'a' || c > 'z');
        check(cmd.verb.size() + (cmd.hasArg ? 1 + cmd.arg.size() : 0) == line.text.size());

        const auto stripped = oruftpd::stripTelnet(line.text);
        check(stripped.size() <= line.text.size());
        check(std::string_view(line.text).substr(line.text.size() - stripped.size()) == stripped);
    }
    return 0;
}
