// The deletes of the temporary files cancelled uploads left on the FTP server, against a
// stand-in plug-in: what the row says at each step, what stays listed for the journal,
// a delete cut off by a lost connection tried again, one the plug-in cannot do told
// in the row (also through the queue).
#include "remotecleanups.h"
#include "remotetransferinterface.h"
#include "transferqueue.h"

#include <QSignalSpy>
#include <QTest>

// Lets a whole RemoteCleanup be a column of the data table: addColumn and QFETCH find the type
// through Qt's meta-type system.
Q_DECLARE_METATYPE(RemoteCleanup)

namespace {

// Carries out nothing by itself: it records each delete asked for and hands out an id, and the
// test plays the server by passing that id to RemoteCleanups::ended(). Connection and ability to
// delete are plain flags, so a test can flip them between two calls.
class StandInRemote : public RemoteTransferInterface
{
public:
    void setRemoteTransferListener(RemoteTransferListener *listener) override { m_listener = listener; }
    bool remoteConnected() const override { return connected; }
    quint64 startRemoteTransfer(const RemoteTransferRequest &) override { return ++m_next; }
    void pauseRemoteTransfer(quint64, bool) override {}
    void cancelRemoteTransfer(quint64) override {}
    void setRemoteTransfersPending(bool) override {}
    quint64 removeRemoteTemporary(const QString &remotePath) override
    {
        deletes.append(remotePath);
        // Ids start at 1, so 0 is free to mean that the delete was not taken on. The path is
        // recorded before this choice, so a refused call shows in deletes too.
        return canDelete ? ++m_next : 0;
    }

    bool connected = false;
    bool canDelete = true;
    QStringList deletes;
    // The id of the latest request taken on; a refused delete leaves it as it was.
    quint64 lastId() const { return m_next; }

private:
    RemoteTransferListener *m_listener = nullptr;
    quint64 m_next = 0;
};

// The partial lies in the target's own directory, as the target's name with a dot in front and the
// suffix behind: a.bin gives .a.bin.filehub-part.
const RemoteCleanup kFile{QStringLiteral("/up/a.bin"), false, QStringLiteral("/up/.a.bin.filehub-part")};

QString failedWith(const QString &reason)
{
    return QString::fromUtf8(RemoteCleanups::kFailed) + reason;
}

} // namespace

class tst_RemoteCleanups : public QObject
{
    Q_OBJECT
private slots:
    // Qt Test pairs this with addedDelete() by the _data suffix, so the two must be renamed
    // together.
    void addedDelete_data();
    void addedDelete();
    void waitsForTheConnection();
    void lostConnectionTriesAgain();
    void cancelledUploadOnAPluginThatCannotDelete();
};

void tst_RemoteCleanups::addedDelete_data()
{
    QTest::addColumn<RemoteCleanup>("cleanup");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<bool>("canDelete");
    // What add() must return for the row, empty when there is nothing to tell; listed says whether
    // the clean-up is still pending afterwards.
    QTest::addColumn<QString>("note");
    QTest::addColumn<bool>("listed");

    const QString running = QString::fromUtf8(RemoteCleanups::kRunning);
    QTest::newRow("connected") << kFile << true << true << running << true;
    QTest::newRow("not connected") << kFile << false << true << QString(RemoteCleanups::kWaits) << true;
    QTest::newRow("plug-in cannot delete")
            << kFile << true << false << failedWith(QString::fromUtf8(RemoteCleanups::kCannotDelete)) << false;
    // For a folder the temporary file may lie deeper down, here in 2024 below the target.
    QTest::newRow("inside a folder")
            << RemoteCleanup{"/up/photos", true, "/up/photos/2024/.x.jpg.filehub-part"} << true << true << running << true;
    QTest::newRow("nothing made yet") << RemoteCleanup{"/up/a.bin", false, QString()} << true << true << QString() << false;
    QTest::newRow("not a name of ours") << RemoteCleanup{"/up/a.bin", false, "/up/a.bin"} << true << true << QString() << false;
    QTest::newRow("beside another file")
            << RemoteCleanup{"/up/a.bin", false, "/up/.b.bin.filehub-part"} << true << true << QString() << false;
    // The partial lies beside /up/photos, not below it, so it does not belong to that folder
    // although the names begin alike.
    QTest::newRow("outside the folder")
            << RemoteCleanup{"/up/photos", true, "/up/.photos2.filehub-part"} << true << true << QString() << false;
}

void tst_RemoteCleanups::addedDelete()
{
    QFETCH(RemoteCleanup, cleanup);
    QFETCH(bool, connected);
    QFETCH(bool, canDelete);
    QFETCH(QString, note);
    QFETCH(bool, listed);

    // Declared before cleanups, which is given its address, so it is destroyed after it.
    StandInRemote remote;
    remote.connected = connected;
    remote.canDelete = canDelete;
    RemoteCleanups cleanups;
    cleanups.setRemote(&remote);
    QCOMPARE(cleanups.add(cleanup, 7), note);
    QCOMPARE(cleanups.list().size(), listed ? 1 : 0);
    QCOMPARE(cleanups.pendingFor(7), listed);
    // Without a listed clean-up and a connection there is no running delete whose end could be
    // reported.
    if (!listed || !connected)
        return;
    QCOMPARE(remote.deletes, QStringList{cleanup.partial});
    // Made after add(), so the single note counted below comes from ended() alone.
    QSignalSpy notes(&cleanups, &RemoteCleanups::rowNote);
    QVERIFY(cleanups.ended(remote.lastId(), true, QString()));
    QCOMPARE(notes.size(), 1);
    QCOMPARE(notes.at(0).at(1).toString(), QString());   // done: the row says nothing more
    QVERIFY(cleanups.list().isEmpty());
    // The id was used up by the first report, so a second one for it finds nothing.
    QVERIFY(!cleanups.ended(remote.lastId(), true, QString()));
}

