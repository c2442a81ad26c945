// Turning the two tree selections into a copy: where it goes and under which name.
#pragma once

#include <QString>

struct TransferPlan
{
    bool ok = false;
    QString targetDir;   // receiving folder
    QString name;        // "/" followed by the sending item's name
    QString source;      // the sending item's path
    QString target;      // targetDir followed by name
};

// receivePath names a file (its folder receives) or a folder; sendPath the file
// or folder to copy. Writes the debug lines of the download button.
TransferPlan planTransfer(const QString &receivePath, const QString &sendPath);
