// Fuzzes the listing helpers: the wildcard matcher against a plain dynamic-programming
// reference (also catching exponential backtracking through the time limit), the
// LIST/NLST argument parser, and the long line for any file status and clock.
#include "listing.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// Fills one table row per character of the name, so the cost is name length times pattern length
// and cannot explode on many stars.
bool referenceMatch(std::string_view name, std::string_view pattern)
{
    // row[j]: the part of the name read so far matches pattern[0, j).
    std::vector<char> row(pattern.size() + 1, 0), next(pattern.size() + 1, 0);
    row[0] = 1;
    // Before any character is read, only a prefix made of stars matches: "**a" starts as 1,1,1,0.
    for (size_t j = 1; j <= pattern.size(); ++j)
        row[j] = row[j - 1] && pattern[j - 1] == '*';
    for (char c : name) {
        next[0] = 0;
        for (size_t j = 1; j <= pattern.size(); ++j) {
            const char p = pattern[j - 1];
            // A star matches nothing (next[j - 1]) or swallows c (row[j]); other characters extend
            // the shorter match row[j - 1]. For "a*" and "ab" the rows go 1,0,0, then 0,1,1, then
            // 0,0,1: a match.
            next[j] = p == '*' ? (next[j - 1] || row[j]) : (row[j - 1] && (p == '?' || p == c));
        }
        // The old row becomes scratch space; the next round overwrites each of its cells.
        row.swap(next);
    }
    return row[pattern.size()] != 0;
}

// Input that runs out leaves the remaining bytes zero, so short inputs still give defined values.
// Copying also avoids unaligned reads.
template <typename T> T take(const uint8_t *&data, size_t &size)
{
    T value{};
    const size_t n = std::min(sizeof value, size);
    std::memcpy(&value, data, n);
    data += n;
    size -= n;
    return value;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    if (size < 1)
        return 0;
    const uint8_t mode = take<uint8_t>(data, size);
    if (mode % 3 == 0) {
        // "pattern\nname"
        const std::string_view text(reinterpret_cast<const char *>(data), size);
        // Without an LF the whole text is the pattern and the name is empty.
        const size_t lf = text.find('\n');
        const std::string_view pattern = text.substr(0, lf);
        const std::string_view name = lf == std::string_view::npos ? std::string_view() : text.substr(lf + 1);
        const bool match = oruftpd::list_match(name, pattern);
        // The matcher has already run at full size, so slowness still shows; only the comparison
        // is skipped above 1048576 cells.
        if (name.size() * pattern.size() <= 1u << 20)
            check(match == referenceMatch(name, pattern));
    } else if (mode % 3 == 1) {
        const std::string_view argument(reinterpret_cast<const char *>(data), size);
        const auto request = oruftpd::parseListArgument(argument);
        if (request.valid) {
            // Wildcards may remain only in the pattern, never in the directory.
            check(request.dir.find_first_of("*?") == std::string::npos);
            check(!request.pattern.empty());
        }
    } else {
        struct stat st {};
        st.st_mode = take<uint32_t>(data, size);
        st.st_nlink = take<uint32_t>(data, size);
        st.st_size = take<int64_t>(data, size);
        st.st_mtime = take<int64_t>(data, size);
        const time_t now = take<int64_t>(data, size);
        const std::string_view name(reinterpret_cast<const char *>(data), size);
        const std::string line = oruftpd::longListLine(st, "bob", name, now);
        check(line.size() >= 2 && line.compare(line.size() - 2, 2, "\r\n") == 0);
        check(line.find(name) != std::string::npos);
    }
    return 0;
}
