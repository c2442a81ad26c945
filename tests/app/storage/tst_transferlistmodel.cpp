// The list model over a real transfer queue: rows the queue adds, changes and removes
// arrive as the model's own signals at the right rows; the changes of one tick go out
// as one dataChanged; a row's index survives rows removed above it.
#include "transferlist.h"
#include "transferlistmodel.h"
#include "transferqueue.h"
#include "transfertexts.h"

#include <QAbstractItemModelTester>
#include <QApplication>
#include <QElapsedTimer>
#include <QSignalSpy>
#include <QTest>

namespace {

using S = TransferRow::State;
using TransferTexts::stateWord;
using K = TransferRow::Kind;

// Puts a row of an earlier run back: an ended one stays as it ended; a waiting download
// waits for the FTP server, which the test never connects.
int restore(TransferQueue &queue, const QString &name, S state, K kind = K::Download)
{
    TransferRow row;
    row.kind = kind;
    row.state = state;
    row.senderSide = kind == K::Upload ? QStringLiteral("usb") : QStringLiteral("ftp");
    row.receiverSide = kind == K::Upload ? QStringLiteral("ftp") : QStringLiteral("usb");
    row.name = u'/' + name;
    row.source = QStringLiteral("/pub/") + name;
    row.target = QStringLiteral("/media/usb0/inbox/") + name;
    row.fromText = QStringLiteral("ftp /pub");
    row.toText = QStringLiteral("usb SanDisk Cruzer/inbox");
    row.bytesTotal = 1000;
    row.reason = state == S::Failed ? QStringLiteral("connection lost") : QString();
    TransferRequest request;
    request.kind = kind;
    request.source = row.source;
    request.targetDir = QStringLiteral("/media/usb0/inbox");
    request.name = row.name;
    request.receivingRoot = QStringLiteral("/media/usb0");
    return queue.restoreRow(row, request, std::nullopt);
}

QVariant roleOf(const QAbstractItemModel &model, int row, int role)
{
    return model.index(row, 0).data(role);
}

QList<int> idsOf(const QAbstractItemModel &model)
{
    QList<int> ids;
    for (int row = 0; row < model.rowCount(); ++row)
        ids << roleOf(model, row, TransferListModel::IdRole).toInt();
    return ids;
}

// Every dataChanged the model sent names rows it has.
bool rangesValid(const QSignalSpy &changed, const QAbstractItemModel &model)
{
    for (const QList<QVariant> &signal : changed) {
        const auto top = signal.at(0).value<QModelIndex>();
        const auto bottom = signal.at(1).value<QModelIndex>();
        if (!top.isValid() || !bottom.isValid() || top.row() > bottom.row() || bottom.row() >= model.rowCount())
            return false;
    }
    return true;
}

} // namespace

class tst_TransferListModel : public QObject
{
    Q_OBJECT
private slots:
    void rowsFollowTheQueue();
    void changesOfATickGoOutOnce();
    void rowGoneBeforeTheTick();
    void indexSurvivesRowsRemovedAbove();
};

