// What the remote server's listings said, by remote path: the plug-in's answers about
// remote entries. No widgets: the host builds the items of its device trees from the
// listings the plug-in reports.
#pragma once

#include "remotelisting.h"

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QSet>
#include <QString>

namespace ftpbridge {

// Each folder is listed over the network at most once per session: a listing under way
// is not asked for again, and a listed one is answered from here.
class RemoteFolders
{
public:
    enum class Request { ListNow, UnderWay, Listed };
    // A listing of `path` is wanted: whether it must be fetched now (it is then marked
    // as under way), is under way, or is known (listing(path)).
    Request request(const QByteArray &path);

    // A listing of `path` arrived / could not be made.
    void arrived(const QByteArray &path, const QList<RemoteEntry> &entries);
    void failed(const QByteArray &path);

    // Forgets every listing (a rescan, a new session); listings under way stay so.
    void clear();
    // The session ended: nothing is under way any more, nothing is known.
    void abandon();

    QList<RemoteEntry> listing(const QByteArray &path) const { return m_listings.value(path); }
    bool isListing(const QByteArray &path) const { return m_listing.contains(path); }
    bool isListed(const QByteArray &path) const { return m_listings.contains(path); }

    // "folder", "file" or "" for a remote path ("/" is a folder). A bare name (no "/")
    // stands for the entry last listed under that name.
    QString kindOf(const QString &pathOrName) const;
    // A listed file's size, or -1 (a folder, not listed, or the listing did not say).
    qint64 sizeOfPath(const QByteArray &path) const { return m_entrySizes.value(path, -1); }
    // The listing of the folder `dir` holds an entry `name`.
    bool listingHas(const QByteArray &dir, const QByteArray &name) const;

    static QByteArray childPath(const QByteArray &dir, const QByteArray &name);

private:
    QString kindOfPath(const QByteArray &path) const;

    QHash<QByteArray, QString> m_entryKinds;          // path -> "folder" / "file"
    QHash<QByteArray, qint64> m_entrySizes;           // path -> a file's listed size
    QHash<QByteArray, QByteArray> m_lastPathOfName;   // entry name -> path last listed
    QHash<QByteArray, QList<RemoteEntry>> m_listings; // path -> its entries
    QSet<QByteArray> m_listing;                       // paths being listed
};

} // namespace ftpbridge
