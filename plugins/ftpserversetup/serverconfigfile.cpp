/*
 * Turns ServerSettings into the text of oruftpserver.conf and back, puts that text on disk, and
 * answers what a settings page asks before saving: whether the values fit together, whether the
 * port is taken and by whom, and which certificate clients will see. parse() goes through
 * oruftpd::Conf, so its values are the ones the server's reader arrives at, while merge() works on
 * the raw lines and leaves foreign ones alone. write() reads the old file, passes it through
 * merge() and renames the result into place. It does not call check(), so a caller has to do that
 * first. No state is kept between calls.
 */
#include "serverconfigfile.h"

#include <QCoreApplication>

#include "config.h"
#include "posixio.h"
#include "tls.h"

#include <QDir>
#include <QFile>
#include <QList>

#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <iterator>
#include <memory>

// The server's own defaults, from its configuration reader.
ServerSettings ServerSettings::defaults()
{
    // A freshly built Conf supplies the passive range and the TLS mode, so these two follow a
    // change in the server; the port and the table size are literals here and do not.
    const oruftpd::Conf conf;
    ServerSettings s;
    s.port = 21;
    s.tableSize = 5;
    s.passiveFirst = conf.sPassiveFirst;
    s.passiveLast = conf.sPassiveLast;
    // There is no default case, which lets the compiler warn when TlsMode gains a value; until a
    // case is added such a value leaves the member's initial Allowed.
    switch (conf.sTlsMode) {
    case oruftpd::TlsMode::Off: s.encryption = Encryption::Off; break;
    case oruftpd::TlsMode::Allowed: s.encryption = Encryption::Allowed; break;
    case oruftpd::TlsMode::Required: s.encryption = Encryption::Required; break;
    }
    return s;
}

