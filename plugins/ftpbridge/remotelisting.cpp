#include "remotelisting.h"

#include <optional>
#include <utility>

namespace ftpbridge {

namespace {

constexpr int kFieldsBeforeName = 8;

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

// Returns the position just after the eighth field and its following blanks, or -1
// when the line ends before a name begins.
qsizetype nameStart(QByteArrayView line)
{
    qsizetype pos = 0;
    const qsizetype size = line.size();
    for (int field = 0; field < kFieldsBeforeName; ++field) {
        while (pos < size && isBlank(line[pos]))
            ++pos;
        if (pos == size)
            return -1;
        while (pos < size && !isBlank(line[pos]))
            ++pos;
    }
    while (pos < size && isBlank(line[pos]))
        ++pos;
    return pos < size ? pos : -1;
}

std::optional<RemoteEntry> parseLine(QByteArrayView line)
{
    if (line.endsWith('\r'))
        line.chop(1);
    while (!line.isEmpty() && isBlank(line.front()))
        line = line.sliced(1);
    if (line.isEmpty())
        return std::nullopt;

    const char type = line.front();
    if (type != 'd' && type != '-')
        return std::nullopt;
    const qsizetype start = nameStart(line);
    if (start < 0)
        return std::nullopt;

    QByteArrayView name = line.sliced(start);
    if (name == "." || name == "..")
        return std::nullopt;
    return RemoteEntry{name.toByteArray(), type == 'd'};
}

} // namespace

QList<RemoteEntry> parseListing(QByteArrayView listing)
{
    QList<RemoteEntry> entries;
    while (!listing.isEmpty()) {
        const qsizetype end = listing.indexOf('\n');
        const QByteArrayView line = end < 0 ? listing : listing.first(end);
        if (auto entry = parseLine(line))
            entries.append(*entry);
        if (end < 0)
            break;
        listing = listing.sliced(end + 1);
    }
    return entries;
}

void ListingCollector::addChunk(QByteArrayView chunk)
{
    if (chunk.endsWith('&'))
        chunk.chop(1);
    m_text.append(chunk);
}

QByteArray ListingCollector::takeListing()
{
    return std::exchange(m_text, {});
}

} // namespace ftpbridge
