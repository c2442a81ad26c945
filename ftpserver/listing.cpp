/*
 * Turns stat data into long listing lines and splits a client's listing argument into a directory
 * and a name pattern. The pattern that parseListArgument fills in is in the form list_match takes.
 * LongLister carries the current year and the last formatted date from one append call to the
 * next, so one object should serve a whole listing; longListLine builds a fresh one for a single
 * line.
 */
#include "listing.h"

#include <cinttypes>
#include <cstdio>

namespace oruftpd {

bool list_match(std::string_view name, std::string_view pattern)
{
    // Iterative matcher with one back-tracking point: linear in practice, no recursion.
    size_t n = 0, p = 0, starP = std::string_view::npos, starN = 0;
    // After a mismatch the latest star swallows one more character and matching resumes behind it.
    // With "abcbd" against "a*bd" the star first takes nothing, "b" fits, then "c" fails against
    // "d"; the star grows to "b", then "bc", and "bd" matches the rest.
    while (n < name.size()) {
        if (p < pattern.size() && (pattern[p] == '?' || (pattern[p] != '*' && pattern[p] == name[n]))) {
            ++n;
            ++p;
        } else if (p < pattern.size() && pattern[p] == '*') {
            // Only the newest star is kept: whatever an earlier one could still absorb, this one
            // can absorb too.
            starP = p++;
            starN = n;
        } else if (starP != std::string_view::npos) {
            p = starP + 1;
            n = ++starN;
        } else {
            return false;
        }
    }
    // Stars left at the end match the empty run, so "abc" fits "abc*"; other leftovers mean no
    // match.
    while (p < pattern.size() && pattern[p] == '*')
        ++p;
    return p == pattern.size();
}

std::string longListLine(const struct stat &st, std::string_view owner, std::string_view name, time_t now)
{
    std::string line;
    LongLister(owner, now).append(line, st, name);
    return line;
}

LongLister::LongLister(std::string_view owner, time_t now) : m_owner(owner)
{
    struct tm today {};
    localtime_r(&now, &today);
    m_year = today.tm_year;
}

void LongLister::append(std::string &out, const struct stat &st, std::string_view name)
{
    // English month names whatever the process locale (the GUI sets one).
    static constexpr const char *kMonths[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    if (st.st_mtime != m_lastTime) {
        struct tm when {};
        localtime_r(&st.st_mtime, &when);
        char date[32];
        const char *month = kMonths[when.tm_mon >= 0 && when.tm_mon < 12 ? when.tm_mon : 0];
        // Both forms are twelve characters wide for four-digit years, "Mar 05 12:30" and "Mar 05
        // 2019", which keeps the names aligned. m_year counts from 1900 as tm_year does.
        if (when.tm_year == m_year)
            std::snprintf(date, sizeof date, "%s %02d %02d:%02d", month, when.tm_mday, when.tm_hour, when.tm_min);
        else
            std::snprintf(date, sizeof date, "%s %02d  %d", month, when.tm_mday, when.tm_year + 1900);
        m_lastTime = st.st_mtime;
        m_lastDate = date;
    }
    const mode_t m = st.st_mode;
    const char mode[11] = {
        S_ISDIR(m) ? 'd' : '-',
        (m & S_IRUSR) ? 'r' : '-', (m & S_IWUSR) ? 'w' : '-', (m & S_IXUSR) ? 'x' : '-',
        (m & S_IRGRP) ? 'r' : '-', (m & S_IWGRP) ? 'w' : '-', (m & S_IXGRP) ? 'x' : '-',
        (m & S_IROTH) ? 'r' : '-', (m & S_IWOTH) ? 'w' : '-', (m & S_IXOTH) ? 'x' : '-',
        '\0'};
    char head[32];
    const int headLen = std::snprintf(head, sizeof head, "%s %3d ", mode, static_cast<int>(st.st_nlink));
    char size[40];
    const int sizeLen = std::snprintf(size, sizeof size, " ftp %13" PRId64 " ", static_cast<int64_t>(st.st_size));
    out.append(head, static_cast<size_t>(headLen));
    out += m_owner;
    out.append(size, static_cast<size_t>(sizeLen));
    out += m_lastDate;
    out += ' ';
    out += name;
    out += "\r\n";
}

ListRequest parseListArgument(std::string_view arg)
{
    ListRequest req;
    // "-la /pub" becomes "/pub", and a lone "-la" becomes the empty argument, the current
    // directory.
    while (!arg.empty() && arg.front() == '-') {
        const size_t blank = arg.find(' ');
        arg = blank == std::string_view::npos ? std::string_view() : arg.substr(blank + 1);
    }
    if (arg.substr(0, 2) == "//") {
        req.valid = false;
        return req;
    }
    if (arg.find_first_of("*?") != std::string_view::npos) {
        const size_t slash = arg.rfind('/');
        if (slash == std::string_view::npos) {
            req.pattern = std::string(arg);
        } else {
            req.dir = std::string(arg.substr(0, slash));
            req.pattern = std::string(arg.substr(slash + 1));
            if (slash == 0)
                req.dir = "/";
        }
        if (req.dir.find_first_of("*?") != std::string::npos)
            req.valid = false;
    } else {
        req.dir = std::string(arg);
    }
    if (req.pattern.substr(0, 2) == "..")
        req.valid = false;
    if (req.pattern.empty())
        req.pattern = "*";
    return req;
}

} // namespace oruftpd
