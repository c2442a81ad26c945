/*
 * Turns raw server log entries into short lines for an operator. Each line is tried as a server
 * notice, then as a numbered reply, and is otherwise remembered as the command that the next
 * replies answer. Transfers are queued when their opening reply appears and reported when a
 * closing reply takes them off the queue. Since this state carries over from one call to the next,
 * entries have to be passed in the order they were logged.
 */
#include "serveractivity.h"

#include <QCoreApplication>
#include <QRegularExpression>

#include <optional>
#include <utility>

namespace ftpbridge {

namespace {

constexpr size_t kMaxOpenTransfers = 64;   // one per session at most; a bound all the same

// Gives 0 for a line that is no reply: "226 Done" gives 226, while "USER bob" fails on "USE".
int replyCode(const QString &line)
{
    if (line.size() < 3)
        return 0;
    bool ok = false;
    const int code = line.left(3).toInt(&ok);
    return ok ? code : 0;
}

} // namespace

QString ServerActivity::sizeText(qint64 bytes)
{
    if (bytes < 1024)
        return QStringLiteral("%1 B").arg(bytes);
    const char *units[] = {"KB", "MB", "GB", "TB"};
    double value = double(bytes) / 1024.0;
    int unit = 0;
    // Stops at TB, so larger values just grow: 2048 TB stays "2048.0 TB". 1536 bytes give "1.5
    // KB". Rounding comes after the unit is chosen, so 1048575 bytes read "1024.0 KB".
    while (value >= 1024.0 && unit < 3) {
        value /= 1024.0;
        ++unit;
    }
    return QStringLiteral("%1 %2").arg(value, 0, 'f', 1).arg(QLatin1String(units[unit]));
}

QStringList ServerActivity::take(const QString &entry)
{
    QStringList out;
    for (const QString &raw : entry.split(u'\n')) {
        QString line = raw;
        line.remove(u'\r');
        if (line.trimmed().isEmpty())
            continue;
        // Notices go first: "User 1 connected..." would otherwise be stored as a USER command and
        // overwrite the pending name. An empty notice is recognised but says nothing; nullopt lets
        // the line go on.
        if (const std::optional<QString> notice = takeNotice(line)) {
            if (!notice->isEmpty())
                out << *notice;
            continue;
        }
        if (const int code = replyCode(line); code != 0) {
            // Only the last line of a multi-line reply ("211-...", then "211 End").
            if (line.size() == 3 || line.at(3) == u' ') {
                if (const QString said = takeReply(code, line); !said.isEmpty())
                    out << said;
            }
            continue;
        }
        const qsizetype blank = line.indexOf(u' ');
        // Upper case lets "stor" match the comparisons in takeReply. Only the first blank splits,
        // so "STOR a b.txt" keeps "a b.txt" as its argument.
        m_command = (blank < 0 ? line : line.left(blank)).toUpper();
        m_argument = blank < 0 ? QString() : line.mid(blank + 1);
        if (m_command == QLatin1String("USER"))
            m_pendingUser = m_argument;
    }
    return out;
}

// Lines the server writes of its own accord (what the operator reads of them, often
// nothing); nullopt for any other line.
std::optional<QString> ServerActivity::takeNotice(const QString &line)
{
    static const QRegularExpression connected(QStringLiteral("^User (\\d+) connected\\(IP : ([^)]*)\\)"));
    static const QRegularExpression killed(QStringLiteral("^User ?(\\d+) ?, killed\\."));
    static const QRegularExpression blocked(QStringLiteral("^Address (\\S+) blocked"));
    if (const auto m = connected.match(line); m.hasMatch()) {
        // The later "killed" line carries only the session number, so the address is kept under
        // that number until then.
        m_addressOfSession.insert(m.captured(1), m.captured(2));
        return QCoreApplication::translate("ServerActivity", "접속: %1").arg(m.captured(2));
    }
    if (const auto m = killed.match(line); m.hasMatch()) {
        const QString address = m_addressOfSession.take(m.captured(1));
        return address.isEmpty() ? QCoreApplication::translate("ServerActivity", "접속 끊김") : QCoreApplication::translate("ServerActivity", "접속 끊김: %1").arg(address);
    }
    if (const auto m = blocked.match(line); m.hasMatch())
        return QCoreApplication::translate("ServerActivity", "주소 차단: %1 (로그인 실패가 많음)").arg(m.captured(1));
    if (line.startsWith(QLatin1String("TLS certificate SHA-256 fingerprint:")))
        return QCoreApplication::translate("ServerActivity", "인증서 SHA-256:%1").arg(line.mid(line.indexOf(u':') + 1));
    if (line.startsWith(u'(') && line.endsWith(QLatin1String("log lines lost)")))
        return line;
    // Tested before the reply code is looked at, so a numbered reply with these words ends here
    // too. The exchange empties the pending name, so it is not reported for a second failure.
    if (line.contains(QLatin1String("user login failed")))
        return QCoreApplication::translate("ServerActivity", "로그인 실패: %1").arg(std::exchange(m_pendingUser, QString()));
    // The match is case-sensitive, so the command "USER bob" passes on to take.
    if (line.startsWith(QLatin1String("User ")))
        return QString();   // the server's other notes on a session: not the operator's
    return std::nullopt;
}

QString ServerActivity::takeReply(int code, const QString &line)
{
    static const QRegularExpression loggedIn(QStringLiteral("^230 User (.*) logged in"));
    static const QRegularExpression bytes(QStringLiteral("\\((\\d+) bytes\\)"));
    const QString &command = m_command;

    if (const auto m = loggedIn.match(line); m.hasMatch()) {
        m_pendingUser.clear();
        return QCoreApplication::translate("ServerActivity", "로그인: %1").arg(m.captured(1));
    }
    // mid(4) drops the code and the blank after it, leaving the server's reason.
    if (command == QLatin1String("PASS") && code >= 500)
        return QCoreApplication::translate("ServerActivity", "로그인 실패: %1 (%2)").arg(std::exchange(m_pendingUser, QString()), line.mid(4).trimmed());

    // The end of a data transfer, whichever command came last.
    if (code == 226)
        return endTransfer(true);
    // 425 counts as an end only while a transfer is open. Otherwise endTransfer would store it as
    // an early failure and charge it to the next transfer; after RETR or STOR it is reported as a
    // refusal below instead.
    if (code == 426 || code == 451 || code == 591 || (code == 425 && !m_open.empty()))
        return endTransfer(false);

    const bool download = command == QLatin1String("RETR");
    const bool upload = command == QLatin1String("STOR") || command == QLatin1String("APPE") || command == QLatin1String("STOU");
    const bool listing = command == QLatin1String("LIST") || command == QLatin1String("NLST") || command == QLatin1String("MLSD");
    if (download || upload || listing) {
        if (code == 150 || code == 125) {
            // Listings are queued although they are never reported, so that their 226 is not taken
            // for the end of a download or upload.
            OpenTransfer open{listing ? Kind::Listing : download ? Kind::Download : Kind::Upload, m_argument};
            // Without "(1234 bytes)" in the opening reply the size stays -1 and is left out of the
            // report.
            if (const auto m = bytes.match(line); m.hasMatch())
                open.size = m.captured(1).toLongLong();
            m_open.push_back(open);
            while (m_open.size() > kMaxOpenTransfers)
                m_open.pop_front();
            // An end logged before the command that began it.
            if (!m_earlyEnds.empty()) {
                const bool ok = m_earlyEnds.front();
                m_earlyEnds.pop_front();
                return endTransfer(ok);
            }
            return {};
        }
        if (code >= 400 && !listing)
            return QCoreApplication::translate("ServerActivity", "%1 거부: %2 (%3)")
                .arg(download ? QCoreApplication::translate("ServerActivity", "다운로드") : QCoreApplication::translate("ServerActivity", "업로드"), m_argument, line.trimmed());
        return {};
    }
    if (command == QLatin1String("RNFR")) {
        // Only 350 accepts the old name. Any other reply clears it, so a later RNTO cannot show a
        // stale one.
        m_renameFrom = code == 350 ? m_argument : QString();
        return {};
    }
    // From here on only accepted commands are reported, so a refused DELE or MKD gives no line.
    if (code < 200 || code >= 400)
        return {};
    if (command == QLatin1String("DELE"))
        return QCoreApplication::translate("ServerActivity", "삭제: %1").arg(m_argument);
    if (command == QLatin1String("RMD") || command == QLatin1String("XRMD"))
        return QCoreApplication::translate("ServerActivity", "폴더 삭제: %1").arg(m_argument);
    if (command == QLatin1String("MKD") || command == QLatin1String("XMKD"))
        return QCoreApplication::translate("ServerActivity", "폴더 만듦: %1").arg(m_argument);
    if (command == QLatin1String("RNTO"))
        return QCoreApplication::translate("ServerActivity", "이름 바꿈: %1 → %2").arg(std::exchange(m_renameFrom, QString()), m_argument);
    return {};
}

QString ServerActivity::endTransfer(bool ok)
{
    if (m_open.empty()) {
        m_earlyEnds.push_back(ok);
        while (m_earlyEnds.size() > kMaxOpenTransfers)
            m_earlyEnds.pop_front();
        return {};
    }
    // A closing reply does not say which transfer it ends, so the one that began first is taken.
    const OpenTransfer done = m_open.front();
    m_open.pop_front();
    if (done.kind == Kind::Listing)
        return {};
    const QString what = done.kind == Kind::Download ? QCoreApplication::translate("ServerActivity", "다운로드") : QCoreApplication::translate("ServerActivity", "업로드");
    const QString size = done.size >= 0 ? QStringLiteral(" (%1)").arg(sizeText(done.size)) : QString();
    return ok ? QStringLiteral("%1: %2%3").arg(what, done.name, size)
              : QCoreApplication::translate("ServerActivity", "%1 중단: %2%3").arg(what, done.name, size);
}

} // namespace ftpbridge
