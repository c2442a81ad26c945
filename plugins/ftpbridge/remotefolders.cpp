#include "remotefolders.h"

#include <algorithm>

namespace ftpbridge {

namespace {
const char *const kFolder = "folder";
const char *const kFile = "file";
} // namespace

QByteArray RemoteFolders::childPath(const QByteArray &dir, const QByteArray &name)
{
    return dir.endsWith('/') ? dir + name : dir + '/' + name;
}

RemoteFolders::Request RemoteFolders::request(const QByteArray &path)
{
    if (m_listings.contains(path))
        return Request::Listed;
    if (m_listing.contains(path))
        return Request::UnderWay;
    m_listing.insert(path);
    return Request::ListNow;
}

void RemoteFolders::arrived(const QByteArray &path, const QList<RemoteEntry> &entries)
{
    m_listing.remove(path);
    m_listings.insert(path, entries);
    for (const RemoteEntry &entry : entries) {
        const QByteArray entryPath = childPath(path, entry.name);
        m_entryKinds.insert(entryPath, QString::fromLatin1(entry.isFolder ? kFolder : kFile));
        if (!entry.isFolder && entry.size >= 0)
            m_entrySizes.insert(entryPath, entry.size);
        else
            m_entrySizes.remove(entryPath);
        m_lastPathOfName.insert(entry.name, entryPath);
    }
}

void RemoteFolders::failed(const QByteArray &path)
{
    m_listing.remove(path);
}

void RemoteFolders::clear()
{
    m_entryKinds.clear();
    m_entrySizes.clear();
    m_lastPathOfName.clear();
    m_listings.clear();
}

void RemoteFolders::abandon()
{
    m_listing.clear();
    clear();
}

bool RemoteFolders::listingHas(const QByteArray &dir, const QByteArray &name) const
{
    const auto listing = m_listings.constFind(dir);
    if (listing == m_listings.cend())
        return false;
    return std::any_of(listing->cbegin(), listing->cend(), [&](const RemoteEntry &e) { return e.name == name; });
}

QString RemoteFolders::kindOfPath(const QByteArray &path) const
{
    if (path == "/")
        return QString::fromLatin1(kFolder);
    return m_entryKinds.value(path);
}

QString RemoteFolders::kindOf(const QString &pathOrName) const
{
    if (pathOrName.startsWith(u'/'))
        return kindOfPath(pathOrName.toUtf8());
    const auto last = m_lastPathOfName.constFind(pathOrName.toUtf8());
    return last == m_lastPathOfName.cend() ? QString() : m_entryKinds.value(*last);
}

} // namespace ftpbridge
