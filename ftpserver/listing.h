// Directory listing lines for LIST and NLST.
#pragma once

#include <ctime>
#include <string>
#include <string_view>
#include <sys/stat.h>

namespace oruftpd {

// "*" matches any run (also empty), "?" one character, others themselves (case-sensitive).
bool list_match(std::string_view name, std::string_view pattern);

// "drwxr-xr-x   2 owner ftp          4096 Mar 05 12:30 name\r\n". The date shows the
// time in the current calendar year (local time) and the year otherwise.
std::string longListLine(const struct stat &st, std::string_view owner, std::string_view name, time_t now);

// The same for a whole listing: the current year is taken once, and entries that
// share a modification time (as copied folders do) share its formatted date.
class LongLister {
public:
    LongLister(std::string_view owner, time_t now);
    void append(std::string &out, const struct stat &st, std::string_view name);

private:
    std::string m_owner;
    int m_year = 0;
    time_t m_lastTime = -1;
    std::string m_lastDate;
};

// What a LIST/NLST argument asks for, after its option words.
struct ListRequest {
    bool valid = true;     // false: a wildcard in the directory part, "//", "..*"
    std::string dir;       // directory to list, relative like any client path ("" = cwd)
    std::string pattern;   // "*" when none
};
ListRequest parseListArgument(std::string_view argument);

} // namespace oruftpd
