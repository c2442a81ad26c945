/*
 * Formats the fact lines of machine-readable listings and the feature lines for facts and hash
 * algorithms, and parses what clients send for them. Two constant tables drive the names: parsing
 * compares without regard to case but hands back the table's spelling, and the feature lines
 * follow the table's order. A selection of facts travels as a bit mask, from parseMlstFacts to
 * mlstFeatureLine and mlsxLine. Times are UTC in both directions.
 */
#include "mlsx.h"

#include "config.h"

#include <cctype>
#include <cstdio>
#include <iterator>

namespace oruftpd {

namespace {

struct FactName {
    MlstFact fact;
    std::string_view name;
};
constexpr FactName kFacts[] = {
    {FactType, "type"}, {FactSize, "size"}, {FactModify, "modify"}, {FactPerm, "perm"}, {FactUnixMode, "UNIX.mode"},
};

// Digest names as clients send them, and OpenSSL's names for them.
struct HashName {
    std::string_view name;
};
constexpr HashName kHashes[] = {{"SHA-1"}, {"SHA-256"}, {"SHA-512"}, {"MD5"}};

bool equalsNoCase(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (size_t i = 0; i < a.size(); ++i) {
        // The cast matters: tolower is undefined for negative values, which a plain char above 127
        // can have.
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

// What the account may do with the entry, in the letters of RFC 3659.
std::string permFact(const struct stat &st, int perm)
{
    std::string letters;
    const bool upload = perm & PermUpload;
    const bool erase = perm & PermErase;
    const bool overwrite = perm & PermOverwrite;
    if (S_ISDIR(st.st_mode)) {
        if (upload)
            letters += "c";   // create files in it
        if (erase)
            letters += "d";
        // Entering and listing are granted whatever the account's bits say; the other folder
        // letters depend on upload or erase.
        letters += "e";       // enter
        if (upload)
            letters += "f";   // rename
        letters += "l";       // list
        if (upload)
            letters += "m";   // make folders in it
        if (erase)
            letters += "p";   // remove its entries
    } else {
        // Appending and writing change existing content, so upload alone is not enough; renaming
        // below needs only upload.
        if (upload && overwrite)
            letters += "a";   // append
        if (erase)
            letters += "d";
        if (upload)
            letters += "f";
        if (perm & PermDownload)
            letters += "r";
        if (upload && overwrite)
            letters += "w";
    }
    return letters;
}

} // namespace

std::string mlstFeatureLine(unsigned selected)
{
    std::string line = "MLST ";
    for (const FactName &f : kFacts) {
        line.append(f.name);
        if (selected & f.fact)
            line += '*';
        line += ';';
    }
    return line;
}

unsigned parseMlstFacts(std::string_view list, std::string &echo)
{
    unsigned facts = 0;
    echo.clear();
    while (!list.empty()) {
        const size_t end = list.find(';');
        // Without a closing ";" end is npos, and substr then takes the whole remainder as the last
        // word.
        const std::string_view word = list.substr(0, end);
        for (const FactName &f : kFacts) {
            // The second condition keeps a repeated name out of the echo. "Size;type;bogus;size"
            // gives the two bits and the echo "size;type;", in the client's order but the table's
            // spelling.
            if (equalsNoCase(word, f.name) && !(facts & f.fact)) {
                facts |= f.fact;
                echo.append(f.name);
                echo += ';';
            }
        }
        if (end == std::string_view::npos)
            break;
        list.remove_prefix(end + 1);
    }
    return facts;
}

std::string factTime(time_t when)
{
    struct tm t {};
    gmtime_r(&when, &t);
    char text[32];
    std::strftime(text, sizeof text, "%Y%m%d%H%M%S", &t);
    return text;
}

std::string mlsxLine(const struct stat &st, std::string_view name, unsigned facts, int accountPerm)
{
    std::string line;
    const bool dir = S_ISDIR(st.st_mode);
    if (facts & FactType)
        line += dir ? "type=dir;" : "type=file;";
    // Folders get no size fact, even when it is selected.
    if ((facts & FactSize) && !dir)
        line += "size=" + std::to_string(static_cast<long long>(st.st_size)) + ";";
    if (facts & FactModify)
        line += "modify=" + factTime(st.st_mtime) + ";";
    if (facts & FactPerm)
        line += "perm=" + permFact(st, accountPerm) + ";";
    if (facts & FactUnixMode) {
        char mode[16];
        // The mask drops the file type and keeps the permission, set-id and sticky bits: 0100644
        // is printed as 0644.
        std::snprintf(mode, sizeof mode, "%04o", static_cast<unsigned>(st.st_mode & 07777));
        line += "UNIX.mode=";
        line += mode;
        line += ';';
    }
    // This blank separates the facts from the name, so it is written even when no fact was
    // selected. The name may hold blanks itself, since the first one ends the facts.
    line += ' ';
    line.append(name);
    return line;
}

std::optional<timespec> parseFactTime(std::string_view text)
{
    if (text.size() < 14)
        return std::nullopt;
    for (size_t i = 0; i < 14; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(text[i])))
            return std::nullopt;
    }
    long nsec = 0;
    // The longest form is 14 digits, the point and 9 digits, 24 characters in all. In ".25" the 2
    // counts 100000000 and the 5 counts 10000000, giving 250000000 ns; missing digits count as
    // zeros.
    if (text.size() > 14) {
        // An optional fraction of a second: "." and 1 to 9 digits.
        if (text[14] != '.' || text.size() == 15 || text.size() > 24)
            return std::nullopt;
        long scale = 100000000;
        for (size_t i = 15; i < text.size(); ++i, scale /= 10) {
            if (!std::isdigit(static_cast<unsigned char>(text[i])))
                return std::nullopt;
            nsec += (text[i] - '0') * scale;
        }
    }
    // Needs no checks of its own, because the first 14 characters were proved to be digits above.
    auto num = [&](size_t at, size_t len) {
        int v = 0;
        for (size_t i = at; i < at + len; ++i)
            v = v * 10 + (text[i] - '0');
        return v;
    };
    struct tm t {};
    t.tm_year = num(0, 4) - 1900;
    t.tm_mon = num(4, 2) - 1;
    t.tm_mday = num(6, 2);
    t.tm_hour = num(8, 2);
    t.tm_min = num(10, 2);
    t.tm_sec = num(12, 2);
    if (t.tm_year < 0 || t.tm_mon < 0 || t.tm_mon > 11 || t.tm_mday < 1 || t.tm_mday > 31 || t.tm_hour > 23
        || t.tm_min > 59 || t.tm_sec > 60)
        return std::nullopt;
    // timegm rewrites its argument, so the requested date is saved first. 20240231 comes back as 2
    // March, and the differing month and day give it away.
    const struct tm asked = t;
    const time_t when = timegm(&t);
    // timegm normalises 31 February to March: such a date is no date.
    if (when == static_cast<time_t>(-1) || t.tm_mday != asked.tm_mday || t.tm_mon != asked.tm_mon)
        return std::nullopt;
    return timespec{when, nsec};
}

std::string hashAlgorithmName(std::string_view name)
{
    for (const HashName &h : kHashes) {
        // Returning the table's spelling matters, since hashFeatureLine compares the selected name
        // exactly: "sha-256" must become "SHA-256" to get its star.
        if (equalsNoCase(name, h.name))
            return std::string(h.name);
    }
    return {};
}

std::string hashFeatureLine(std::string_view selected)
{
    std::string line = "HASH ";
    for (size_t i = 0; i < std::size(kHashes); ++i) {
        if (i)
            line += ';';
        line.append(kHashes[i].name);
        if (kHashes[i].name == selected)
            line += '*';
    }
    return line;
}

} // namespace oruftpd
