// A file a plug-in receives from outside (a phone's Object Push over Bluetooth) onto
// a stick: one row of the queue from the accepted offer to the plug-in's end. The
// plug-in writes the file; this job shows it, holds its announced size in the
// ledger, and cancels it through the plug-in. A push cannot be resumed: it is not
// kept in the journal and cannot be retried.
#pragma once

#include "receptioninterface.h"
#include "transferjob.h"

class ReceptionJob : public TransferJob
{
    Q_OBJECT
public:
    // file was accepted onto stick (the scan's, holding file.targetFolder), whose
    // receiving folder is on the file system `device`.
    ReceptionJob(const IncomingFile &file, const KnownDevice &stick, quint64 device,
                 ReceptionSourceInterface *source);

    quint64 receptionId() const { return m_file.id; }
    // The plug-in's reports.
    void received(qint64 bytesDone);
    void ended(bool ok, const QString &savedPath, const QString &reason);
    // The plug-in went away: nothing more will be told.
    void sourceGone();

    void start() override;
    void cancel(Stop how) override;
    bool canRetry() const override { return false; }
    Reservation reservation() const override;
    bool usesDirectory(const QString &dir) const override;

    // Why an offer is refused, in words ("" when it is not): no known stick holds its
    // folder, or the stick is read-only (with the reason where known).
    static QString noStickText(const QString &folder);
    static QString readOnlyText(const QString &reason);

private:
    IncomingFile m_file;
    quint64 m_device = 0;
    ReceptionSourceInterface *m_source = nullptr;
    bool m_cancelling = false;
};