namespace ServerConfigFile {

namespace {

using filehub::retryEintr;
using filehub::UniqueFd;

const char kFileName[] = "oruftpserver.conf";
constexpr int kMaxTable = 100;   // the server's limit of MAXUSERS

// A keyword the page owns, with the function that writes its value out of the settings. merge()
// uses the row's index for its written flags, so a new row here is replaced or appended without
// further code there; parse() has to be extended by hand.
struct PageKeyword
{
    // Must be upper case, because keywordOf() raises the file's keyword before the two are
    // compared.
    const char *word;
    QByteArray (*value)(const ServerSettings &);
};

// The order of the rows is the order in which merge() appends missing keywords. With the range
// 1025 to 32767 the last row gives "PASSIVE-PORTS=1025-32767".
const PageKeyword kPageKeywords[] = {
    {"PORT", [](const ServerSettings &s) { return QByteArray::number(s.port); }},
    {"MAXUSERS", [](const ServerSettings &s) { return QByteArray::number(s.tableSize); }},
    {"TLS", [](const ServerSettings &s) { return tlsKeywordValue(s.encryption); }},
    {"PASSIVE-PORTS",
     [](const ServerSettings &s) { return QByteArray::number(s.passiveFirst) + '-' + QByteArray::number(s.passiveLast); }},
};

// The keyword of a line as the server reads it: the text before "=", as it is.
QByteArray keywordOf(const QByteArray &line)
{
    // Nothing is trimmed: "port=21" gives "PORT", but " PORT=21" gives " PORT" and "#PORT=21"
    // gives "#PORT", which match no row and so stay in the file. A line without "=" gives an empty
    // keyword, which matches none either.
    const qsizetype eq = line.indexOf('=');
    return eq < 0 ? QByteArray() : line.left(eq).toUpper();
}

bool writeAll(int fd, const QByteArray &data)
{
    return filehub::writeAll(fd, data.constData(), size_t(data.size()));
}

// Takes an errno value, which the caller must have saved before any clean-up call that could
// change it.
OperatorText failure(const QString &path, int error)
{
    return {"ServerConfigFile", QT_TRANSLATE_NOOP("ServerConfigFile", "서버 설정 파일 %1을(를) 쓸 수 없습니다: %2"),
            {path, QString::fromLocal8Bit(strerror(error))}};
}

} // namespace

QString filePath(const QString &dir)
{
    // "/srv" and "/srv/" both give "/srv/oruftpserver.conf". An empty directory gives
    // "/oruftpserver.conf", the root and not the working directory.
    QString path = dir;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path + QLatin1String(kFileName);
}

QByteArray tlsKeywordValue(ServerSettings::Encryption encryption)
{
    switch (encryption) {
    case ServerSettings::Encryption::Off: return "OFF";
    case ServerSettings::Encryption::Allowed: return "ALLOWED";
    case ServerSettings::Encryption::Required: return "REQUIRED";
    }
    // Reached only by a number cast into the enum; the answer is then the same as the member's
    // initial value.
    return "ALLOWED";
}

// Translated at the moment of the call, unlike an OperatorText, so a caller that keeps the string
// has to ask again after a language change.
QString encryptionName(ServerSettings::Encryption encryption)
{
    switch (encryption) {
    case ServerSettings::Encryption::Off: return QCoreApplication::translate("ServerConfigFile", "끔");
    case ServerSettings::Encryption::Allowed: return QCoreApplication::translate("ServerConfigFile", "허용");
    case ServerSettings::Encryption::Required: return QCoreApplication::translate("ServerConfigFile", "필수");
    }
    return {};
}

QString encryptionMeaning(ServerSettings::Encryption encryption)
{
    switch (encryption) {
    case ServerSettings::Encryption::Off:
        return QCoreApplication::translate("ServerConfigFile", "모든 FTP 클라이언트가 암호화 없이 접속합니다 (암호도 그대로 전달).");
    case ServerSettings::Encryption::Allowed:
        return QCoreApplication::translate("ServerConfigFile", "클라이언트가 고릅니다: 일반 FTP도, TLS(FTPS)도 접속합니다.");
    case ServerSettings::Encryption::Required:
        return QCoreApplication::translate("ServerConfigFile", "TLS(FTPS) 클라이언트만 접속합니다: 아래 인증서를 클라이언트에 등록하세요.");
    }
    return {};
}

ServerSettings parse(const QByteArray &text)
{
    oruftpd::Conf conf;
    // Collects what the reader has to say about the text and ends with this call; the caller
    // receives the resulting values alone.
    oruftpd::Messages messages;
    conf.parse(std::string_view(text.constData(), size_t(text.size())), messages);
    // The defaults matter for the encryption, which stays at this value if the mode matches no
    // case below; the other four fields are overwritten in any case.
    ServerSettings s = ServerSettings::defaults();
    s.port = conf.listenPort();
    s.tableSize = conf.maxUsers();
    s.passiveFirst = conf.passiveFirst();
    s.passiveLast = conf.passiveLast();
    switch (conf.sTlsMode) {
    case oruftpd::TlsMode::Off: s.encryption = ServerSettings::Encryption::Off; break;
    case oruftpd::TlsMode::Allowed: s.encryption = ServerSettings::Encryption::Allowed; break;
    case oruftpd::TlsMode::Required: s.encryption = ServerSettings::Encryption::Required; break;
    }
    return s;
}

QByteArray merge(const QByteArray &existing, const ServerSettings &settings)
{
    QByteArray out;
    // One flag per row of kPageKeywords, set once the row's line has been put out.
    bool written[std::size(kPageKeywords)] = {};
    if (existing.isEmpty()) {
        out += "# FTP server settings, written by the FTP server settings page.\n";
        // The server's fallbacks, written out so that the file says what is in force.
        out += "LOGIN-TIMEOUT=60\nTIMEOUT=300\n";
    }
    // "A=1\nB=2\n" splits into "A=1", "B=2" and an empty piece. Dropping that piece keeps the file
    // from growing a blank line at each save, and for an empty file it leaves no lines at all. A
    // last line without a line end gains one.
    QList<QByteArray> lines = existing.split('\n');
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();   // the line end of the last line
    // Example with port 2121: "PORT=21\n# x\nport=22\n" becomes "PORT=2121\n# x\n", and the other
    // three keywords follow from the last loop.
    for (const QByteArray &line : lines) {
        const QByteArray keyword = keywordOf(line);
        bool ours = false;
        for (size_t i = 0; i < std::size(kPageKeywords); ++i) {
            if (keyword != kPageKeywords[i].word)
                continue;
            // Set for a repeated keyword too, so that the repeat is dropped below instead of being
            // copied as a foreign line.
            ours = true;
            // The first line of a keyword takes the new value; later ones, which the
            // server would read over it, go.
            if (!written[i])
                out += QByteArray(kPageKeywords[i].word) + '=' + kPageKeywords[i].value(settings) + '\n';
            written[i] = true;
        }
        if (!ours)
            out += line + '\n';
    }
    // Keywords the old text did not have go to the end, which for a fresh file is all of them.
    for (size_t i = 0; i < std::size(kPageKeywords); ++i) {
        if (!written[i])
            out += QByteArray(kPageKeywords[i].word) + '=' + kPageKeywords[i].value(settings) + '\n';
    }
    return out;
}

// Stops at the first rule that is broken, so the operator gets one reason at a time. The order
// counts: the last test relies on the range having passed the one before it.
QString check(const ServerSettings &s)
{
    if (s.port < 1 || s.port > 65535)
        return QCoreApplication::translate("ServerConfigFile", "포트는 1부터 65535까지의 숫자입니다.");
    if (s.tableSize < 1 || s.tableSize > kMaxTable)
        return QCoreApplication::translate("ServerConfigFile", "동시 접속 수는 1부터 %1까지입니다.").arg(kMaxTable);
    // The floor of 1024 keeps the data ports out of the privileged range. Together the three tests
    // also hold passiveFirst to at most 65535.
    if (s.passiveFirst < 1024 || s.passiveLast > 65535 || s.passiveFirst > s.passiveLast)
        return QCoreApplication::translate("ServerConfigFile", "패시브 포트는 1024부터 65535 사이에서 '처음 ≤ 끝'으로 정하세요.");
    // Both ends belong to the range: 5000 to 5004 is five ports and enough for a table of 5, while
    // 5000 to 5003 is refused.
    if (s.passiveLast - s.passiveFirst + 1 < s.tableSize)
        return QCoreApplication::translate("ServerConfigFile", "패시브 포트 범위에 동시 접속 수(%1)만큼의 포트가 있어야 합니다.").arg(s.tableSize);
    return {};
}

// The bind itself is the test, and the socket is closed again on return, so the answer can be out
// of date by the time the server binds. Only EADDRINUSE counts as in use: a privileged port
// refused for lack of rights gives false.
bool portInUse(int port)
{
    // As the server binds: one dual-stack socket, SO_REUSEADDR, all addresses.
    UniqueFd sock(::socket(AF_INET6, SOCK_STREAM | SOCK_CLOEXEC, 0));
    const int one = 1;
    const int zero = 0;
    // Clearing IPV6_V6ONLY makes the wildcard address cover IPv4 as well, so a listener on IPv4
    // alone is noticed too. Where IPv6 is not available the IPv4 socket further down does the
    // test.
    if (sock && setsockopt(sock.get(), IPPROTO_IPV6, IPV6_V6ONLY, &zero, sizeof zero) == 0) {
        // Without this, old connections in TIME_WAIT would make a free port look taken; a
        // listening socket still makes the bind fail.
        setsockopt(sock.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in6 addr{};
        addr.sin6_family = AF_INET6;
        addr.sin6_addr = in6addr_any;
        // The cast keeps 16 bits, so the port must be in range already: 65536 would become 0, for
        // which the system picks any free port.
        addr.sin6_port = htons(uint16_t(port));
        // errno is read in the same expression, before the destructor of sock closes the
        // descriptor and could change it.
        return ::bind(sock.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 && errno == EADDRINUSE;
    }
    sock = UniqueFd(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    if (!sock)
        return false;
    setsockopt(sock.get(), SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_ANY);
    addr.sin_port = htons(uint16_t(port));
    return ::bind(sock.get(), reinterpret_cast<sockaddr *>(&addr), sizeof addr) != 0 && errno == EADDRINUSE;
}

// Works in two steps: the kernel's tables give the inodes of the sockets listening on the port,
// then this process's descriptors are searched for a link to one of them.
bool portHeldByThisProcess(int port)
{
    // Listening sockets on the port, by inode: "sl local rem st ... uid timeout inode".
    QList<QByteArray> inodes;
    // A table that cannot be opened is passed over, since tcp6 does not exist on a system without
    // IPv6.
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        QFile file(QString::fromLatin1(table));
        if (!file.open(QIODevice::ReadOnly))
            continue;
        file.readLine();   // the heading
        // A line read carries its line end, so an empty result means the end of the table and not
        // a blank line.
        for (QByteArray line = file.readLine(); !line.isEmpty(); line = file.readLine()) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            // State 0A is a listening socket in the kernel's table. The inode is field 9 counted
            // from 0, hence at least ten fields; simplified() first reduces the padding to single
            // blanks.
            if (fields.size() < 10 || fields[3] != "0A")
                continue;
            bool ok = false;
            // The local address is hexadecimal, with the port after the last colon:
            // "00000000:0015" gives 0x15, which is 21.
            const int localPort = fields[1].mid(fields[1].lastIndexOf(':') + 1).toInt(&ok, 16);
            if (ok && localPort == port)
                inodes << "socket:[" + fields[9] + "]";
        }
    }
    if (inodes.isEmpty())
        return false;
    const QDir fds(QStringLiteral("/proc/self/fd"));
    // QDir::System is needed because a link to a socket leads to neither a regular file nor a
    // directory and would be left out of the list.
    for (const QString &fd : fds.entryList(QDir::Files | QDir::System | QDir::NoDotAndDotDot)) {
        // readlink() adds no terminating zero, so the name is built from the n bytes it returns. A
        // longer path is cut at 64 bytes, which does no harm as it cannot equal a "socket:[...]"
        // name.
        char target[64];
        const QByteArray path = QFile::encodeName(fds.filePath(fd));
        const ssize_t n = ::readlink(path.constData(), target, sizeof target);
        if (n > 0 && inodes.contains(QByteArray(target, n)))
            return true;
    }
    return false;
}

WriteResult write(const QString &dir, const ServerSettings &settings)
{
    const QString target = filePath(dir);
    const QByteArray targetName = QFile::encodeName(target);
    QByteArray existing;
    {
        // A missing file leaves existing empty and merge() writes a fresh one. A file that is
        // there but cannot be opened ends the save, since going on would drop the lines written by
        // hand.
        QFile file(target);
        if (file.exists()) {
            if (!file.open(QIODevice::ReadOnly))
                return {false, {"ServerConfigFile", QT_TRANSLATE_NOOP("ServerConfigFile", "서버 설정 파일 %1을(를) 읽을 수 없습니다: %2"),
                                {target, file.errorString()}}};
            existing = file.readAll();
        }
    }
    // The temporary file is in the target's directory because rename() cannot cross file systems:
    // "/srv/oruftpserver.conf" is written as "/srv/.oruftpserver.conf.XXXXXX". mkostemp() replaces
    // the X's inside tempName, so the name used later is the real one.
    QByteArray tempName = targetName + ".XXXXXX";
    tempName.insert(tempName.lastIndexOf('/') + 1, '.'); // hidden while being written
    UniqueFd fd(mkostemp(tempName.data(), O_CLOEXEC));
    if (!fd)
        return {false, failure(target, errno)};
    const QByteArray data = merge(existing, settings);
    // mkostemp() creates the file readable by its owner alone, so the mode is widened to 0644. The
    // fsync() comes before the rename, or a power cut could leave the final name on incomplete
    // data. The chain stops at its first failure, whose errno is saved next.
    bool ok = writeAll(fd.get(), data) && fchmod(fd.get(), S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH) == 0
              && fsync(fd.get()) == 0;
    int error = errno;
    // Closing can report a late write error. It counts only when nothing failed earlier, so that
    // the first reason is the one shown.
    if (fd.closeChecked() != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (ok && ::rename(tempName.constData(), targetName.constData()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        ::unlink(tempName.constData());
        return {false, failure(target, error)};
    }
    // Syncing the directory makes the rename itself last through a power cut. Its result is
    // ignored because the new file is already in place.
    const UniqueFd dirFd(::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd)
        fsync(dirFd.get());
    return {true, {}};
}

QString certificateFingerprint(const QString &dir, bool make, OperatorText *error)
{
    const std::string path = oruftpd::tlsCertificatePath(QFile::encodeName(dir).toStdString());
    // Looked up before load(), which would create the certificate although the caller asked not
    // to.
    if (!make && !QFile::exists(QFile::decodeName(QByteArray::fromStdString(path)))) {
        if (error)
            *error = {"ServerConfigFile", QT_TRANSLATE_NOOP("ServerConfigFile", "인증서는 아직 없습니다: 암호화를 켜고 저장하면 만들어집니다."), {}};
        return {};
    }
    std::string reason;
    // Loading makes the certificate when there is none, as the server's start does.
    const auto context = oruftpd::TlsContext::load(path, oruftpd::TlsVersions::UpTo13, reason);
    if (!context) {
        if (error)
            *error = {"ServerConfigFile", QT_TRANSLATE_NOOP("ServerConfigFile", "인증서를 쓸 수 없습니다: %1"),
                      {QString::fromStdString(reason)}};
        return {};
    }
    return QString::fromStdString(context->fingerprint());
}

QString certificateSha1Fingerprint(const QString &dir, OperatorText *error)
{
    const std::string path = oruftpd::tlsCertificatePath(QFile::encodeName(dir).toStdString());
    // When the file cannot be opened the pointer is null, nothing is read from it, and the test of
    // cert below reports the failure.
    const std::unique_ptr<BIO, decltype(&BIO_free)> file(BIO_new_file(path.c_str(), "r"), &BIO_free);
    // The file holds the key and the certificate; the reader skips to the certificate.
    const std::unique_ptr<X509, decltype(&X509_free)> cert(
        file ? PEM_read_bio_X509(file.get(), nullptr, nullptr, nullptr) : nullptr, &X509_free);
    // Large enough for any OpenSSL digest; SHA-1 sets len to 20, which makes a text of 59
    // characters: 40 digits and 19 colons.
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    if (!cert || X509_digest(cert.get(), EVP_sha1(), md, &len) != 1) {
        if (error)
            *error = {"ServerConfigFile", QT_TRANSLATE_NOOP("ServerConfigFile", "인증서의 SHA-1 지문을 읽을 수 없습니다."), {}};
        return {};
    }
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(md), len).toHex(':').toUpper());
}

} // namespace ServerConfigFile