void tst_TransferListModel::rowsFollowTheQueue()
{
    TransferQueue queue;
    const int early = restore(queue, QStringLiteral("early.txt"), S::Finished);
    TransferListModel model(&queue);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QCOMPARE(idsOf(model), QList<int>{early});   // rows from before the model are shown

    QSignalSpy inserted(&model, &QAbstractItemModel::rowsInserted);
    QSignalSpy removed(&model, &QAbstractItemModel::rowsRemoved);
    const int finished = restore(queue, QStringLiteral("movie.mkv"), S::Finished);
    const int failed = restore(queue, QStringLiteral("photos"), S::Failed, K::Upload);
    const int waiting = restore(queue, QStringLiteral("notes.txt"), S::Waiting);
    QCOMPARE(inserted.size(), 3);
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(inserted.at(i).at(1).toInt(), i + 1);
        QCOMPARE(inserted.at(i).at(2).toInt(), i + 1);
    }
    QCOMPARE(idsOf(model), (QList<int>{early, finished, failed, waiting}));

    // Each row shows its queue row's fields, whatever its kind.
    struct Expected
    {
        int id;
        QString sender, receiver, file, state, progress;
    };
    const QList<Expected> expected{
        {finished, "ftp", "usb", "/movie.mkv", stateWord(S::Finished), stateWord(S::Finished)},
        {failed, "usb", "ftp", "/photos", stateWord(S::Failed), "connection lost"},
        {waiting, "ftp", "usb", "/notes.txt", stateWord(S::Waiting), ""},
    };
    for (const Expected &row : expected) {
        const QModelIndex index = model.indexOf(row.id);
        QVERIFY(index.isValid());
        QCOMPARE(index.data(TransferListModel::SenderRole).toString(), row.sender);
        QCOMPARE(index.data(TransferListModel::ReceiverRole).toString(), row.receiver);
        QCOMPARE(index.data(TransferListModel::FileRole).toString(), row.file);
        QCOMPARE(index.data(TransferListModel::NameRole).toString(), row.file.mid(1));
        QCOMPARE(index.data(TransferListModel::StateRole).toString(), row.state);
        QCOMPARE(index.data(TransferListModel::ProgressRole).toString(), row.progress);
        QCOMPARE(index.data(TransferListModel::BarRole).toBool(), false);
        QCOMPARE(index.data(TransferListModel::ToRole).toString(), QStringLiteral("usb SanDisk Cruzer/inbox"));
    }
    // The waiting download says what it waits for, read from the queue when asked.
    QCOMPARE(model.indexOf(waiting).data(TransferListModel::StateLineRole).toString(),
             stateWord(S::Waiting) + QStringLiteral(": ") + QString::fromUtf8(TransferQueue::kWaitsForConnection));

    queue.cancelOrRemove(failed);   // an ended row leaves the list
    QCOMPARE(removed.size(), 1);
    QCOMPARE(removed.at(0).at(1).toInt(), 2);
    QCOMPARE(removed.at(0).at(2).toInt(), 2);
    QCOMPARE(idsOf(model), (QList<int>{early, finished, waiting}));
    QVERIFY(!model.indexOf(failed).isValid());
    QCOMPARE(model.indexOf(waiting).row(), 2);

    // Cancelling an active row changes it in place; removing it then takes it away.
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    queue.cancelOrRemove(waiting);
    QCOMPARE(model.rowCount(), 3);
    QCOMPARE(roleOf(model, 2, TransferListModel::StateRole).toString(), stateWord(S::Cancelled));
    QVERIFY(changed.wait());
    QCOMPARE(changed.last().at(0).value<QModelIndex>().row(), 2);
    QCOMPARE(changed.last().at(1).value<QModelIndex>().row(), 2);
    queue.clearEnded();
    QCOMPARE(model.rowCount(), 0);
    QCOMPARE(removed.size(), 4);
}

