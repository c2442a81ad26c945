// Parsing of a remote FTP server's long directory listing (the output of LIST).
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace ftpbridge {

struct RemoteEntry {
    QByteArray name;        // raw bytes as the server sent them, no line end
    bool isFolder = false;
    qint64 size = -1;       // a file's size where the listing gives it

    friend bool operator==(const RemoteEntry &, const RemoteEntry &) = default;
};

// Parses a whole listing. Lines end in CRLF or LF alone; a line has nine fields
// separated by runs of blanks, and the name is everything after the eighth field
// (so it may hold blanks). Folders ("d") and files ("-") are kept; symbolic links,
// other entry types, "total" lines, "." and ".." and lines with too few fields are
// skipped without disturbing the entries around them. A last line without a line
// end is taken as complete. MLSD lines ("type=dir;... name") are read as well.
QList<RemoteEntry> parseListing(QByteArrayView listing);

// Collects the chunks of one listing as the client delivers them. Each chunk ends
// with the client's end-of-chunk marker "&", which is not part of the listing.
class ListingCollector
{
public:
    void addChunk(QByteArrayView chunk);
    QByteArray takeListing();
    bool isEmpty() const { return m_text.isEmpty(); }

private:
    QByteArray m_text;
};

} // namespace ftpbridge
