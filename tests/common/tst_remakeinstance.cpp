/*
 * Checks the size rules of NewPushButton and ReSizeListWidget, first through sizeHint() and then
 * in a real column layout. The layout tests show the page and wait for it before they measure,
 * because the layout hands out its sizes when the window appears.
 */
#include "remakeinstance.h"

#include <QLabel>
#include <QTest>
#include <QVBoxLayout>

class tst_RemakeInstance : public QObject
{
    Q_OBJECT
private slots:
    void pushButtonAsksFor100By100_data();
    void pushButtonAsksFor100By100();
    void pushButtonIs100TallInAColumn();
    void listClaimsNoHeightOfItsOwn();
    void classNames();
};

void tst_RemakeInstance::pushButtonAsksFor100By100_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("withIcon");
    QTest::newRow("short text") << QStringLiteral("USB Setting") << false;
    QTest::newRow("empty") << QString() << false;
    QTest::newRow("long text")
        << QStringLiteral("Wireless-LAN Setting and a great deal more text than fits") << false;
    QTest::newRow("Korean text with icon") << QStringLiteral("연결되어 있는 USB 장치제거") << true;
}

void tst_RemakeInstance::pushButtonAsksFor100By100()
{
    QFETCH(QString, text);
    QFETCH(bool, withIcon);
    NewPushButton button(text);
    if (withIcon) {
        // The icon is given its full 64 by 64 size, so that icon and text together would ask for
        // more width than the fixed hint allows.
        QPixmap pixmap(64, 64);
        pixmap.fill(Qt::red);
        button.setIcon(QIcon(pixmap));
        button.setIconSize(QSize(64, 64));
    }
    QCOMPARE(button.sizeHint(), QSize(100, 100));
}

void tst_RemakeInstance::pushButtonIs100TallInAColumn()
{
    QWidget page;
    auto *column = new QVBoxLayout(&page);
    column->addWidget(new QLabel(QStringLiteral("title")));
    auto *button = new NewPushButton(QStringLiteral("a very long text that would need a wide button"));
    column->addWidget(button);
    // The stretch takes the spare height of the 400-pixel page, so the button is not made taller
    // just to fill it.
    column->addStretch();
    page.resize(320, 400);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    QCOMPARE(button->height(), 100);
}

void tst_RemakeInstance::listClaimsNoHeightOfItsOwn()
{
    ReSizeListWidget list;
    // The hint is read before and after 50 rows are added: the number of rows must not change it.
    QCOMPARE(list.sizeHint(), QSize(100, 1));
    for (int i = 0; i < 50; ++i)
        list.addItem(QStringLiteral("row %1").arg(i));
    QCOMPARE(list.sizeHint(), QSize(100, 1));

    // In a column with widgets of fixed height it takes only what they leave over.
    QWidget page;
    auto *column = new QVBoxLayout(&page);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto *above = new QWidget;
    above->setFixedHeight(100);
    auto *rows = new ReSizeListWidget;
    rows->addItem(QStringLiteral("192.168.0.10"));
    auto *below = new QWidget;
    below->setFixedHeight(200);
    column->addWidget(above);
    column->addWidget(rows);
    column->addWidget(below);
    page.resize(320, 400);
    page.show();
    QVERIFY(QTest::qWaitForWindowExposed(&page));
    // The page is 400 high, less 100 above and 200 below, which leaves 100 for the list.
    QCOMPARE(rows->height(), 100);
    // The lower widget starts at 200 and is 200 high; bottom() is the last row inside it, 200 +
    // 200 - 1 = 399.
    QCOMPARE(below->geometry().bottom(), 399);
}

void tst_RemakeInstance::classNames()
{
    NewPushButton button(QStringLiteral("x"));
    ReSizeListWidget list;
    // className() gives the name of a base class when a class lacks its own Q_OBJECT, so this also
    // checks the macro.
    QCOMPARE(button.metaObject()->className(), "NewPushButton");
    QCOMPARE(list.metaObject()->className(), "ReSizeListWidget");
}

QTEST_MAIN(tst_RemakeInstance)
#include "tst_remakeinstance.moc"