// The pause turns every active row's words at once: many rowChanged, one dataChanged.
// A second burst right after waits for the next tick; its own dataChanged, the next
// thing the model sends, shows that the first burst went out once.
void tst_TransferListModel::changesOfATickGoOutOnce()
{
    TransferQueue queue;
    TransferListModel model(&queue);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    QList<int> active;
    for (int i = 0; i < 4; ++i)
        active << restore(queue, QStringLiteral("file%1.bin").arg(i), S::Waiting);
    restore(queue, QStringLiteral("done.bin"), S::Finished);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    QTRY_VERIFY(!changed.isEmpty());   // the restored rows' own changes, all of them
    changed.clear();

    QSignalSpy rowChanges(&queue, &TransferQueue::rowChanged);
    QElapsedTimer sinceFirst;
    connect(&model, &QAbstractItemModel::dataChanged, this, [&] {
        if (!sinceFirst.isValid())
            sinceFirst.start();
    });
    queue.setPaused(true);
    QVERIFY(rowChanges.size() >= active.size());
    QCOMPARE(changed.size(), 0);   // told once the event loop is back, not per row
    QVERIFY(changed.wait());
    const auto top = changed.at(0).at(0).value<QModelIndex>();
    const auto bottom = changed.at(0).at(1).value<QModelIndex>();
    QVERIFY(top.row() <= model.indexOf(active.first()).row());
    QVERIFY(bottom.row() >= model.indexOf(active.last()).row());
    for (int id : std::as_const(active))
        QCOMPARE(model.indexOf(id).data(TransferListModel::StateRole).toString(), stateWord(S::Waiting, true));

    queue.setPaused(false);
    QCOMPARE(roleOf(model, 0, TransferListModel::StateRole).toString(), stateWord(S::Waiting));
    QVERIFY(changed.wait());
    QCOMPARE(changed.size(), 2);   // each burst once
    QVERIFY2(sinceFirst.elapsed() >= TransferListModel::kTickMs - 2, qPrintable(QString::number(sinceFirst.elapsed())));
    QVERIFY(rangesValid(changed, model));
}

// Rows changed and removed within one tick are not named by the tick's dataChanged:
// it names the row that is left and changed.
void tst_TransferListModel::rowGoneBeforeTheTick()
{
    TransferQueue queue;
    TransferListModel model(&queue);
    QAbstractItemModelTester tester(&model, QAbstractItemModelTester::FailureReportingMode::QtTest);
    const int first = restore(queue, QStringLiteral("a.bin"), S::Waiting);
    const int second = restore(queue, QStringLiteral("b.bin"), S::Waiting);
    const int kept = restore(queue, QStringLiteral("kept.bin"), S::Failed);
    QSignalSpy changed(&model, &QAbstractItemModel::dataChanged);
    queue.cancelOrRemove(second);   // changed ...
    queue.cancelOrRemove(second);   // ... and gone
    queue.cancelOrRemove(first);
    queue.cancelOrRemove(first);
    queue.retry(kept);
    QCOMPARE(idsOf(model), QList<int>{kept});
    QVERIFY(changed.wait());
    QVERIFY(rangesValid(changed, model));
    QCOMPARE(changed.last().at(0).value<QModelIndex>(), model.indexOf(kept));
    QCOMPARE(changed.last().at(1).value<QModelIndex>(), model.indexOf(kept));
}

// The index of a row (a touched one, the view's selection) follows it when rows above
// it go, and is no index once the row itself goes.
void tst_TransferListModel::indexSurvivesRowsRemovedAbove()
{
    TransferQueue queue;
    TransferListModel model(&queue);
    TransferList view;
    view.setModel(&model);
    const int above1 = restore(queue, QStringLiteral("a.txt"), S::Finished);
    const int above2 = restore(queue, QStringLiteral("b.txt"), S::Skipped);
    const int touched = restore(queue, QStringLiteral("c.txt"), S::Failed);
    const int below = restore(queue, QStringLiteral("d.txt"), S::Cancelled);
    const QPersistentModelIndex chosen(model.indexOf(touched));
    view.setCurrentIndex(chosen);
    QCOMPARE(chosen.row(), 2);

    queue.cancelOrRemove(above2);
    queue.cancelOrRemove(above1);
    QVERIFY(chosen.isValid());
    QCOMPARE(chosen.row(), 0);
    QCOMPARE(chosen.data(TransferListModel::IdRole).toInt(), touched);
    QCOMPARE(view.selectionModel()->selectedIndexes(), QModelIndexList{QModelIndex(chosen)});

    queue.cancelOrRemove(touched);
    QVERIFY(!chosen.isValid());
    QCOMPARE(idsOf(model), QList<int>{below});
    // The list highlights the row that came after it, as one list always shows one chosen row.
    QCOMPARE(view.selectionModel()->selectedIndexes(), QModelIndexList{model.indexOf(below)});
}

QTEST_MAIN(tst_TransferListModel)
#include "tst_transferlistmodel.moc"
