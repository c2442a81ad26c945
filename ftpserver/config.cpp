/*
 * Reads the server settings and the user account from two "keyword=value" files. Both take the
 * same path: the file is read whole, forEachOption cuts it into lines and drops the unusable ones,
 * and a callback looks up the keyword and stores the value in the object's fields. Problems are
 * mostly reported as text in the caller's message list, and reading goes on with the next line.
 * Numeric settings are stored largely as written; the accessors replace values out of range with
 * defaults, so users of the settings should go through them and not the raw fields.
 */
#include "config.h"

#include "sysutil.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <iterator>
#include <sstream>
#include <unistd.h>

namespace oruftpd {

namespace {

constexpr std::string_view kConfName = "oruftpserver.conf";
constexpr std::string_view kUserInfoName = "userinfo.ini";
constexpr size_t kMaxLine = 2047;     // longer lines are read in pieces
constexpr size_t kMaxKeyword = 32;
constexpr size_t kMaxValue = 1024;
constexpr size_t kMaxBanMessage = 70;
// The lookup result for a comment or blank keyword. It must differ from the option numbers, which
// start at 0, and from -1, which means an unknown word and earns a warning.
constexpr int kNoOption = 0xFFFF;

// The keywords of oruftpserver.conf; a keyword's position is its option number.
enum class Option {
    // Count must stay last: its value is the number of real options, which inOrder compares with
    // the table size.
    ServerRoot, MaxUsers, Port, LoginTimeout, User, Timeout, Mode, Log, Motd, ByeMsg, Ban, BanMsg,
    ChangeRootType, PassivePorts, MaxPreLogin, Tls, TlsSessionReuse, Count,
};

// The keywords of userinfo.ini.
enum class UserOption { User, FileName, FilePath, Anonymous, AutoStart, Count };

template <typename E>
struct Keyword {
    E option;
    std::string_view word;
};

constexpr Keyword<Option> kOptions[] = {
    {Option::ServerRoot, "SERVERROOT"},
    {Option::MaxUsers, "MAXUSERS"},
    {Option::Port, "PORT"},
    {Option::LoginTimeout, "LOGIN-TIMEOUT"},
    {Option::User, "USER"},
    {Option::Timeout, "TIMEOUT"},
    {Option::Mode, "MODE"},
    {Option::Log, "LOG"},
    {Option::Motd, "MOTD"},
    {Option::ByeMsg, "BYEMSG"},
    {Option::Ban, "BAN"},
    {Option::BanMsg, "BANMSG"},
    {Option::ChangeRootType, "CHANGEROOTTYPE"},
    {Option::PassivePorts, "PASSIVE-PORTS"},
    {Option::MaxPreLogin, "MAXPRELOGIN"},
    {Option::Tls, "TLS"},
    {Option::TlsSessionReuse, "TLS-SESSION-REUSE"},
};

constexpr Keyword<UserOption> kUserOptions[] = {
    {UserOption::User, "USER"},
    {UserOption::FileName, "FILENAME"},
    {UserOption::FilePath, "FILEPATH"},
    {UserOption::Anonymous, "ANONYMOUS"},
    {UserOption::AutoStart, "AUTOSTART"},
};

// Each entry sits at the position of its own option: inserting a keyword in one place
// only fails to build.
template <typename E, size_t N>
constexpr bool inOrder(const Keyword<E> (&table)[N])
{
    // Catches an option added to the enum without a table entry, or the reverse.
    if (N != static_cast<size_t>(E::Count))
        return false;
    for (size_t i = 0; i < N; ++i) {
        if (static_cast<size_t>(table[i].option) != i)
            return false;
    }
    return true;
}
static_assert(inOrder(kOptions));
static_assert(inOrder(kUserOptions));

bool isBlank(char c) { return c == ' ' || c == '\t'; }

bool equalsNoCase(std::string_view a, std::string_view b)
{
    // The sizes are compared first because std::equal gets no end for b and would read past a
    // shorter one. toupper needs the unsigned char cast, as a negative char is outside its domain.
    return a.size() == b.size()
        && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) == std::toupper(static_cast<unsigned char>(y));
           });
}

// Empty, blank or comment keywords are no option at all.
bool isNoKeyword(std::string_view keyword)
{
    size_t i = 0;
    while (i < keyword.size() && isBlank(keyword[i]))
        ++i;
    return i == keyword.size() || keyword[i] == '#';
}

