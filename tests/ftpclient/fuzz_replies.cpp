// Fuzzer for what a server sends on the control connection: the reply parser run over a
// stream the way the reader consumes it, and the 227 parser.
#include "dataconnection.h"
#include "receiver.h"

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
    return 0;
}
