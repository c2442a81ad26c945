// The notice line: what it shows, how repeats fold, that it stays until touched and
// lies across the top of its area without taking the rest of it.
#include "noticeline.h"

#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

class tst_NoticeLine : public QObject
{
    Q_OBJECT
private slots:
    void foldsRepeatsUntilRead();
    void liesAcrossTheTopOfItsArea();
};

void tst_NoticeLine::foldsRepeatsUntilRead()
{
    QWidget area;
    area.resize(320, 480);
    auto *notice = new NoticeLine(&area);
    notice->floatOver(&area);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    QVERIFY(!notice->isVisible());

    notice->post(QStringLiteral("연결이 끊어졌습니다"), QStringLiteral("Connection closed by the server."));
    QVERIFY(notice->isVisible());
    QCOMPARE(notice->text(), QStringLiteral("연결이 끊어졌습니다\nConnection closed by the server."));
    notice->post(QStringLiteral("연결이 끊어졌습니다"), QStringLiteral("Connection closed by the server."));
    QCOMPARE(notice->text(), QStringLiteral("연결이 끊어졌습니다 (2)\nConnection closed by the server."));
    QCOMPARE(notice->count(), 2);

    // Another event replaces the line; the same one later counts afresh.
    notice->post(QStringLiteral("목록을 읽지 못했습니다"), QStringLiteral("550 No such file or directory."));
    QCOMPARE(notice->text(), QStringLiteral("목록을 읽지 못했습니다\n550 No such file or directory."));

    // A touch reads it: it goes, and the next event starts at one.
    QSignalSpy dismissed(notice, &NoticeLine::dismissed);
    QTest::mouseClick(notice, Qt::LeftButton);
    QVERIFY(!notice->isVisible());
    QCOMPARE(dismissed.count(), 1);
    notice->post(QStringLiteral("연결이 끊어졌습니다"));
    QCOMPARE(notice->text(), QStringLiteral("연결이 끊어졌습니다"));
    QCOMPARE(NoticeLine::folded(QStringLiteral("x"), 3), QStringLiteral("x (3)"));
}

void tst_NoticeLine::liesAcrossTheTopOfItsArea()
{
    QWidget area;
    area.resize(320, 480);
    auto *layout = new QVBoxLayout(&area);
    auto *below = new QPushButton(QStringLiteral("Main"));
    below->setMinimumHeight(48);
    layout->addStretch();
    layout->addWidget(below);
    auto *notice = new NoticeLine;
    notice->floatOver(&area);
    QCOMPARE(notice->parentWidget(), &area);
    area.show();
    QVERIFY(QTest::qWaitForWindowExposed(&area));
    notice->post(QStringLiteral("FTP 서버가 시작되지 않았습니다"),
                 QStringLiteral("포트 21을(를) 이미 다른 프로그램이 쓰고 있습니다.\nError: bind failed."));
    QCOMPARE(notice->geometry().topLeft(), QPoint(0, 0));
    QCOMPARE(notice->width(), 320);
    QVERIFY(notice->height() >= NoticeLine::kMinimumHeight && notice->height() < 480);
    // Follows its area's width.
    area.resize(300, 480);
    QTRY_COMPARE(notice->width(), 300);
    // The button below it still takes a tap.
    QSignalSpy clicked(below, &QPushButton::clicked);
    QTest::mouseClick(below, Qt::LeftButton);
    QCOMPARE(clicked.count(), 1);
    QVERIFY(notice->isVisible());
}

QTEST_MAIN(tst_NoticeLine)
#include "tst_noticeline.moc"
