// Turning what is highlighted in the two device trees into one transfer request:
// stick to stick, server to stick or stick to server. Plain functions of the two
// choices and the sticks' mount folders; the one disk look (is the sent item a folder)
// is a stat.
#pragma once

#include "transferqueue.h"

#include <QHash>
#include <QString>

#include <functional>

// What the last touch in one tree chose: a local path or a remote one, never both.
struct TreeChoice
{
    QString localPath;
    QString remotePath;
    bool remoteFolder = false;
};

struct RequestPlan
{
    enum Outcome { Nothing, Refused, Ready };
    Outcome outcome = Nothing;
    QString message;   // why it was refused
    TransferRequest request;
};

// Mount folder of the stick holding path (the longest that contains it), or empty.
QString mountDirOf(const QString &path, const QHash<QString, QString> &mountPoints);
// "usb <device>/<folder>" for a local path: the device's name without " USB Device"
// ("SanDisk Cruzer USB Device (CAMERA)" -> "SanDisk Cruzer (CAMERA)").
QString placeText(const QString &path, const QHash<QString, QString> &mountPoints);

// remoteHas(folder, name): the server folder's listing shows name.
RequestPlan planRequest(const TreeChoice &receive, const TreeChoice &send,
                        const QHash<QString, QString> &mountPoints,
                        const std::function<bool(const QString &, const QString &)> &remoteHas);
