// The client page's words about the server certificate of a TLS connection (trust on
// first use): the fingerprint in lines that fit the narrow screen, the page's status line,
// the first-use notice and the refusals of a changed certificate or of TLS taken away.
#pragma once

#include <QByteArray>
#include <QString>

namespace CertificateText {

// "AB:CD:..." of 32 bytes as four lines of eight bytes; other text as it is.
QString fingerprintLines(const QString &fingerprint);
// Every SHA-256 fingerprint in text broken into such lines (engine messages).
QString wrapFingerprints(const QString &text);

// The client page's line about the connection: TLS with the fingerprint, or in the clear.
QString status(const QString &fingerprint);
// Shown once, when a server's certificate was seen and remembered for the first time.
QString firstUse(const QString &address, const QString &fingerprint);
// A connection refused because the certificate is not the remembered one.
QString changed(const QString &engineReason);
// The server used TLS before and offers none now: not connected either.
QString withdrawn(const QString &engineReason);

} // namespace CertificateText
