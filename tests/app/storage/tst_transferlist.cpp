// The transfer list as it draws rows of the queue: the words of each state, the
// lines that fit the width, the bar of a running row only. The rows are given as the
// list model's roles of each row, without a queue.
#include "transferlist.h"
#include "transferlistmodel.h"
#include "transferqueue.h"
#include "transfertexts.h"

#include <QApplication>
#include <QProxyStyle>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyleOptionProgressBar>
#include <QTest>

namespace {

// Records the progress bars the delegate asks the style to draw.
class RecordingStyle : public QProxyStyle
{
public:
    // Plain copies of what the option held, so a test can read them after the paint has ended,
    // when the option itself may be gone.
    struct Bar
    {
        int progress;
        QString text;
        int top;
        bool horizontal;
    };
    // Notes the request, then passes it on unchanged, so the list still paints as it would without
    // the recorder. Only CE_ProgressBar is noted: the base style splits it into groove, contents
    // and label, and counting those too would record one bar several times.
    void drawControl(ControlElement element, const QStyleOption *option, QPainter *painter,
                     const QWidget *widget) const override
    {
        if (element == CE_ProgressBar) {
            const auto *bar = qstyleoption_cast<const QStyleOptionProgressBar *>(option);
            bars.append({bar->progress, bar->text, bar->rect.top(),
                         bar->state.testFlag(State_Horizontal)});
        }
        QProxyStyle::drawControl(element, option, painter, widget);
    }
    // Mutable because drawControl() is const. The list only grows, so a test clears it just before
    // the paint it wants to count.
    mutable QList<Bar> bars;
};

// The name must begin with "/", since it is appended straight to a folder path: "/b.txt" becomes
// "/media/usb1/b.txt". No bytes done and no speed are set here; a test that needs them fills them
// in.
TransferRow makeRow(int id, const QString &name, TransferRow::State state)
{
    TransferRow row;
    row.id = id;
    row.senderSide = QStringLiteral("usb");
    row.receiverSide = QStringLiteral("usb");
    row.name = name;
    row.source = QStringLiteral("/media/usb1") + name;
    row.target = QStringLiteral("/media/usb0/backup") + name;
    row.fromText = QStringLiteral("usb Kingston DataTraveler");
    row.toText = QStringLiteral("usb SanDisk Cruzer/backup");
    row.state = state;
    row.bytesTotal = 10 << 20;
    row.filesTotal = 1;
    return row;
}

// The list over rows of one's own, each with every role the list model gives it.
struct ShownRows
{
    // Declared before the list so that it is destroyed after it: setModel() takes no ownership,
    // and the view must not outlive the model it shows.
    QStandardItemModel rows{0, 1};
    TransferList list;

    ShownRows() { list.setModel(&rows); }
    // Adds the row, or updates it when it is there.
    void show(const TransferRow &row, bool paused)
    {
        QModelIndex index = find(row.id);
        if (!index.isValid()) {
            // The blank row is added only after find() has failed. The id arrives with the other
            // roles in setItemData() below, which is how a later show() of the same id finds this
            // row and updates it in place.
            rows.insertRow(rows.rowCount());
            index = rows.index(rows.rowCount() - 1, 0);
        }
        rows.setItemData(index, TransferListModel::rowData(row, paused));
    }
    // Looks by transfer id, not by position. An invalid index means the id is not there, which
    // show() takes as the sign to add a row.
    QModelIndex find(int id) const
    {
        for (int r = 0; r < rows.rowCount(); ++r) {
            if (rows.index(r, 0).data(TransferListModel::IdRole).toInt() == id)
                return rows.index(r, 0);
        }
        return {};
    }
    // Takes the position in the model, not the id; the two agree in these tests only where ids are
    // handed out from 0 in order of showing. The rectangle is in viewport coordinates.
    QRect rectOf(int row) const { return list.visualRect(rows.index(row, 0)); }
};

// A row's sender, receiver, file, state and progress, as the list model gives them.
QStringList roleTexts(const TransferRow &row, bool paused)
{
    // Asks the model's static function directly, with no model or view between. Callers compare
    // the whole list, so the order of roles below is part of the result; a role without a value
    // becomes an empty string.
    QStringList out;
    for (int role : {TransferListModel::SenderRole, TransferListModel::ReceiverRole, TransferListModel::FileRole,
                     TransferListModel::StateRole, TransferListModel::ProgressRole})
        out << TransferListModel::roleData(row, paused, role).toString();
    return out;
}

} // namespace

