/*
 * Carries BlueZ's pairing questions to the operator and sends the answer back later. Questions
 * that need an answer go through take(), which holds the D-Bus call open in m_call until
 * answerPinCode(), answerPasskey(), accept() or reject() ends it through reply(). Display requests
 * set m_pending but leave m_call empty, as they are answered at once. One request is pending at a
 * time, and calls from anyone but m_caller are turned away.
 */
#include "pairingagent.h"

#include <QDBusConnection>

namespace {

const QString kRejected = QStringLiteral("org.bluez.Error.Rejected");
const QString kCanceled = QStringLiteral("org.bluez.Error.Canceled");

// An empty caller matches nobody, so requests are refused as long as the owner of BlueZ is not
// known.
bool fromBluez(const QDBusMessage &call, const QString &caller)
{
    return !caller.isEmpty() && call.service() == caller;
}

} // namespace

PairingAgent::PairingAgent(QObject *parent)
    : QObject(parent)
{
}

// Opens a request for the operator. The return values of the slots calling it are not sent: either
// the reply is delayed, or sendErrorReply() has already answered.
bool PairingAgent::take(PairingRequest request)
{
    if (!fromBluez(message(), m_caller)) {
        sendErrorReply(kRejected, QStringLiteral("not bluetoothd"));
        return false;
    }
    // One request at a time: a newer one replaces what was waiting.
    if (m_pending && m_call.type() == QDBusMessage::MethodCallMessage)
        reply(m_call.createErrorReply(kCanceled, QStringLiteral("superseded")));
    // The older call has to be answered before these lines, since reply() uses m_connectionName
    // and clears both m_pending and m_call.
    setDelayedReply(true);
    m_call = message();
    m_connectionName = connection().name();
    m_pending = request;
    emit requested(request);
    return true;
}

void PairingAgent::reply(const QDBusMessage &answer)
{
    // Outside the call: the connection it came on, by name.
    QDBusConnection(m_connectionName).send(answer);
    m_pending.reset();
    m_call = QDBusMessage();
}

// False leaves the request open, so the operator can correct the input: 16 characters pass, 17 do
// not.
bool PairingAgent::answerPinCode(const QString &pin)
{
    // BlueZ takes 1 to 16 characters.
    if (!m_pending || m_pending->kind != PairingRequest::PinCode || pin.isEmpty() || pin.size() > 16)
        return false;
    reply(m_call.createReply(pin));
    return true;
}

bool PairingAgent::answerPasskey(const QString &digits)
{
    if (!m_pending || m_pending->kind != PairingRequest::Passkey)
        return false;
    bool ok = false;
    const uint value = digits.toUInt(&ok);
    // Leading zeros are allowed: "000123" is sent as 123. "1234567" is too long, and empty text
    // already fails the conversion. The reply has to be an unsigned integer, as that is the type
    // the method returns.
    if (!ok || digits.size() > 6 || value > 999999)
        return false;
    reply(m_call.createReply(QVariant::fromValue(value)));
    return true;
}

void PairingAgent::accept()
{
    if (!m_pending)
        return;
    const PairingRequest::Kind kind = m_pending->kind;
    // These two need a value, so a bare yes is ignored and the request stays open.
    if (kind == PairingRequest::PinCode || kind == PairingRequest::Passkey)
        return;
    if (kind == PairingRequest::DisplayPinCode || kind == PairingRequest::DisplayPasskey) {
        m_pending.reset(); // shown only: already answered
        return;
    }
    // An empty reply means yes for a confirmation, an authorization or a service.
    reply(m_call.createReply());
}

void PairingAgent::reject()
{
    if (!m_pending)
        return;
    const PairingRequest::Kind kind = m_pending->kind;
    // Closing a shown secret only takes it off the screen; BlueZ is told nothing and the pairing
    // goes on.
    if (kind == PairingRequest::DisplayPinCode || kind == PairingRequest::DisplayPasskey) {
        m_pending.reset();
        return;
    }
    reply(m_call.createErrorReply(kRejected, QStringLiteral("refused on the screen")));
}

// Drops the request without a reply, for when BlueZ has itself ended it.
void PairingAgent::forget()
{
    m_pending.reset();
    m_call = QDBusMessage();
}

void PairingAgent::Release()
{
    if (m_pending && fromBluez(message(), m_caller)) {
        forget();
        emit cancelled();
    }
}

QString PairingAgent::RequestPinCode(const QDBusObjectPath &device)
{
    take({PairingRequest::PinCode, device.path(), {}, {}});
    return {};
}

uint PairingAgent::RequestPasskey(const QDBusObjectPath &device)
{
    take({PairingRequest::Passkey, device.path(), {}, {}});
    return 0;
}

void PairingAgent::RequestConfirmation(const QDBusObjectPath &device, uint passkey)
{
    // Padded to six digits so that it reads as on the other device: 42 becomes "000042".
    take({PairingRequest::Confirmation, device.path(), QStringLiteral("%1").arg(passkey, 6, 10, QLatin1Char('0')), {}});
}

void PairingAgent::RequestAuthorization(const QDBusObjectPath &device)
{
    take({PairingRequest::Authorization, device.path(), {}, {}});
}

void PairingAgent::AuthorizeService(const QDBusObjectPath &device, const QString &uuid)
{
    take({PairingRequest::Service, device.path(), {}, uuid});
}

// The display-only requests are answered at once; the screen shows the secret until
// the pairing ends or the operator closes it.
void PairingAgent::DisplayPinCode(const QDBusObjectPath &device, const QString &pincode)
{
    if (!fromBluez(message(), m_caller)) {
        sendErrorReply(kRejected, QStringLiteral("not bluetoothd"));
        return;
    }
    // m_call holds a method call only while a question is open. After another display request it
    // is empty, and there is nothing to answer.
    if (m_pending && m_call.type() == QDBusMessage::MethodCallMessage)
        reply(m_call.createErrorReply(kCanceled, QStringLiteral("superseded")));
    m_pending = PairingRequest{PairingRequest::DisplayPinCode, device.path(), pincode, {}};
    emit requested(*m_pending);
}

// `entered` is not passed on, so a repeated call replaces the pending request and emits
// requested() again with the passkey.
void PairingAgent::DisplayPasskey(const QDBusObjectPath &device, uint passkey, ushort entered)
{
    Q_UNUSED(entered)
    if (!fromBluez(message(), m_caller)) {
        sendErrorReply(kRejected, QStringLiteral("not bluetoothd"));
        return;
    }
    if (m_pending && m_call.type() == QDBusMessage::MethodCallMessage)
        reply(m_call.createErrorReply(kCanceled, QStringLiteral("superseded")));
    m_pending = PairingRequest{PairingRequest::DisplayPasskey, device.path(),
                               QStringLiteral("%1").arg(passkey, 6, 10, QLatin1Char('0')), {}};
    emit requested(*m_pending);
}

// No error reply goes to the cancelled question, and cancelled() is emitted only if something was
// pending.
void PairingAgent::Cancel()
{
    if (!fromBluez(message(), m_caller))
        return;
    if (m_pending) {
        forget();
        emit cancelled();
    }
}
