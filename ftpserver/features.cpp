// FEAT, OPTS and HASH: what the server offers beyond RFC 959, and the choices a
// client makes among it.
#include "handler.h"

#include "mlsx.h"
#include "tlscommands.h"

#include <algorithm>
#include <cctype>
#include <iterator>
#include <vector>

namespace oruftpd {

// Every line names something this server does; FEAT lists them in this order.
std::string Handler::featureLines(const SessionRecord &u) const
{
    const std::string features[] = {
        "EPRT",
        "EPSV",
        hashFeatureLine(u.hash_algorithm),
        "MDTM",
        "MFMT",
        mlstFeatureLine(u.mlst_facts),
        "PASV",
        "REST STREAM",
        "SIZE",
        "TVFS",
        "UTF8",
    };
    std::vector<std::string> lines(std::begin(features), std::end(features));
    for (std::string &f : TlsCommands::features(s))
        lines.push_back(std::move(f));
    std::sort(lines.begin(), lines.end());
    std::string text;
    for (const std::string &f : lines)
        text += " " + f + "\r\n";
    return text;
}

void Handler::do_feat(int index, SessionRecord &u, const std::string &, bool)
{
    s.user_return(index, Reply::Features, {featureLines(u)});
}

void Handler::do_opts(int index, SessionRecord &u, const std::string &arg, bool)
{
    const size_t blank = arg.find(' ');
    const std::string name = upperAscii(std::string_view(arg).substr(0, blank));
    const std::string value = blank == std::string::npos ? std::string() : arg.substr(blank + 1);
    if (name == "UTF8") {
        // Names pass through as the bytes they are: UTF-8 is the only mode there is.
        const std::string v = upperAscii(value);
        s.user_return(index, v.empty() || v == "ON" ? Reply::Utf8On : Reply::OptionRefused);
    } else if (name == "HASH") {
        if (!value.empty()) {
            const std::string algorithm = hashAlgorithmName(value);
            if (algorithm.empty()) {
                s.user_return(index, Reply::OptionRefused);
                return;
            }
            u.hash_algorithm = algorithm;
        }
        s.user_return(index, Reply::OptionSet, {u.hash_algorithm});
    } else if (name == "MLST") {
        std::string echo;
        u.mlst_facts = parseMlstFacts(value, echo);
        s.user_return(index, Reply::OptionSet, {"MLST OPTS " + echo});
    } else {
        s.user_return(index, Reply::OptionRefused);
    }
}

void Handler::do_hash(int index, SessionRecord &u, const std::string &arg, bool)
{
    // Reading a large file takes long: the digest is made on a transfer thread.
    startTransfer(index, u, TransferJob::Kind::Hash, arg.substr(0, 512));
}

} // namespace oruftpd
