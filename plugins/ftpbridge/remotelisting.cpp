#include "remotelisting.h"

#include "listingparser.h"

#include <utility>

namespace ftpbridge {

QList<RemoteEntry> parseListing(QByteArrayView listing)
{
    QList<RemoteEntry> entries;
    for (const oruftp::ListEntry &entry : oruftp::parseAnyListText(listing))
        entries.append(RemoteEntry{entry.name, entry.isFolder, entry.isFolder ? -1 : entry.size});
    return entries;
}

void ListingCollector::addChunk(QByteArrayView chunk)
{
    if (chunk.endsWith('&'))
        chunk.chop(1);
    m_text.append(chunk);
}

// Leaves the collector empty, so the next listing does not begin with this one's text.
QByteArray ListingCollector::takeListing()
{
    return std::exchange(m_text, {});
}

} // namespace ftpbridge