std::string withoutLineEnd(std::string_view s)
{
    // Removes any run of CR and LF, so a warning that quotes the text ends in just the one line
    // end added to it.
    while (!s.empty() && (s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return std::string(s);
}

// Base-10 conversion as atoi reads it, clamped instead of overflowing.
long readDecimal(std::string_view s)
{
    // Leading space and one sign are accepted, and reading stops at the first other character:
    // "12abc" gives 12, "abc" and "" give 0. A caller that must tell a bad number from 0 has to
    // check the text itself, as the passive port range does.
    size_t i = 0;
    while (i < s.size() && std::isspace(static_cast<unsigned char>(s[i])))
        ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-'))
        negative = s[i++] == '-';
    long value = 0;
    // The clamp is applied after each digit, so with a 64-bit long the next multiplication cannot
    // overflow however many digits follow: "99999999999" ends as 2147483647. The result also fits
    // an int, which the casts at the callers rely on.
    for (; i < s.size() && std::isdigit(static_cast<unsigned char>(s[i])); ++i)
        value = std::min<long>(value * 10 + (s[i] - '0'), INT_MAX);
    return negative ? -value : value;
}

// Reads a whole file; false when it cannot be opened or read (a directory, no access,
// an I/O error). Plain system calls: a stream would throw on a failed read.
bool readFile(const std::string &path, std::string &text)
{
    const UniqueFd fd(retryEintr([&] { return ::open(path.c_str(), O_RDONLY | O_CLOEXEC); }));
    if (!fd)
        return false;
    // Cleared only once the file is open; a read error later leaves the part read so far in text,
    // so the content counts only when the result is true.
    text.clear();
    char chunk[16384];
    for (;;) {
        const ssize_t n = retryEintr([&] { return ::read(fd.get(), chunk, sizeof chunk); });
        if (n < 0)
            return false;
        if (n == 0)
            return true;
        text.append(chunk, static_cast<size_t>(n));
    }
}

// One "keyword=value" line of either file, after the common checks.
struct OptionLine {
    std::string keyword;
    std::string value;   // line end still attached
};

// Splits text into the pieces fgets would return and applies the checks both files
// share. Returns false for lines that are skipped; the warnings go into out.
template <typename F>
void forEachOption(std::string_view text, std::string_view tooLongPrefix, Messages &out, F &&onOption)
{
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        // The LF stays part of the piece, and the last line may have none.
        end = end == std::string_view::npos ? text.size() : end + 1;
        // A line of 3000 bytes comes out as pieces of 2047 and 953 bytes, each checked as a line
        // of its own.
        end = std::min(end, pos + kMaxLine);
        const std::string_view line = text.substr(pos, end - pos);
        pos = end;

        // The line end is counted, so an empty line is dropped without a warning, with LF or CR
        // LF.
        if (line.size() < 3)
            continue;
        // Leading blanks and control characters are passed over, so an indented "#" still starts a
        // comment.
        const auto first = std::find_if(line.begin(), line.end(), [](char c) {
            return !std::iscntrl(static_cast<unsigned char>(c)) && !isBlank(c);
        });
        if (first != line.end() && *first == '#')
            continue;
        const size_t eq = line.find('=');
        if (eq == std::string_view::npos) {
            out.push_back("Warning: line ignored: " + withoutLineEnd(line) + "\n");
            continue;
        }
        // Split at the first "=", so a value may contain more of them. The keyword is not trimmed:
        // "PORT =21" gives "PORT " with a blank, which matches no table word and is reported as
        // unknown.
        OptionLine option{std::string(line.substr(0, eq)), std::string(line.substr(eq + 1))};
        if (option.keyword.size() > kMaxKeyword) {
            out.push_back("Warning: unknown option: " + option.keyword + "\n");
            continue;
        }
        if (option.value.size() > kMaxValue) {
            out.push_back(std::string(tooLongPrefix) + withoutLineEnd(option.value) + "\n");
            continue;
        }
        // The line end is still attached here, so "PORT=" followed by LF has a value of size 1 and
        // leaves the setting as it was.
        if (option.value.size() < 2)
            continue;
        // A callback that returns false ends the reading; the remaining lines are not looked at.
        if (!onOption(option))
            return;
    }
}

} // namespace

