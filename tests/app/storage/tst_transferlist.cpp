#include "transferlist.h"

#include <QApplication>
#include <QHeaderView>
#include <QProxyStyle>
#include <QStyleOptionProgressBar>
#include <QTest>

namespace {

// Records the progress bars the delegate asks the style to draw.
class RecordingStyle : public QProxyStyle
{
public:
    struct Bar
    {
        int progress;
        QString text;
        int top;
        bool horizontal;
    };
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
    mutable QList<Bar> bars;
};

QStringList row(const TransferList &list, int index)
{
    QStringList out;
    for (int c = 0; c < 5; ++c)
        out << list.topLevelItem(index)->text(c);
    return out;
}

} // namespace

class tst_TransferList : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void rowsFollowTheirTransfers();
    void reportsReachTheirRowAfterRemovals();
    void sameNamesAreToldApart();
    void failedRow();
    void bar_data();
    void bar();

private:
    RecordingStyle *m_style = nullptr;
};

void tst_TransferList::initTestCase()
{
    m_style = new RecordingStyle;
    QApplication::setStyle(m_style);   // the application owns it
}

void tst_TransferList::rowsFollowTheirTransfers()
{
    TransferList list;
    list.GetProgressFileInfo(0, "usb", "usb", "/one.txt", TransferList::Sending);
    list.GetProgressFileInfo(1, "usb", "usb", "/two.txt", TransferList::Waiting);
    QCOMPARE(row(list, 0), (QStringList{"usb", "usb", "/one.txt", "Sending", "0"}));
    QCOMPARE(row(list, 1), (QStringList{"usb", "usb", "/two.txt", "Waiting", ""}));
    QCOMPARE(list.RowIndex(), 1);
    QCOMPARE(list.sumFunction(), -1);   // no report yet

    list.SendPercent(51, 0);
    QCOMPARE(list.sumFunction(), 0);
    QCOMPARE(list.getProgressInfo(), 51);
    list.GetFinished("/one.txt", 0);
    QCOMPARE(row(list, 0), (QStringList{"usb", "usb", "/one.txt", "Finished", "Finished"}));
    QCOMPARE(list.sumFunction(), 0);    // the finished row keeps the bar for now
    list.SendPercent(100, 1);
    QCOMPARE(row(list, 1).mid(3), (QStringList{"Sending", "Finished"}));
    QCOMPARE(list.sumFunction(), 1);
    list.GetFinished("/two.txt", 1);
    QCOMPARE(row(list, 1)[3], QStringLiteral("Finished"));
}

void tst_TransferList::reportsReachTheirRowAfterRemovals()
{
    TransferList list;
    for (int id = 0; id < 3; ++id)
        list.GetProgressFileInfo(id, "usb", "usb", QStringLiteral("/f%1").arg(id),
                                 id == 0 ? TransferList::Sending : TransferList::Waiting);
    QCOMPARE(list.takeRow(0), 0);
    QCOMPARE(list.takeRow(5), -1);      // beyond the last row: nothing
    list.SendPercent(40, 2);
    QCOMPARE(list.sumFunction(), 1);    // transfer 2 now sits in row 1
    QCOMPARE(row(list, 1)[3], QStringLiteral("Sending"));
    QCOMPARE(row(list, 0)[3], QStringLiteral("Waiting"));
    list.SendPercent(10, 0);            // its row is gone: ignored
    QCOMPARE(list.getProgressInfo(), 40);
    QCOMPARE(list.transferId(0), 1);
    QCOMPARE(list.rowOfTransfer(2), 1);
}

void tst_TransferList::sameNamesAreToldApart()
{
    TransferList list;
    list.GetProgressFileInfo(0, "usb", "usb", "/a.txt", TransferList::Sending);
    list.GetProgressFileInfo(1, "usb", "usb", "/a.txt", TransferList::Waiting);
    list.GetFinished("/a.txt", 1);
    QCOMPARE(row(list, 0)[3], QStringLiteral("Sending"));
    QCOMPARE(row(list, 1)[3], QStringLiteral("Finished"));
}

void tst_TransferList::failedRow()
{
    TransferList list;
    list.GetProgressFileInfo(0, "usb", "usb", "/a.txt", TransferList::Sending);
    list.SendPercent(30, 0);
    list.markFailed("no space left", 0);
    QCOMPARE(row(list, 0).mid(3), (QStringList{"Failed", "no space left"}));
    QCOMPARE(list.sumFunction(), -1);   // the reason shows, not a stopped bar
}

void tst_TransferList::bar_data()
{
    QTest::addColumn<int>("percent");
    QTest::addColumn<QString>("text");
    QTest::newRow("start") << 0 << "0%";
    QTest::newRow("half") << 51 << "51%";
    QTest::newRow("end") << 100 << "100%";
    QTest::newRow("negative is drawn as 0") << -5 << "0%";
}

void tst_TransferList::bar()
{
    QFETCH(int, percent);
    QFETCH(QString, text);
    TransferList list;
    list.resize(400, 200);
    list.GetProgressFileInfo(0, "usb", "usb", "/a", TransferList::Sending);
    list.GetProgressFileInfo(1, "usb", "usb", "/b", TransferList::Waiting);
    list.SendPercent(percent, 1);
    m_style->bars.clear();
    list.grab();
    QCOMPARE(m_style->bars.size(), 1);   // one bar, in the active row only
    QCOMPARE(m_style->bars[0].progress, qMax(0, percent));
    QCOMPARE(m_style->bars[0].text, text);
    QCOMPARE(m_style->bars[0].top, list.visualItemRect(list.topLevelItem(1)).top());
    QVERIFY(m_style->bars[0].horizontal);
}

QTEST_MAIN(tst_TransferList)
#include "tst_transferlist.moc"
