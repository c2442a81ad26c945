// Fuzzes the reader of userinfo.ini and the permission letters.
#include "config.h"

#include <cctype>
#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

// The loop variable is unsigned because isspace() is undefined for negative char values.
bool hasSpace(const std::string &s)
{
    for (unsigned char c : s) {
        if (std::isspace(c))
            return true;
    }
    return false;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    oruftpd::LoginInfo login;
    oruftpd::Messages messages;
    // The parity of the input length picks the flag, so both settings are reached without spending
    // an input byte. No text may make parse() fail.
    check(login.parse(text, size % 2 == 0, messages) == 0);

    check(login.s_perm >= 0 && login.s_perm <= 0xFFFF);
    // Account fields are single words: the line is split at white space.
    check(!login.s_username.empty() && !hasSpace(login.s_username));
    // These fields must be filled even when the text names no account, as with an empty input.
    check(!login.s_passwd.empty() && !hasSpace(login.s_passwd));
    check(!login.s_root.empty() && !hasSpace(login.s_root));
    // Unlike the account fields, the path may hold blanks; only line ends are barred.
    check(login.s_filePath.find_first_of("\r\n") == std::string::npos);
    for (const auto &message : messages)
        check(!message.empty() && message.back() == '\n');

    const int bits = oruftpd::translatepermissions(text);
    check(bits == -1 || (bits >= 0 && bits <= 0xFFFF));
    // An accepted text may hold nothing but these six letters. A refusal is not examined further.
    if (bits != -1) {
        for (char c : text)
            check(std::string_view("DUOMEA").find(c) != std::string_view::npos);
    }
    const int index = oruftpd::LoginInfo::m_Optindex(text);
    check(index == -1 || index == 0xFFFF || (index >= 0 && index <= 16));
    return 0;
}
