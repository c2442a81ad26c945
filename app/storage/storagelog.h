// Logging categories of the USB storage and transfer code.
#pragma once

#include <QLoggingCategory>

Q_DECLARE_LOGGING_CATEGORY(lcTools)      // board tools: udevinfo, df, umount
Q_DECLARE_LOGGING_CATEGORY(lcUsb)        // device scan, trees, removal
Q_DECLARE_LOGGING_CATEGORY(lcCopy)       // the copy worker
Q_DECLARE_LOGGING_CATEGORY(lcTransfer)   // the transfer list
Q_DECLARE_LOGGING_CATEGORY(lcTransferPaint) // per-cell paint trace; off unless enabled
