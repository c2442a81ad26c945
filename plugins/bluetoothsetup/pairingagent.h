// filehub's own BlueZ pairing agent (org.bluez.Agent1). Every request is answered
// later, by a delayed D-Bus reply, when the operator has answered on the screen: the
// window never waits for the operator.
#pragma once

#include <QDBusContext>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QObject>

#include <optional>

struct PairingRequest
{
    enum Kind {
        PinCode,        // the operator types a PIN
        Passkey,        // the operator types a 6-digit passkey
        Confirmation,   // the operator confirms the shown passkey
        Authorization,  // the operator allows a pairing that shows nothing
        Service,        // the operator allows a device to use a service
        DisplayPinCode, // the PIN is only shown, to be typed on the device
        DisplayPasskey, // the passkey is only shown, to be typed on the device
    };
    Kind kind = PinCode;
    QString devicePath;
    QString secret;     // PIN or the passkey in six digits
    QString serviceUuid;
};

class PairingAgent : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.bluez.Agent1")

public:
    static constexpr const char *kPath = "/filehub/bluetooth/agent";

    explicit PairingAgent(QObject *parent = nullptr);

    // SECURITY: only the current owner of org.bluez may ask; empty refuses everyone.
    void setTrustedCaller(const QString &uniqueName) { m_caller = uniqueName; }

    // The request waiting for the operator, if any.
    const std::optional<PairingRequest> &pending() const { return m_pending; }

    // Answers the waiting request. A PIN or passkey that does not fit is refused with
    // false and the request stays.
    bool answerPinCode(const QString &pin);
    bool answerPasskey(const QString &digits);
    void accept();
    void reject();
    // Drops the waiting request (bluetoothd went away); no reply is sent.
    void forget();

public Q_SLOTS: // D-Bus methods of org.bluez.Agent1
    Q_SCRIPTABLE void Release();
    Q_SCRIPTABLE QString RequestPinCode(const QDBusObjectPath &device);
    Q_SCRIPTABLE void DisplayPinCode(const QDBusObjectPath &device, const QString &pincode);
    Q_SCRIPTABLE uint RequestPasskey(const QDBusObjectPath &device);
    Q_SCRIPTABLE void DisplayPasskey(const QDBusObjectPath &device, uint passkey, ushort entered);
    Q_SCRIPTABLE void RequestConfirmation(const QDBusObjectPath &device, uint passkey);
    Q_SCRIPTABLE void RequestAuthorization(const QDBusObjectPath &device);
    Q_SCRIPTABLE void AuthorizeService(const QDBusObjectPath &device, const QString &uuid);
    Q_SCRIPTABLE void Cancel();

Q_SIGNALS:
    // A request that the screen shows; display-only ones need no answer.
    void requested(const PairingRequest &request);
    // The waiting request ended without an answer from the screen.
    void cancelled();

private:
    // Takes the call for a delayed reply; false (and refused) when the caller is not
    // bluetoothd.
    bool take(PairingRequest request);
    void reply(const QDBusMessage &message);

    QString m_caller;
    std::optional<PairingRequest> m_pending;
    QDBusMessage m_call;
    QString m_connectionName;
};

Q_DECLARE_METATYPE(PairingRequest)
