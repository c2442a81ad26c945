/*
 * Parses the text df prints for one node and decides whether it describes a mount of that device.
 * The text is cut into lines, and the lines after the header into five fields followed by the
 * directory. A report that fails a check comes back with valid false, which the mount test
 * refuses.
 */
#include "dfreport.h"

#include <QList>

namespace {

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

QList<QByteArrayView> splitLines(QByteArrayView text)
{
    QList<QByteArrayView> lines;
    qsizetype start = 0;
    // A final newline adds no empty line, while an empty line in the middle is kept. The lines are
    // views into the caller's text.
    while (start < text.size()) {
        qsizetype end = text.indexOf('\n', start);
        if (end < 0)
            end = text.size();
        QByteArrayView line = text.sliced(start, end - start);
        if (line.endsWith('\r'))
            line.chop(1);
        lines.append(line);
        start = end + 1;
    }
    return lines;
}

bool toBlocks(QByteArrayView field, qint64 *value)
{
    bool ok = false;
    *value = field.toByteArray().toLongLong(&ok);
    // Text that is no number or overflows clears ok; negative counts are refused as well.
    return ok && *value >= 0;
}

} // namespace

DfReport parseDfReport(QByteArrayView report)
{
    const QList<QByteArrayView> lines = splitLines(report);
    // Fields after the header: file system, total, used, available, use%, then the
    // directory as the rest of the line that holds the use percentage.
    QList<QByteArrayView> fields;
    for (qsizetype l = 1; l < lines.size(); ++l) {
        const QByteArrayView line = lines[l];
        qsizetype i = 0;
        while (i < line.size()) {
            while (i < line.size() && isBlank(line[i]))
                ++i;
            if (i == line.size())
                break;
            if (fields.size() == 5) {
                const QByteArrayView dir = line.sliced(i);
                DfReport parsed;
                parsed.fileSystem = QString::fromUtf8(fields[0]);
                const bool numbers = toBlocks(fields[1], &parsed.total)
                        && toBlocks(fields[2], &parsed.used)
                        && toBlocks(fields[3], &parsed.available);
                const bool percent = fields[4].endsWith('%') || fields[4] == "-";
                // Returns a fresh report, not the partly filled one.
                if (!numbers || !percent)
                    return {};
                parsed.mountDir = QString::fromUtf8(dir);
                parsed.valid = true;
                return parsed;
            }
            const qsizetype begin = i;
            while (i < line.size() && !isBlank(line[i]))
                ++i;
            fields.append(line.sliced(begin, i - begin));
        }
    }
    return {};
}

bool reportsDeviceMounted(const DfReport &report, const QString &node)
{
    // SECURITY: the directory becomes umount's argument; only an absolute path can
    // never be read as an option.
    if (!report.valid || !report.mountDir.startsWith(QLatin1Char('/')))
        return false;
    if (report.fileSystem == node)
        return true;
    // The closing slash makes the prefix end at a whole folder name: /dev/sd must not match
    // /dev/sdb1.
    const QString dir = report.mountDir.endsWith(QLatin1Char('/')) ? report.mountDir
                                                                    : report.mountDir + QLatin1Char('/');
    // A directory that contains the node, such as "/" or "/dev/" for /dev/sdb1, belongs to the
    // file system holding the node.
    return !node.startsWith(dir);
}
