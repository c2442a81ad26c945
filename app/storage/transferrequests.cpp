/*
 * Works out the transfer's direction from which of the two choices carries a remote path, has
 * planTransfer settle the local side, and fills one request from the result. A plan that comes
 * back with its default outcome, Nothing, means the two choices give no transfer. The hash passed
 * around runs from device key to mount folder, and both lookups over it take the longest folder
 * that contains a path. Nothing is kept between calls.
 */
#include "transferrequests.h"

#include "transferplan.h"

#include <QFileInfo>

namespace {

// Compares whole path components: the added slash keeps "/media/usb1" from containing
// "/media/usb10/a". A folder that ends with a slash already, such as "/", is used as it stands.
bool contains(const QString &dir, const QString &path)
{
    return path == dir || path.startsWith(dir.endsWith(u'/') ? dir : dir + u'/');
}

// Expects an absolute path. "/docs/a.txt" gives "/docs"; for "/a.txt" the last slash is at 0, and
// the minimum of 1 keeps the root "/" instead of an empty text.
QString remoteFolderOf(const QString &remotePath)
{
    return remotePath.left(qMax<qsizetype>(1, remotePath.lastIndexOf(u'/')));
}

} // namespace

QString mountDirOf(const QString &path, const QHash<QString, QString> &mountPoints)
{
    QString best;
    for (const QString &dir : mountPoints) {
        // Two different folders of equal length cannot both contain the path, so the hash's
        // unordered iteration does not change the result.
        if (!dir.isEmpty() && dir.size() > best.size() && contains(dir, path))
            best = dir;
    }
    return best;
}

QString placeText(const QString &path, const QHash<QString, QString> &mountPoints)
{
    // Runs the same search as mountDirOf, but needs the device key along with the folder.
    QString bestKey;
    QString bestDir;
    for (auto it = mountPoints.begin(); it != mountPoints.end(); ++it) {
        const QString &dir = it.value();
        if (!dir.isEmpty() && dir.size() > bestDir.size() && contains(dir, path)) {
            bestKey = it.key();
            bestDir = dir;
        }
    }
    if (bestKey.isEmpty())
        return QStringLiteral("usb ") + path;
    QString device = bestKey;
    device.replace(QLatin1String(" USB Device"), QString());
    QString below = path.mid(bestDir.size());
    if (below.startsWith(u'/') && bestDir.endsWith(u'/'))
        below = below.mid(1);
    else if (!below.isEmpty() && !below.startsWith(u'/'))
        below.prepend(u'/');
    return QStringLiteral("usb ") + device.trimmed() + below;
}

RequestPlan planRequest(const TreeChoice &receive, const TreeChoice &send,
                        const QHash<QString, QString> &mountPoints,
                        const std::function<bool(const QString &, const QString &)> &remoteHas)
{
    RequestPlan plan;
    TransferRequest &request = plan.request;
    const bool remoteReceives = !receive.remotePath.isEmpty();
    const bool remoteSends = !send.remotePath.isEmpty();
    if (remoteReceives && remoteSends) {
        plan.outcome = RequestPlan::Refused;
        plan.message = QStringLiteral("Both places are on the FTP server. Choose a stick in one of "
                                      "the two trees.");
        return plan;
    }
    if (remoteSends) {
        // Server -> stick: the receiving side is worked out as for a copy.
        const TransferPlan local = planTransfer(receive.localPath, QStringLiteral("/x"));
        // "/docs/a.txt" gives "/a.txt"; a path ending in a slash gives only "/", and the plan
        // stays Nothing. The "/x" above merely fills the sent side: just ok and targetDir are read
        // from local.
        const QString name = send.remotePath.mid(send.remotePath.lastIndexOf(u'/'));
        if (!local.ok || name.size() <= 1)
            return plan;
        request.kind = TransferRow::Kind::Download;
        request.source = send.remotePath;
        request.targetDir = local.targetDir;
        request.name = name;
        request.folder = send.remoteFolder;
        request.fromText = QStringLiteral("ftp ") + remoteFolderOf(send.remotePath);
        request.toText = placeText(local.targetDir, mountPoints);
        request.receivingRoot = mountDirOf(local.targetDir, mountPoints);
    } else if (remoteReceives) {
        // Stick -> server.
        const TransferPlan local = planTransfer(QStringLiteral("/"), send.localPath);
        // Only source and name are read from local, so the "/" passed as its receiving side never
        // reaches the request.
        if (!local.ok)
            return plan;
        request.kind = TransferRow::Kind::Upload;
        request.source = local.source;
        request.targetDir = receive.remotePath;
        request.name = local.name;
        request.folder = QFileInfo(local.source).isDir();
        request.fromText = placeText(QFileInfo(local.source).path(), mountPoints);
        request.toText = QStringLiteral("ftp ") + receive.remotePath;
        // The listing is asked for the bare name, without the leading slash. With no remoteHas
        // given, the target counts as not existing.
        request.targetExists = remoteHas && remoteHas(receive.remotePath, local.name.mid(1));
    } else {
        const TransferPlan local = planTransfer(receive.localPath, send.localPath);
        if (!local.ok)
            return plan;
        request.source = local.source;
        request.targetDir = local.targetDir;
        request.name = local.name;
        request.fromText = placeText(QFileInfo(local.source).path(), mountPoints);
        request.toText = placeText(local.targetDir, mountPoints);
        request.receivingRoot = mountDirOf(local.targetDir, mountPoints);
    }
    // The receiving stick's key, as the journal keeps it: the row writes only there.
    for (auto it = mountPoints.begin(); it != mountPoints.end(); ++it) {
        // An upload has no receivingRoot and so gets no key. Exact comparison is enough, since
        // mountDirOf copied the folder from this same hash.
        if (!request.receivingRoot.isEmpty() && it.value() == request.receivingRoot)
            request.receivingKey = it.key();
    }
    plan.outcome = RequestPlan::Ready;
    return plan;
}