class tst_TransferList : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void stateWords_data();
    void stateWords();
    void rowsFitTheWidth();
    void speedAndTimeLeft();
    void folderRowCountsFiles();
    void barOnlyInRunningRows();
    void anyKindShowsByItsFields();

private:
    // Shared by the test functions and owned by the application, so it is never deleted here.
    RecordingStyle *m_style = nullptr;
};

void tst_TransferList::initTestCase()
{
    // Installed before any test builds a list, so the lists made later draw through it.
    m_style = new RecordingStyle;
    QApplication::setStyle(m_style);   // the application owns it
}

// For one state, "column" is the word of StateRole, "line" is the start of the second line the
// list draws, and "progress" is the text of ProgressRole. The first two can differ: a paused
// waiting row has the short word in one and adds its waiting state in the other.
void tst_TransferList::stateWords_data()
{
    using S = TransferRow::State;
    QTest::addColumn<int>("state");
    QTest::addColumn<bool>("paused");
    QTest::addColumn<QString>("reason");
    QTest::addColumn<QString>("column");
    QTest::addColumn<QString>("line");
    QTest::addColumn<QString>("progress");
    QTest::newRow("waiting") << int(S::Waiting) << false << "" << "대기 중" << "대기 중" << "";
    QTest::newRow("waiting, paused") << int(S::Waiting) << true << "" << "일시 정지" << "일시 정지 (대기 중)" << "";
    // The 25% comes from stateWords(), which sets a quarter of the bytes as done for every state.
    // States with an empty progress therefore show that the share is left out on purpose, not that
    // nothing was copied.
    QTest::newRow("sending") << int(S::Sending) << false << "" << "보내는 중" << "보내는 중" << "25%";
    QTest::newRow("sending, paused") << int(S::Sending) << true << "" << "일시 정지" << "일시 정지" << "25%";
    QTest::newRow("flush") << int(S::Writing) << false << "" << "USB에 쓰는 중"
                           << "USB에 쓰는 중" << "25%";
    // An ended row gives words instead of a share: the finished one its state, the failed one
    // below its reason.
    QTest::newRow("finished") << int(S::Finished) << false << "" << "완료" << "완료" << "완료";
    QTest::newRow("failed") << int(S::Failed) << false << "저장 공간이 부족합니다" << "실패"
                            << "실패: 저장 공간이 부족합니다" << "저장 공간이 부족합니다";
    QTest::newRow("skipped") << int(S::Skipped) << false << "" << "건너뜀" << "건너뜀" << "";
    QTest::newRow("cancelled") << int(S::Cancelled) << false << "" << "취소됨" << "취소됨" << "";
    QTest::newRow("conflict") << int(S::NeedsDecision) << false << "" << "선택 필요"
                              << "선택 필요: 같은 이름이 있음" << "";
}

void tst_TransferList::stateWords()
{
    QFETCH(int, state);
    QFETCH(bool, paused);
    QFETCH(QString, reason);
    QFETCH(QString, column);
    QFETCH(QString, line);
    QFETCH(QString, progress);
    TransferRow row = makeRow(0, QStringLiteral("/a.txt"), TransferRow::State(state));
    row.reason = reason;
    row.bytesDone = row.bytesTotal / 4;
    QCOMPARE(roleTexts(row, paused), (QStringList{"usb", "usb", "/a.txt", column, progress}));
    ShownRows shown;
    shown.show(row, paused);
    // Two spaces part the state from whatever follows on that line, so only the piece before them
    // is compared; a line without them is taken whole.
    QCOMPARE(shown.list.displayedLines(0).at(1).section(QStringLiteral("  "), 0, 0), line);
}

