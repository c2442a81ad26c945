/*
 * Mirrors a file the plug-in is writing as one row of the queue. rowOf() builds the row, start()
 * marks it as sending, and received() and ended() move it on from the plug-in's reports; the
 * outcome leaves through finished(). A cancel is normally only a request to the source, so the row
 * stays active until ended() comes back, and m_cancelling then tells a wanted stop from a failure.
 */
#include "receptionjob.h"

#include "storagelog.h"

#include <QCoreApplication>
#include <QFileInfo>

namespace {

// The folder has to lie below mountDir, as the shown path is cut by length alone: with mountDir
// /media/s and folder /media/s/in/ the target is /media/s/in/a.jpg and toText ends in /in.
TransferRow rowOf(const IncomingFile &file, const KnownDevice &stick)
{
    TransferRow row;
    row.kind = TransferRow::Kind::Reception;
    row.senderSide = QStringLiteral("bluetooth");
    row.receiverSide = QStringLiteral("usb");
    row.name = u'/' + file.name;
    row.source = file.sender;
    QString folder = file.targetFolder;
    while (folder.size() > 1 && folder.endsWith(u'/'))
        folder.chop(1);
    row.target = folder + u'/' + file.name;
    row.fromText = file.sender;
    QString below = folder.mid(stick.mountDir.size());
    // A mountDir ending in a slash takes the separator with it, so it is put back.
    if (!below.isEmpty() && !below.startsWith(u'/'))
        below.prepend(u'/');
    row.toText = QStringLiteral("usb ") + stickNameOfKey(stick.key) + below;
    row.bytesTotal = file.size;
    row.filesTotal = 1;
    return row;
}

} // namespace

ReceptionJob::ReceptionJob(const IncomingFile &file, const KnownDevice &stick, quint64 device,
                           ReceptionSourceInterface *source)
    : TransferJob(rowOf(file, stick))
    , m_file(file)
    , m_device(device)
    , m_source(source)
{
}

void ReceptionJob::start()
{
    // The plug-in is told to go on by the queue's answer; the data comes from now on.
    TransferRow &row = mutableRow();
    row.state = TransferRow::State::Sending;
    row.startedAt = QDateTime::currentDateTime();
}

void ReceptionJob::received(qint64 bytesDone)
{
    // A report that comes after the row ended must not change its figures.
    if (!row().active())
        return;
    TransferRow &row = mutableRow();
    // With 100 bytes announced and 120 received the total becomes -1, and reservation() then holds
    // nothing.
    row.bytesDone = qMax<qint64>(0, bytesDone);
    if (row.bytesTotal >= 0 && row.bytesDone > row.bytesTotal)
        row.bytesTotal = -1;   // more than announced: the size is not known after all
}

void ReceptionJob::ended(bool ok, const QString &savedPath, const QString &reason)
{
    if (!row().active())
        return;
    if (ok) {
        TransferRow &row = mutableRow();
        if (!savedPath.isEmpty()) {
            row.target = savedPath;
            row.name = u'/' + QFileInfo(savedPath).fileName();   // "name (2).ext" where the name was taken
        }
        // What arrived settles an unknown size, so the finished row shows a real total.
        if (row.bytesTotal < 0)
            row.bytesTotal = row.bytesDone;
        emit finished(JobOutcome::done());
    } else if (m_cancelling) {
        emit finished(JobOutcome::failed(JobOutcome::Error::Cancelled, QString()));
    } else {
        emit finished(JobOutcome::failed(JobOutcome::Error::Failed, reason));
    }
}

void ReceptionJob::sourceGone()
{
    // Cleared first, so a later cancel() ends the row itself instead of calling a plug-in that is
    // gone.
    m_source = nullptr;
    if (row().active())
        emit finished(JobOutcome::failed(JobOutcome::Error::Failed,
                                         QCoreApplication::translate("ReceptionJob", "블루투스 수신이 끊겼습니다")));
}

void ReceptionJob::cancel(Stop)
{
    // The plug-in stops the push and removes what it wrote; its end comes as usual.
    if (m_cancelling)
        return;
    // Set before the source is called: should ended() come from inside that call, it already finds
    // the flag.
    m_cancelling = true;
    if (m_source) {
        m_source->cancelIncoming(m_file.id);
        return;
    }
    // Without a source no end will be reported, so the row ends here.
    emit finished(JobOutcome::failed(JobOutcome::Error::Cancelled, QString()));
}

TransferJob::Reservation ReceptionJob::reservation() const
{
    if (row().bytesTotal < 0)
        return {m_device, 0};
    // Only the bytes still to come are held: 100 announced and 30 received leave 70.
    return {m_device, qMax<qint64>(0, row().bytesTotal - row().bytesDone)};
}

bool ReceptionJob::usesDirectory(const QString &dir) const
{
    return isPathBelow(m_file.targetFolder, dir);
}

QString ReceptionJob::noStickText(const QString &folder)
{
    return QCoreApplication::translate("ReceptionJob", "받을 위치의 USB 장치가 없습니다: %1").arg(folder);
}

QString ReceptionJob::readOnlyText(const QString &reason)
{
    const QString text = QCoreApplication::translate("ReceptionJob", "받을 USB 장치가 읽기 전용입니다");
    return reason.isEmpty() ? text : text + QStringLiteral(" (") + reason + u')';
}