void tst_RemoteCleanups::waitsForTheConnection()
{
    StandInRemote remote;
    RemoteCleanups cleanups;
    cleanups.setRemote(&remote);
    QSignalSpy notes(&cleanups, &RemoteCleanups::rowNote);
    QVERIFY(cleanups.restore(kFile, 3));
    // Restored entries pass a name check as well: a path that is no temporary file of its target
    // is turned down and not listed.
    QVERIFY(!cleanups.restore({kFile.target, false, QStringLiteral("/etc/passwd")}, 4));
    QCOMPARE(cleanups.list().size(), 1);
    cleanups.startAll();
    QVERIFY(remote.deletes.isEmpty());

    remote.connected = true;
    cleanups.startAll();
    QCOMPARE(remote.deletes, QStringList{kFile.partial});
    QCOMPARE(notes.last().at(1).toString(), QString(RemoteCleanups::kRunning));
    // The server refuses while the connection is up, so this failure is final: the row gets the
    // reason and the entry leaves the list.
    QVERIFY(cleanups.ended(remote.lastId(), false, QStringLiteral("550 Permission denied.")));
    QCOMPARE(notes.last().at(0).toInt(), 3);
    QCOMPARE(notes.last().at(1).toString(), failedWith("550 Permission denied."));
    QVERIFY(cleanups.list().isEmpty());
    QVERIFY(!cleanups.pendingFor(3));
}

void tst_RemoteCleanups::lostConnectionTriesAgain()
{
    StandInRemote remote;
    remote.connected = true;
    RemoteCleanups cleanups;
    cleanups.setRemote(&remote);
    QSignalSpy notes(&cleanups, &RemoteCleanups::rowNote);
    cleanups.add(kFile, 5);
    const quint64 first = remote.lastId();
    // The connection must be down before ended() is called: the failure then puts the clean-up
    // back to waiting, where waitsForTheConnection() has one end for good with the connection up.
    remote.connected = false;
    QVERIFY(cleanups.ended(first, false, QStringLiteral("connection lost")));
    QCOMPARE(notes.last().at(1).toString(), QString(RemoteCleanups::kWaits));
    QCOMPARE(cleanups.list().size(), 1);   // kept for the next connection (and the journal)

    remote.connected = true;
    cleanups.startAll();
    QCOMPARE(remote.deletes.size(), 2);
    // The first delete had id 1 and the repeated one has id 2. A late success for 1 must not
    // settle the entry, or the file could stay on the server with nothing left to remove it.
    QVERIFY(!cleanups.ended(first, true, QString()));   // the old delete is not this one
    QVERIFY(cleanups.ended(remote.lastId(), true, QString()));
    QVERIFY(cleanups.list().isEmpty());
}

// A restored upload cancelled while a plug-in that cannot delete is connected: the row
// ends saying so, nothing stays listed, and it can be tried again.
void tst_RemoteCleanups::cancelledUploadOnAPluginThatCannotDelete()
{
    StandInRemote remote;
    remote.canDelete = false;
    TransferQueue queue;
    queue.setRemote(&remote);

    TransferRow saved;
    saved.kind = TransferRow::Kind::Upload;
    saved.state = TransferRow::State::Sending;
    saved.source = QStringLiteral("/media/usb0/a.bin");
    saved.target = kFile.target;
    saved.name = QStringLiteral("/a.bin");
    saved.partial = kFile.partial;
    TransferRequest request;
    request.kind = TransferRow::Kind::Upload;
    request.source = saved.source;
    request.targetDir = QStringLiteral("/up");
    request.name = saved.name;
    request.resumeFrom = 5;
    request.restored = true;
    // Restored while the remote is not connected, so the saved Sending state comes back as
    // Waiting.
    const int id = queue.restoreRow(saved, request, std::nullopt);
    QCOMPARE(queue.row(id)->state, TransferRow::State::Waiting);

    remote.connected = true;   // not told yet: the row has not started
    queue.cancelOrRemove(id);
    // The queue did ask the plug-in; the 0 it got back is what turns into the reason in the row.
    QCOMPARE(remote.deletes, QStringList{kFile.partial});
    QCOMPARE(queue.row(id)->state, TransferRow::State::Cancelled);
    QCOMPARE(queue.row(id)->reason, failedWith(QString::fromUtf8(RemoteCleanups::kCannotDelete)));
    QVERIFY(queue.remoteCleanups().isEmpty());
    QVERIFY(queue.canRetry(*queue.row(id)));
}

QTEST_GUILESS_MAIN(tst_RemoteCleanups)
#include "tst_remotecleanups.moc"