void tst_TransferList::rowsFitTheWidth()
{
    ShownRows shown;
    TransferList &list = shown.list;
    list.resize(286, 300);
    list.show();
    QVERIFY(QTest::qWaitForWindowExposed(&list));
    // Too long for 286 pixels, so the line must be elided. The leading slash is not drawn, which
    // is why the line is expected to start with "a very".
    const QString name = QStringLiteral("/a very long holiday video from the summer of 2024.mp4");
    shown.show(makeRow(0, name, TransferRow::State::Waiting), false);
    shown.show(makeRow(1, QStringLiteral("/b.txt"), TransferRow::State::Sending), false);
    const QStringList lines = list.displayedLines(0);
    QCOMPARE(lines.size(), 3);
    QVERIFY2(lines[0].endsWith(QStringLiteral("2024.mp4")), qPrintable(lines[0]));
    QVERIFY2(lines[0].startsWith(QStringLiteral("a very")), qPrintable(lines[0]));
    QVERIFY(lines[0].contains(QChar(0x2026)));   // elided in the middle
    // Measured on the viewport, since that is the area rows are painted in; the widget itself may
    // be wider by its frame or a scroll bar.
    const int width = list.viewport()->width();
    for (const QString &line : lines)
        QVERIFY2(list.fontMetrics().horizontalAdvance(line) <= width, qPrintable(line));
    // Both ends of the route must survive eliding: the kind of the sender and the folder of the
    // receiver.
    QVERIFY2(lines[2].contains(QStringLiteral(" → ")), qPrintable(lines[2]));
    QVERIFY2(lines[2].startsWith(QStringLiteral("usb ")) && lines[2].endsWith(QStringLiteral("/backup")),
             qPrintable(lines[2]));
    QVERIFY(!list.horizontalScrollBar()->isVisible());
    // A hidden bar could still have a range to scroll, so the range is checked as well.
    QCOMPARE(list.horizontalScrollBar()->maximum(), 0);
    for (int i = 0; i < 2; ++i) {
        QVERIFY(shown.rectOf(i).height() >= 48);
        QCOMPARE(shown.rectOf(i).width(), width);   // rows as wide as the list
    }
    QVERIFY(shown.rectOf(1).height() > shown.rectOf(0).height());   // the bar's line
}

// One row is changed step by step, so each check depends on the assignments above it.
void tst_TransferList::speedAndTimeLeft()
{
    TransferRow row = makeRow(0, QStringLiteral("/a.bin"), TransferRow::State::Sending);
    row.bytesTotal = 100 << 20;
    row.bytesDone = 40 << 20;
    QCOMPARE(TransferTexts::rate(row, false), QStringLiteral("속도 재는 중"));
    QCOMPARE(TransferTexts::sizeLine(row), QStringLiteral("40.0 MB / 100.0 MB"));
    row.speed = 2 << 20;
    // 60 MB are left at 2 MB/s, which makes 30 seconds.
    QCOMPARE(TransferTexts::rate(row, false), QStringLiteral("30초 남음"));
    QCOMPARE(TransferTexts::sizeLine(row), QStringLiteral("40.0 MB / 100.0 MB · 2.0 MB/s"));
    QCOMPARE(TransferTexts::rate(row, true), QString());   // paused: no time left
    row.bytesDone = 0;
    row.speed = 10000;
    // 104857600 bytes at 10000 a second take 10485 seconds, or 2 h 54 min 45 s; the seconds are
    // dropped, not rounded up to 55 minutes.
    QCOMPARE(TransferTexts::rate(row, false), QStringLiteral("2시간 54분 남음"));
    // A size not known: the speed goes beside the bar.
    row.bytesTotal = -1;
    QCOMPARE(TransferTexts::rate(row, false), QStringLiteral("9.8 KB/s"));
    QCOMPARE(TransferTexts::sizeLine(row), QStringLiteral("0 B"));
    row.bytesTotal = 100 << 20;
    // The read-back check: its own share, bytes, speed and time left.
    row.state = TransferRow::State::Verifying;
    // The copy's own bytes are complete from here on, so a 45% further down can only come from the
    // verify fields.
    row.bytesDone = row.bytesTotal;
    QCOMPARE(TransferTexts::rate(row, false), QStringLiteral("다시 읽는 중"));   // size not told
    QCOMPARE(TransferTexts::stateLine(row, false), QStringLiteral("확인 중"));
    row.verifyTotal = 100 << 20;
    row.verifyDone = 45 << 20;
    QCOMPARE(TransferTexts::stateLine(row, false), QStringLiteral("확인 중 45%"));
    QCOMPARE(TransferTexts::rate(row, false), QStringLiteral("속도 재는 중"));
    QCOMPARE(TransferTexts::sizeLine(row), QStringLiteral("45.0 MB / 100.0 MB"));
    row.verifySpeed = 5 << 20;
    // 55 MB are left to read back at 5 MB/s, which makes 11 seconds.
    QCOMPARE(TransferTexts::rate(row, false), QStringLiteral("11초 남음"));
    QCOMPARE(TransferTexts::sizeLine(row), QStringLiteral("45.0 MB / 100.0 MB · 5.0 MB/s"));
    QCOMPARE(TransferTexts::rate(row, true), QString());
}

