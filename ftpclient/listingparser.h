// Remote folder listings as entries: the long LIST format and MLSD facts.
#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QList>

namespace oruftp {

struct ListEntry {
    QByteArray name;     // raw bytes as the server sent them, no line end
    bool isFolder = false;
    qint64 size = -1;    // -1 when the listing does not say

    friend bool operator==(const ListEntry &, const ListEntry &) = default;
};

// A whole LIST reply. Lines end in CRLF or LF; a line has nine fields separated by runs
// of blanks, and the name is everything after the eighth field (so it may hold blanks).
// Folders ("d") and files ("-") are kept; symbolic links, other entry types, "total"
// lines, "." and ".." and lines with too few fields are skipped. A last line without a
// line end is taken as complete.
QList<ListEntry> parseListText(QByteArrayView listing);

// A whole MLSD reply: "fact=value;...; name" per line. Files and folders are kept
// (cdir, pdir and links skipped); the name is everything after the first blank.
QList<ListEntry> parseMlsdText(QByteArrayView listing);

// Either kind, line by line: a line whose first word is a run of "fact=value;" is an
// MLSD line, any other a LIST line (for the browsing tree, which gets whichever the
// server offers).
QList<ListEntry> parseAnyListText(QByteArrayView listing);

// A name that may become a local file or folder name: not empty, not "." or "..", and
// without "/", "\" or control characters (C0, DEL, C1). Names from a listing that fail this are refused.
bool isSafeEntryName(QByteArrayView name);

} // namespace oruftp
