#include "logindatabase.h"

#include "posixio.h"

#include <QFile>
#include <QList>

#include <crypt.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <cstring>
#include <memory>

namespace LoginDatabase {

namespace {

const char kFileName[] = "userinfo.ini";

bool isAccountCharacter(QChar c)
{
    return c.unicode() > 0x20 && c.unicode() != 0x7f;
}

bool isFolderCharacter(QChar c)
{
    return c != QLatin1Char('\n') && c != QLatin1Char('\r') && c != QChar(0);
}

using filehub::retryEintr;
using filehub::UniqueFd;

bool writeAll(int fd, const QByteArray &data)
{
    return filehub::writeAll(fd, data.constData(), size_t(data.size()));
}

OperatorText openError(const QString &path, int error)
{
    return {"LoginDatabase", QT_TRANSLATE_NOOP("LoginDatabase", "FTP 계정 파일 %1을(를) 쓸 수 없습니다: %2"),
            {path, QString::fromLocal8Bit(strerror(error))}};
}

} // namespace

QString directory()
{
    const QString dir = qEnvironmentVariable("ORUFTP_CONFIG_DIR");
    return dir.isEmpty() ? QStringLiteral("/etc/oruftpserver/") : dir;
}

QString filePath(const QString &dir)
{
    QString path = dir;
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path + QLatin1String(kFileName);
}

Refusal check(const QString &user, const QString &password, const QString &folderName,
              const QString &folderPath)
{
    // SECURITY: a blank or line end typed into a field would add fields or lines
    // (another account, other permissions) to what the server reads.
    if (!std::all_of(user.begin(), user.end(), isAccountCharacter)
        || !std::all_of(password.begin(), password.end(), isAccountCharacter))
        return Refusal::AccountCharacters;
    if (!std::all_of(folderName.begin(), folderName.end(), isFolderCharacter)
        || !std::all_of(folderPath.begin(), folderPath.end(), isFolderCharacter))
        return Refusal::FolderCharacters;
    return Refusal::None;
}

QByteArray hashPassword(const QByteArray &password)
{
    // A null random source lets libcrypt take the salt from the system's generator.
    char setting[CRYPT_GENSALT_OUTPUT_SIZE];
    if (!crypt_gensalt_rn("$6$", 0, nullptr, 0, setting, sizeof setting))
        return {};
    auto data = std::make_unique<crypt_data>();
    const char *hash = crypt_rn(password.constData(), setting, data.get(), sizeof(crypt_data));
    if (!hash || hash[0] == '*')
        return {};
    return QByteArray(hash);
}

bool verifyPassword(const QByteArray &password, const QByteArray &hash)
{
    if (hash.isEmpty())
        return false;
    auto data = std::make_unique<crypt_data>();
    const char *result = crypt_rn(password.constData(), hash.constData(), data.get(),
                                  sizeof(crypt_data));
    return result && result[0] != '*' && hash == result;
}

QByteArray format(const LoginRecord &record)
{
    QByteArray out;
    // SECURITY: the server takes the fields of a short account line one by one
    // ("user= bob  / 5 A" makes "/" bob's password), so an account without a user ID
    // or a password is written as an empty value, which the server skips.
    if (record.user.isEmpty() || record.passwordHash.isEmpty())
        out += "user=\n";
    else
        out += "user= " + record.user.toUtf8() + ' ' + record.passwordHash + " / 5 A\n";
    // SECURITY: an empty FilePath has been read as "serve /" before; without a folder
    // there is no folder line at all, which the server takes as no home folder.
    if (!record.folderPath.isEmpty()) {
        out += "FileName=" + record.folderName.toUtf8() + '\n';
        out += "FilePath=" + record.folderPath.toUtf8() + '\n';
    }
    out += QByteArray("Anonymous=") + (record.anonymous ? '1' : '0') + '\n';
    out += QByteArray("AutoStart=") + (record.autoStart ? '1' : '0') + '\n';
    return out;
}

LoginRecord parse(const QByteArray &content)
{
    LoginRecord record;
    for (QByteArray line : content.split('\n')) {
        if (line.endsWith('\r'))
            line.chop(1);
        const qsizetype eq = line.indexOf('=');
        if (eq < 0)
            continue;
        const QByteArray key = line.left(eq).toLower();
        const QByteArray value = line.mid(eq + 1);
        if (key == "user") {
            // Same rule as the server: login, password, root, logins, letters.
            const QList<QByteArray> fields = value.simplified().split(' ');
            if (fields.size() >= 5) {
                record.user = QString::fromUtf8(fields[0]);
                record.passwordHash = fields[1];
            }
        } else if (key == "filename") {
            record.folderName = QString::fromUtf8(value);
        } else if (key == "filepath") {
            record.folderPath = QString::fromUtf8(value);
        } else if (key == "anonymous") {
            record.anonymous = value.trimmed() == "1";
        } else if (key == "autostart") {
            record.autoStart = value.trimmed() == "1";
        }
    }
    return record;
}

WriteResult write(const QString &dir, const LoginRecord &record)
{
    const QString target = filePath(dir);
    const QByteArray targetName = QFile::encodeName(target);
    QByteArray tempName = QFile::encodeName(filePath(dir) + QLatin1String(".XXXXXX"));
    tempName.insert(tempName.lastIndexOf('/') + 1, '.'); // hidden while being written

    // SECURITY: mkostemp creates the file with mode 0600 from the start, so the
    // hash is never readable by others, not even while it is being written.
    UniqueFd fd(mkostemp(tempName.data(), O_CLOEXEC));
    if (!fd)
        return {false, openError(target, errno), true};

    const QByteArray data = format(record);
    bool ok = writeAll(fd.get(), data) && fchmod(fd.get(), S_IRUSR | S_IWUSR) == 0 && fsync(fd.get()) == 0;
    int error = errno;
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
        return {false, openError(target, error), true};
    }

    // Make the rename itself durable; a failure here no longer risks the content.
    const UniqueFd dirFd(::open(QFile::encodeName(dir).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dirFd)
        fsync(dirFd.get());
    return {true, {}};
}

} // namespace LoginDatabase
