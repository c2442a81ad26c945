/*
 * Works out the target of a copy from two selected paths. Both are normalised first, then the
 * receiving folder and the sending name are found separately, and ok is set only when both sides
 * are usable. A refused plan may still carry targetDir or name.
 */
#include "transferplan.h"

#include "storagelog.h"

#include <QDir>
#include <QFileInfo>

TransferPlan planTransfer(const QString &receivePath, const QString &sendPath)
{
    qCDebug(lcTransfer) << "file upload";
    TransferPlan plan;
    // "." and ".." items stand for their folders; resolving them keeps a copy of
    // ".." from landing above the chosen folder.
    const QString receive = receivePath.isEmpty() ? QString() : QDir::cleanPath(receivePath);
    const QString send = sendPath.isEmpty() ? QString() : QDir::cleanPath(sendPath);

    if (receive.isEmpty()) {
        qCDebug(lcTransfer) << "plz ... select a down item";
    } else {
        const QFileInfo info(QFileInfo(receive).absoluteFilePath());
        if (info.isFile()) {
            qCDebug(lcTransfer) << "---- >file";
            // A file directly under the root, "/a.txt", leaves an empty folder here, which still
            // joins correctly with a name that starts with a slash.
            plan.targetDir = receive.left(receive.lastIndexOf(QLatin1Char('/')));
            qCDebug(lcTransfer).noquote() << "---->target" << plan.targetDir;
        } else {
            qCDebug(lcTransfer) << "folder";
            plan.targetDir = receive;
        }
        qCDebug(lcTransfer).noquote() << receive;
    }

    if (send.isEmpty()) {
        qCDebug(lcTransfer) << "plz .. select a upload item";
    } else {
        qCDebug(lcTransfer) << (QFileInfo(send).isFile() ? "file" : "folder");
        const qsizetype slash = send.lastIndexOf(QLatin1Char('/'));
        // "/media/a/photos" gives "/photos"; a bare "photos" gets its slash added.
        plan.name = slash < 0 ? QLatin1Char('/') + send : send.mid(slash);
        qCDebug(lcTransfer).noquote() << plan.name;
    }

    // Sending the root itself gives the name "/", which names nothing to create.
    if (receive.isEmpty() || send.isEmpty() || plan.name == QLatin1String("/"))
        return plan;
    qCDebug(lcTransfer) << "file Trans";
    plan.source = send;
    plan.target = (plan.targetDir == QLatin1String("/") ? QString() : plan.targetDir) + plan.name;
    plan.ok = true;
    return plan;
}
