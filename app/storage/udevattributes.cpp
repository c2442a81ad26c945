/*
 * Walks a report line by line and tries both tags on each line through GetUSBModelName, whose
 * empty optional leaves the value found earlier in place.
 */
#include "udevattributes.h"

std::optional<QByteArray> GetUSBModelName(QByteArrayView line, QByteArrayView tag)
{
    const qsizetype at = line.indexOf(tag);
    if (at < 0)
        return std::nullopt;
    // Skip the tag and the opening quote.
    QByteArrayView rest = line.sliced(qMin(line.size(), at + tag.size() + 1));
    // Without a closing quote the rest of the line is the value, less its line end.
    const qsizetype quote = rest.indexOf('"');
    if (quote >= 0) {
        rest.truncate(quote);
    } else {
        while (!rest.isEmpty() && (rest.back() == '\n' || rest.back() == '\r'))
            rest.chop(1);
    }
    // A value of spaces alone keeps one and so still counts as present in complete().
    while (rest.size() > 1 && rest.back() == ' ')
        rest.chop(1);
    return rest.toByteArray();
}

UdevAttributes parseUdevAttributes(QByteArrayView report)
{
    UdevAttributes attributes;
    qsizetype start = 0;
    while (start < report.size()) {
        // The last line may lack a newline; it then runs to the end of the report.
        qsizetype end = report.indexOf('\n', start);
        if (end < 0)
            end = report.size();
        const QByteArrayView line = report.sliced(start, end - start);
        if (auto vendor = GetUSBModelName(line, kVendorTag))
            attributes.vendor = *vendor;
        if (auto model = GetUSBModelName(line, kModelTag))
            attributes.model = *model;
        start = end + 1;
    }
    return attributes;
}