std::string defaultConfigDir()
{
    const char *dir = std::getenv("ORUFTP_CONFIG_DIR");
    // A variable that is set but empty counts as unset.
    return dir && *dir ? std::string(dir) : std::string("/etc/oruftpserver");
}

// Gives the option number, kNoOption for a comment or blank, or -1 for an unknown word. Letter
// case does not matter.
int Conf::Optindex(std::string_view keyword)
{
    if (isNoKeyword(keyword))
        return kNoOption;
    for (size_t i = 0; i < std::size(kOptions); ++i) {
        if (equalsNoCase(keyword, kOptions[i].word))
            return static_cast<int>(kOptions[i].option);
    }
    return -1;
}

int Conf::Readini(const std::string &dir, Messages &out)
{
    sIniFileName = dir + "/" + std::string(kConfName);
    sMissing = false;
    struct stat st;
    // lstat does not follow links, so a symbolic link whose target is gone is not taken for a
    // missing file: it goes on to readFile, which fails, and the result is -1. Errors other than
    // ENOENT go the same way, so an unreadable configuration is not mistaken for a new
    // installation.
    if (::lstat(sIniFileName.c_str(), &st) != 0 && errno == ENOENT) {
        // A new appliance has none: every setting keeps its default.
        sMissing = true;
        out.push_back("No configuration file " + sIniFileName + ": the defaults are used.\n");
        return 0;
    }
    std::string text;
    if (!readFile(sIniFileName, text))
        return -1;
    return parse(text, out);
}

// Settings take effect line by line: a later line for the same keyword replaces an earlier one,
// and what was stored before a failure stays. The result is -1 only when the ban message is too
// long.
int Conf::parse(std::string_view text, Messages &out)
{
    int result = 0;
    forEachOption(text, "Warning: option value too long:", out, [&](OptionLine &option) {
        std::string &value = option.value;
        // The value ends at the first blank or line end, so text after it on the line is ignored:
        // "21 main" gives "21". With none of these found, min keeps the full size.
        value.resize(std::min(value.size(), value.find_first_of(" \t\r\n")));
        const int index = Optindex(option.keyword);
        if (index == kNoOption)
            return true;   // a comment
        if (index < 0) {
            out.push_back("Warning unknown option: " + option.keyword + "\n");
            return true;
        }
        switch (static_cast<Option>(index)) {
        case Option::ServerRoot:
            // One slash is removed, so "/srv/ftp/" becomes "/srv/ftp" and "/" becomes empty.
            if (!value.empty() && value.back() == '/')
                value.pop_back();
            s_ServerRoot = value;
            break;
        case Option::MaxUsers:
            sMaxUsers = static_cast<int>(readDecimal(value));
            // Only the upper limit is applied here; zero or a negative number is stored and
            // maxUsers() answers 5 for it.
            if (sMaxUsers > 100) {
                out.push_back("MAXUSERS limit is currently: 100\n");
                sMaxUsers = 100;
            }
            break;
        case Option::Port: sServerPort = readDecimal(value); break;
        case Option::LoginTimeout: sLoginTimeOut = static_cast<int>(readDecimal(value)); break;
        case Option::Timeout: sIdleTimeOut = static_cast<int>(readDecimal(value)); break;
        case Option::Mode:
            // Another word leaves the mode unchanged and gives no warning.
            if (equalsNoCase(value, "DAEMON"))
                sDaemonMode = 0;
            break;
        case Option::Motd: sMotdFile = value; break;
        case Option::ByeMsg: sByeMsgFile = value; break;
        case Option::BanMsg:
            if (value.size() > kMaxBanMessage) {
                out.push_back("Warning: S_Ban message is longer than 70 characters.\n");
                // The one setting whose bad value fails the whole parse: returning false stops the
                // loop, and result carries the -1 out.
                result = -1;
                return false;
            }
            sBanMessage = value;
            break;
        // Any word but VIRTUAL selects the real change of root.
        case Option::ChangeRootType: sRealChangeRoot = equalsNoCase(value, "VIRTUAL") ? 0 : 1; break;
        case Option::PassivePorts: {
            // "first-last", both 1024 to 65535; anything else keeps the range before.
            const size_t dash = value.find('-');
            const std::string_view text = value;
            const long first = dash == std::string::npos ? 0 : readDecimal(text.substr(0, dash));
            const long last = dash == std::string::npos ? 0 : readDecimal(text.substr(dash + 1));
            // readDecimal would read "x-6000" as 0 and 6000 and "5000-" as 5000 and 0, so the
            // characters are checked as well, with something required on each side of the dash.
            const bool digits = dash != std::string::npos && dash > 0 && dash + 1 < value.size()
                && std::all_of(value.begin(), value.end(), [](char c) { return c == '-' || std::isdigit(static_cast<unsigned char>(c)); });
            // The lower limit on first and first <= last together keep last at 1024 or above.
            // "50000-50100" passes; "50100-50000" is refused.
            if (!digits || first < 1024 || last > 65535 || first > last) {
                out.push_back("Warning: passive port range refused: " + value + "\n");
                break;
            }
            // Both ends are stored together after the checks, so a refused line cannot leave half
            // of a new range.
            sPassiveFirst = static_cast<int>(first);
            sPassiveLast = static_cast<int>(last);
            break;
        }
        case Option::MaxPreLogin: sMaxPreLogin = static_cast<int>(readDecimal(value)); break;
        case Option::Tls:
            // An unknown word only warns, and the mode set before stays in force.
            if (equalsNoCase(value, "OFF"))
                sTlsMode = TlsMode::Off;
            else if (equalsNoCase(value, "ALLOWED"))
                sTlsMode = TlsMode::Allowed;
            else if (equalsNoCase(value, "REQUIRED"))
                sTlsMode = TlsMode::Required;
            else
                out.push_back("Warning: TLS must be OFF, ALLOWED or REQUIRED: " + value + "\n");
            break;
        case Option::TlsSessionReuse:
            if (equalsNoCase(value, "REQUIRED"))
                sTlsRequireReuse = true;
            else if (equalsNoCase(value, "OPTIONAL"))
                sTlsRequireReuse = false;
            else
                out.push_back("Warning: TLS-SESSION-REUSE must be REQUIRED or OPTIONAL: " + value + "\n");
            break;
        case Option::User:
        case Option::Log:
        case Option::Ban:
        case Option::Count: break;   // accepted, no effect
        }
        return true;
    });
    return result;
}