// A folder adds its file count to the state, while the size line still counts bytes over the whole
// folder.
void tst_TransferList::folderRowCountsFiles()
{
    TransferRow row = makeRow(0, QStringLiteral("/photos"), TransferRow::State::Sending);
    row.folder = true;
    row.filesTotal = 10;
    row.filesDone = 3;
    row.bytesDone = 1 << 20;
    QCOMPARE(TransferTexts::stateLine(row, false), QStringLiteral("보내는 중 · 파일 3/10"));
    QCOMPARE(TransferTexts::sizeLine(row), QStringLiteral("1.0 MB / 10.0 MB"));   // speed not known yet
}

void tst_TransferList::barOnlyInRunningRows()
{
    ShownRows shown;
    TransferList &list = shown.list;
    list.resize(286, 300);
    TransferRow waiting = makeRow(0, QStringLiteral("/a"), TransferRow::State::Waiting);
    TransferRow running = makeRow(1, QStringLiteral("/b"), TransferRow::State::Sending);
    // One byte past the half, so the exact share is a little over 50%; rounding up would show 51.
    running.bytesDone = running.bytesTotal / 2 + 1;
    shown.show(waiting, false);
    shown.show(running, false);
    // Forgets anything painted so far. grab() then paints the list within the call, although it
    // was never shown, so the bars can be read right after it.
    m_style->bars.clear();
    list.grab();
    QCOMPARE(m_style->bars.size(), 1);
    QCOMPARE(m_style->bars[0].progress, 50);
    QCOMPARE(m_style->bars[0].text, QStringLiteral("50%"));
    QVERIFY(m_style->bars[0].top > shown.rectOf(1).top());
    QVERIFY(m_style->bars[0].horizontal);

    running.state = TransferRow::State::Finished;   // the bar goes with the end
    // Must be read before show() updates the row, since the row is laid out anew with the finished
    // state.
    const int tall = shown.rectOf(1).height();
    shown.show(running, false);
    m_style->bars.clear();
    list.grab();
    QCOMPARE(m_style->bars.size(), 0);
    QVERIFY(shown.rectOf(1).height() < tall);   // laid out again without the bar's lines
}

// A kind of transfer the list was never told of (a backup, a reception) shows by its
// row's fields like any other.
void tst_TransferList::anyKindShowsByItsFields()
{
    TransferRow row = makeRow(7, QStringLiteral("/photo.jpg"), TransferRow::State::Sending);
    row.kind = static_cast<TransferRow::Kind>(99);
    row.senderSide = QStringLiteral("bluetooth");
    row.fromText = QStringLiteral("bluetooth Phone");
    row.toText = QStringLiteral("usb Cruzer/received");
    row.bytesTotal = 2048;
    row.bytesDone = 1024;
    // The id is 7, but the row is the only one in the list built below, so it is read there at
    // position 0.
    QCOMPARE(roleTexts(row, false), (QStringList{"bluetooth", "usb", "/photo.jpg", TransferTexts::stateWord(TransferRow::State::Sending), "50%"}));
    ShownRows shown;
    shown.list.resize(286, 300);
    shown.show(row, false);
    const QStringList lines = shown.list.displayedLines(0);
    QCOMPARE(lines.size(), 6);   // with its bar, speed and bytes
    QCOMPARE(lines[0], QStringLiteral("photo.jpg"));
    QCOMPARE(lines[2], QStringLiteral("bluetooth Phone → usb Cruzer/received"));
    // The three lines of a running row come after the name, state and route that a waiting row has
    // too, and the bar's share is the first of them: 1024 of 2048 bytes.
    QCOMPARE(lines[3], QStringLiteral("50%"));
}

QTEST_MAIN(tst_TransferList)
#include "tst_transferlist.moc"
