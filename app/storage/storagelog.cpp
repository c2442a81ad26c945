#include "storagelog.h"

Q_LOGGING_CATEGORY(lcTools, "filehub.tools")
Q_LOGGING_CATEGORY(lcUsb, "filehub.usb")
Q_LOGGING_CATEGORY(lcCopy, "filehub.copy")
Q_LOGGING_CATEGORY(lcTransfer, "filehub.transfer")
// Every repaint writes one line per cell; enable with
// QT_LOGGING_RULES="filehub.transfer.paint.debug=true".
Q_LOGGING_CATEGORY(lcTransferPaint, "filehub.transfer.paint", QtInfoMsg)