uint16_t Conf::listenPort() const
{
    // The range is checked on the long before the cast: 70000 would otherwise wrap to port 4464.
    return sServerPort >= 1 && sServerPort <= 65535 ? static_cast<uint16_t>(sServerPort) : 21;
}

// Out-of-range values, zero included, fall back to a default in this and the next two accessors.
int Conf::maxUsers() const { return sMaxUsers >= 1 && sMaxUsers <= 100 ? sMaxUsers : 5; }
int Conf::loginTimeout() const { return sLoginTimeOut > 0 ? sLoginTimeOut : 60; }
int Conf::idleTimeout() const { return sIdleTimeOut > 0 ? sIdleTimeOut : 300; }
int Conf::maxPreLogin() const
{
    // Without a usable setting, half of the checked user limit, rounded up: 5 users give 3. Adding
    // 1 first keeps the result at least 1 when the limit is 1.
    return sMaxPreLogin >= 1 && sMaxPreLogin <= 100 ? sMaxPreLogin : (maxUsers() + 1) / 2;
}

std::string Conf::confinementRoot() const
{
    // An empty string means that the process root is not to be changed.
    return sRealChangeRoot != 0 ? s_ServerRoot : std::string();
}

// Joins the flags of the letters, so order and repeats make no difference: "DU" and "UDD" give the
// same bits. Letters are case-sensitive, and a single unknown one makes the whole result -1; an
// empty text gives 0.
int translatepermissions(std::string_view letters)
{
    int bits = 0;
    for (char c : letters) {
        switch (c) {
        case 'D': bits |= PermDownload; break;
        case 'U': bits |= PermUpload; break;
        case 'O': bits |= PermOverwrite; break;
        case 'M': bits |= PermMultiple; break;
        case 'E': bits |= PermErase; break;
        case 'A': bits |= PermAll; break;
        default: return -1;
        }
    }
    return bits;
}

void LoginInfo::setpermissions(std::string_view letters)
{
    const int bits = translatepermissions(letters);
    // -1 has every bit set, so storing it would grant everything. A text with an unknown letter
    // grants nothing instead, not even for its valid letters.
    s_perm = bits == -1 ? 0 : bits;
}

