// Files a plug-in receives from outside onto a stick (a phone's Object Push), shown as
// rows of the host's transfer list and counted in the host's free-space ledger.
//
// The Bluetooth plug-in implements ReceptionSourceInterface beside SetBlueInterface;
// the host finds it with qobject_cast and runs without it (then the plug-in decides
// and lists its receptions by itself, as it does without a listener). Every call in
// both directions is made on the GUI thread and returns at once.
//
// A reception goes: incomingOffered -> the host answers with answerIncoming (accepted:
// the size is reserved on the stick until the reception ends; refused: the reason in
// words goes back to the sender) -> incomingProgress ... -> incomingEnded. The host
// may cancel an accepted reception with cancelIncoming; it still ends with
// incomingEnded(ok false).
#pragma once

#include <QString>
#include <QtPlugin>

struct IncomingFile
{
    quint64 id = 0;          // the plug-in's, unique while the program runs
    QString name;            // the file's name as it will land (made safe)
    QString sender;          // the sending device's name or address
    qint64 size = -1;        // announced size, -1 when none was announced
    QString targetFolder;    // the receiving stick's folder the file lands in
};

class ReceptionListener
{
public:
    virtual ~ReceptionListener() {}
    virtual void incomingOffered(const IncomingFile &file) = 0;
    virtual void incomingProgress(quint64 id, qint64 bytesDone) = 0;
    // ok: savedPath is where the file is now; else reason says why in words.
    virtual void incomingEnded(quint64 id, bool ok, const QString &savedPath, const QString &reason) = 0;
};

class ReceptionSourceInterface
{
public:
    virtual ~ReceptionSourceInterface() {}
    // nullptr: the plug-in decides by itself again.
    virtual void setReceptionListener(ReceptionListener *listener) = 0;
    virtual void answerIncoming(quint64 id, bool accepted, const QString &refusal) = 0;
    virtual void cancelIncoming(quint64 id) = 0;
};

#define ReceptionSourceInterface_iid "filehub.ReceptionSourceInterface/1.0"
Q_DECLARE_INTERFACE(ReceptionSourceInterface, ReceptionSourceInterface_iid)
