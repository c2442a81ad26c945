// Fuzzer for what a server sends: the reply parser run over a stream the way the reader
// consumes it, the 227 and 229 parsers, FEAT, LIST and MLSD listings (no name that is
// accepted may lead out of a folder) and the console escaping of server text.
#include "dataconnection.h"
#include "knownservers.h"
#include "listingparser.h"
#include "receiver.h"
#include "session.h"
#include "trace.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArrayView input(reinterpret_cast<const char *>(data), qsizetype(size));
    QByteArrayView rest = input;
    while (!rest.isEmpty()) {
        const oruftp::ParsedReply r = oruftp::parseReply(rest, 4096);
        if (r.status != oruftp::ParsedReply::Complete)
            break;
        if (r.used <= 0 || r.used > rest.size() || r.code < 0 || r.code > 999)
            std::abort();
        rest = rest.sliced(r.used);
    }
    quint32 host = 0;
    quint16 port = 0;
    if (oruftp::parsePasvReply(input, host, port) && port == 0)
        std::abort();
    if (oruftp::parseEpsvReply(input, port) && port == 0)
        std::abort();
    oruftp::parseFeatures(input);
    // The remembered certificates: a file of any content takes a new entry and finds it.
    const QByteArray known = oruftp::KnownServers::withEntry(input.toByteArray(), "10.0.0.1:21", "AA:BB");
    if (oruftp::KnownServers::lookupIn(known, "10.0.0.1:21") != "AA:BB")
        std::abort();
    for (const auto &list : {oruftp::parseListText(input), oruftp::parseMlsdText(input), oruftp::parseAnyListText(input)}) {
        for (const oruftp::ListEntry &e : list) {
            if (e.name.isEmpty() || e.name.contains('\n'))
                std::abort();
            if (oruftp::isSafeEntryName(e.name) && (e.name.contains('/') || e.name == ".."))
                std::abort();
        }
    }
    const QByteArray shown = oruftp::escapeServerText(input);
    for (const char c : shown) {
        if (c == '\x1b' || c == '\x07' || c == '\0')
            std::abort();
    }
    return 0;
}
