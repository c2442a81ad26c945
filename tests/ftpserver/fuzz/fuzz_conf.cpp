// Fuzzes the reader of oruftpserver.conf: any text gives settings inside their limits.
#include "config.h"

#include <cstdint>
#include <cstdlib>
#include <string_view>

namespace {

void check(bool ok)
{
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // An empty input may come with a null pointer, which a view of length 0 accepts.
    const std::string_view text(reinterpret_cast<const char *>(data), size);
    oruftpd::Conf conf;
    oruftpd::Messages messages;
    const int result = conf.parse(text, messages);
    // Both results go on to the checks below, so a refused text must leave the settings inside
    // their limits too.
    check(result == 0 || result == -1);

    // The field is held only to its upper limit; the lower limit of 1 is asked of maxUsers().
    check(conf.sMaxUsers <= 100);
    check(conf.maxUsers() >= 1 && conf.maxUsers() <= 100);
    check(conf.listenPort() >= 1);
    check(conf.loginTimeout() > 0 && conf.idleTimeout() > 0);
    check(conf.sDaemonMode == 0 || conf.sDaemonMode == 1);
    check(conf.sRealChangeRoot == 0 || conf.sRealChangeRoot == 1);
    check(conf.sBanMessage.size() <= 70);
    for (const auto *value : {&conf.s_ServerRoot, &conf.sMotdFile, &conf.sByeMsgFile, &conf.sBanMessage})
        check(value->find_first_of(" \t\r\n") == std::string::npos && value->size() <= 1024);
    for (const auto &message : messages)
        check(!message.empty() && message.back() == '\n');

    // The whole input doubles as an option name; -1, 0xFFFF and 0 to 12 are the results allowed.
    const int index = oruftpd::Conf::Optindex(text);
    check(index == -1 || index == 0xFFFF || (index >= 0 && index <= 12));
    return 0;
}
