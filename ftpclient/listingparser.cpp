/*
 * Turns the text of a remote folder listing into ListEntry values. parseLines() cuts the text at
 * each LF, drops one CR before it and hands the line to a line parser; a line that gives no entry
 * is skipped without stopping the rest. The public functions differ only in the parser they pass,
 * and parseAnyListText() chooses one per line. Names are kept as sent: isSafeEntryName() is a
 * separate check that no parser here calls.
 */
#include "listingparser.h"

#include <optional>

namespace oruftp {

namespace {

constexpr int kFieldsBeforeName = 8;
// Counted from 0, so the size is the fifth field.
constexpr int kSizeField = 4;  // permissions, links, owner, group, size

bool isBlank(char c) { return c == ' ' || c == '\t'; }

template <typename LineParser> QList<ListEntry> parseLines(QByteArrayView listing, LineParser parseLine)
{
    QList<ListEntry> entries;
    while (!listing.isEmpty()) {
        const qsizetype end = listing.indexOf('\n');
        QByteArrayView line = end < 0 ? listing : listing.first(end);
        if (line.endsWith('\r'))
            line.chop(1);
        if (auto entry = parseLine(line))
            entries.append(*entry);
        if (end < 0)
            break;
        // When the LF was the last byte this leaves an empty view, and the loop ends without an
        // extra empty line.
        listing = listing.sliced(end + 1);
    }
    return entries;
}

// For "-rw-r--r-- 1 a b 120 Jan 5 10:00 my file", fields 0 to 7 end with "10:00", field 4 gives
// size 120, and the rest, "my file", is the name with its blank.
std::optional<ListEntry> parseListLine(QByteArrayView line)
{
    while (!line.isEmpty() && isBlank(line.front()))
        line = line.sliced(1);
    if (line.isEmpty())
        return std::nullopt;
    const char type = line.front();
    if (type != 'd' && type != '-')
        return std::nullopt;

    qsizetype pos = 0;
    const qsizetype size = line.size();
    QByteArrayView sizeText;
    for (int field = 0; field < kFieldsBeforeName; ++field) {
        while (pos < size && isBlank(line[pos]))
            ++pos;
        if (pos == size)
            return std::nullopt;
        const qsizetype start = pos;
        while (pos < size && !isBlank(line[pos]))
            ++pos;
        if (field == kSizeField)
            sizeText = line.sliced(start, pos - start);
    }
    // Blanks before the name count as separator, so a name that begins with blanks loses them.
    while (pos < size && isBlank(line[pos]))
        ++pos;
    if (pos == size)
        return std::nullopt;
    const QByteArrayView name = line.sliced(pos);
    if (name == "." || name == "..")
        return std::nullopt;
    bool ok = false;
    const qint64 bytes = sizeText.toByteArray().toLongLong(&ok);
    // A size that is no number, or is negative, becomes -1; the entry itself is kept.
    return ListEntry{name.toByteArray(), type == 'd', ok && bytes >= 0 ? bytes : -1};
}

// "type=file;size=120; my file" has its first blank at index 19: the facts stand before it, and
// "my file" after it is the name.
std::optional<ListEntry> parseMlsdLine(QByteArrayView line)
{
    const qsizetype blank = line.indexOf(' ');
    if (blank < 0 || blank + 1 >= line.size())
        return std::nullopt;
    const QByteArrayView name = line.sliced(blank + 1);
    ListEntry entry{name.toByteArray(), false, -1};
    bool typed = false;
    for (const QByteArray &fact : line.first(blank).toByteArray().split(';')) {
        const qsizetype eq = fact.indexOf('=');
        // Skips the empty piece that split() leaves after the closing ";" as well as facts without
        // a key.
        if (eq <= 0)
            continue;
        const QByteArray key = fact.left(eq).toLower();
        const QByteArray value = fact.mid(eq + 1);
        if (key == "type") {
            const QByteArray t = value.toLower();
            if (t == "file") {
                typed = true;
            } else if (t == "dir") {
                typed = true;
                entry.isFolder = true;
            } else {
                return std::nullopt;  // cdir, pdir, links and other kinds
            }
        } else if (key == "size") {
            bool ok = false;
            const qint64 bytes = value.toLongLong(&ok);
            if (ok && bytes >= 0)
                entry.size = bytes;
        }
    }
    // Without a type fact a folder could not be told from a file, so the line gives no entry.
    if (!typed || name == "." || name == "..")
        return std::nullopt;
    return entry;
}

// A LIST line such as "drwxr-xr-x 2 ..." has no ";" at the end of its first word and goes to
// parseListLine(). A line that starts with a blank does too.
bool looksLikeMlsd(QByteArrayView line)
{
    const qsizetype blank = line.indexOf(' ');
    if (blank <= 0)
        return false;
    const QByteArrayView facts = line.first(blank);
    return facts.endsWith(';') && facts.contains('=');
}

} // namespace

QList<ListEntry> parseAnyListText(QByteArrayView listing)
{
    return parseLines(listing, [](QByteArrayView line) {
        return looksLikeMlsd(line) ? parseMlsdLine(line) : parseListLine(line);
    });
}

QList<ListEntry> parseListText(QByteArrayView listing) { return parseLines(listing, parseListLine); }

QList<ListEntry> parseMlsdText(QByteArrayView listing) { return parseLines(listing, parseMlsdLine); }

bool isSafeEntryName(QByteArrayView name)
{
    if (name.isEmpty() || name == "." || name == "..")
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        // Compared as unsigned: where char is signed, a UTF-8 byte such as 0xEA would be negative,
        // fall below 0x20 and get Korean names refused.
        const uchar u = uchar(name[i]);
        if (u == '/' || u == '\\' || u < 0x20 || u == 0x7f)
            return false;
        // C1 controls in UTF-8 (U+0080 to U+009F) act on terminals too.
        if (u == 0xc2 && i + 1 < name.size() && uchar(name[i + 1]) >= 0x80 && uchar(name[i + 1]) <= 0x9f)
            return false;
    }
    return true;
}

} // namespace oruftp
