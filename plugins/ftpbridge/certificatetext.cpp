/*
 * Builds the texts from fixed translated sentences and a fingerprint in colon-separated hex.
 * status() and firstUse() get the fingerprint alone and break it directly; changed() and
 * withdrawn() get a whole engine message and search it for fingerprints. ClientSession calls those
 * two on its client thread, so they must not touch a widget.
 */
#include "certificatetext.h"

#include <QCoreApplication>
#include <QRegularExpression>
#include <QStringList>

namespace CertificateText {

namespace {
// Makes a line of 23 characters: 16 digits and 7 colons.
constexpr int kBytesPerLine = 8;

// 31 pairs with a colon and one without make 32 bytes; the pattern is built once, at the first
// call.
const QRegularExpression &sha256Pattern()
{
    static const QRegularExpression pattern(QStringLiteral("(?:[0-9A-Fa-f]{2}:){31}[0-9A-Fa-f]{2}"));
    return pattern;
}
} // namespace

QString fingerprintLines(const QString &fingerprint)
{
    const QStringList bytes = fingerprint.split(u':');
    if (bytes.size() != 32)
        return fingerprint;
    QStringList lines;
    for (qsizetype i = 0; i < bytes.size(); i += kBytesPerLine)
        lines << bytes.mid(i, kBytesPerLine).join(u':');
    return lines.join(u'\n');
}

QString wrapFingerprints(const QString &text)
{
    QString out;
    // End of the last match: text between matches is copied as it stands, and text without a match
    // comes back unchanged.
    qsizetype from = 0;
    QRegularExpressionMatchIterator it = sha256Pattern().globalMatch(text);
    while (it.hasNext()) {
        const QRegularExpressionMatch m = it.next();
        out += text.mid(from, m.capturedStart() - from);
        out += u'\n' + fingerprintLines(m.captured()) + u'\n';
        from = m.capturedEnd();
    }
    out += text.mid(from);
    return out;
}

QString status(const QString &fingerprint)
{
    if (fingerprint.isEmpty())
        return QCoreApplication::translate("CertificateText", "암호화 없는 연결 (서버에 TLS 없음)");
    return QCoreApplication::translate("CertificateText", "TLS 암호화 · 인증서 SHA-256\n") + fingerprintLines(fingerprint);
}

QString firstUse(const QString &address, const QString &fingerprint)
{
    // Both values go in by one arg() call, so a "%2" inside the address is not taken for a
    // placeholder.
    return QCoreApplication::translate("CertificateText",
                                       "처음 연결한 TLS 서버입니다: %1\n서버 인증서를 기억했습니다.\nSHA-256:\n%2\n"
                                       "서버 화면의 지문과 같은지 확인하세요.")
        .arg(address, fingerprintLines(fingerprint));
}

QString changed(const QString &engineReason)
{
    return QCoreApplication::translate("CertificateText", "서버 인증서가 바뀌었습니다. 연결하지 않았습니다.\n(아이디와 비밀번호를 보내지 않았습니다.)\n")
           + wrapFingerprints(engineReason);
}

QString withdrawn(const QString &engineReason)
{
    return QCoreApplication::translate("CertificateText",
                                       "이 서버는 전에 TLS로 연결했지만 지금은 TLS를 제공하지 않습니다. 연결하지 않았습니다.\n"
                                       "(아이디와 비밀번호를 보내지 않았습니다.)\n")
           + wrapFingerprints(engineReason);
}

} // namespace CertificateText