int LoginInfo::m_Optindex(std::string_view keyword)
{
    if (isNoKeyword(keyword))
        return kNoOption;
    for (size_t i = 0; i < std::size(kUserOptions); ++i) {
        if (equalsNoCase(keyword, kUserOptions[i].word))
            return static_cast<int>(kUserOptions[i].option);
    }
    return -1;
}

int LoginInfo::m_ReadUserInfo(const std::string &dir, bool verbose, Messages &out)
{
    const std::string path = dir + "/" + std::string(kUserInfoName);
    std::string text;
    // Unlike the server settings, this file has no defaults to fall back on: a missing one is an
    // error, with the same message as an unreadable one.
    if (!readFile(path, text)) {
        out.push_back("Cannot find " + path + "\n");
        out.push_back("Make sure it's available.\n");
        return -1;
    }
    return parse(text, verbose, out);
}

int LoginInfo::parse(std::string_view text, bool verbose, Messages &out)
{
    forEachOption(text, "Warning: option value too long: ", out, [&](OptionLine &option) {
        std::string &value = option.value;
        // Cut at the line end only, since a USER value holds five fields with blanks between them
        // and paths may contain blanks.
        value.resize(std::min(value.size(), value.find_first_of("\r\n")));
        const int index = m_Optindex(option.keyword);
        if (index == kNoOption)
            return true;
        if (index < 0) {
            out.push_back("Warning unknown option: " + option.keyword + "\n");
            return true;
        }
        switch (static_cast<UserOption>(index)) {
        // The return value is not used: a malformed USER line leaves its messages in out, and
        // parse still returns 0.
        case UserOption::User: m_Add_User(value, verbose, out); break;
        case UserOption::FileName: s_fileName = value; break;
        case UserOption::FilePath: s_filePath = value; break;
        // Only the number 1 turns the flag on; "yes" reads as 0 and turns it off.
        case UserOption::Anonymous: s_anonymous = readDecimal(value) == 1; break;
        case UserOption::AutoStart: s_autoStart = readDecimal(value) == 1; break;
        case UserOption::Count: break;
        }
        return true;
    });
    return 0;
}

// Reads the five fields the way "%s %s %s %d %s" scans them: the count tells how many
// fields were taken; each field replaces the account's value as soon as it is read.
int LoginInfo::m_Add_User(std::string_view line, bool verbose, Messages &out)
{
    size_t pos = 0;
    auto skipSpace = [&] {
        while (pos < line.size() && std::isspace(static_cast<unsigned char>(line[pos])))
            ++pos;
    };
    auto word = [&](std::string &field) {
        skipSpace();
        // Running out of text fails without touching the field.
        if (pos >= line.size())
            return false;
        const size_t start = pos;
        while (pos < line.size() && !std::isspace(static_cast<unsigned char>(line[pos])))
            ++pos;
        field = std::string(line.substr(start, pos - start));
        return true;
    };
    auto number = [&](int &field) {
        skipSpace();
        size_t i = pos;
        if (i < line.size() && (line[i] == '+' || line[i] == '-'))
            ++i;
        const size_t digits = i;
        while (i < line.size() && std::isdigit(static_cast<unsigned char>(line[i])))
            ++i;
        // A sign without digits is no number, and pos stays in front of it.
        if (i == digits)
            return false;
        field = static_cast<int>(readDecimal(line.substr(pos, i - pos)));
        // Reading goes on right after the last digit, with no blank required: "3x" gives 3 and
        // leaves "x" as the next word.
        pos = i;
        return true;
    };

    std::string letters;
    // The || chain fixes the field order and stops at the first field that is missing. For "a b c
    // 3 DU" the login is a, the directory c, the login limit 3 and the letters DU; further words
    // are ignored.
    if (!word(s_username) || !word(s_passwd) || !word(s_root) || !number(s_maxlogins) || !word(letters)) {
        out.push_back("Invalid user registration format.\n");
        out.push_back("The correct format is: <login> <passwd> <subdir> <maxlogins>\t<flags>\n");
        return -1;
    }
    // Reached only with all five fields read. Unknown letters do not reject the line: the account
    // is registered with no permissions.
    setpermissions(letters);
    s_hasAccount = true;
    if (verbose)
        out.push_back("User " + s_username + " registered.\n");
    return 0;
}

} // namespace oruftpd
