// The FTP connection plug-in's pages, rows and navigation, loaded as the host loads it.
// Run twice by CTest: with the WLAN plug-in's page and row ahead of it and without.
#include "hostfixture.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QTextEdit>

class tst_FtpBridgePages : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void oneInstance();
    void indices();
    void pagesAndRows();
    void navigation_data();
    void navigation();
    void anonymousBoxGreysOutTheLogin();

private:
    HostFixture m_host;
    bool m_withWlan = false;
};

void tst_FtpBridgePages::initTestCase()
{
    m_withWlan = qEnvironmentVariableIntValue("FTPBRIDGE_WITH_WLAN") == 1;
    QVERIFY2(m_host.load(m_withWlan), qPrintable(m_host.loadError));
}

void tst_FtpBridgePages::oneInstance()
{
    QPluginLoader again(QStringLiteral(FTPBRIDGE_PLUGIN_PATH));
    QCOMPARE(again.instance(), m_host.pluginObject);
    QCOMPARE(m_host.pluginObject->metaObject()->className(), "FtpBridgePlugin");
    QVERIFY(m_host.pluginObject->qt_metacast("FTPSetInterface"));
    QVERIFY(m_host.pluginObject->qt_metacast("com.quillmark.Plugin.FileInterface/1.0"));
}

void tst_FtpBridgePages::indices()
{
    const int first = m_withWlan ? 7 : 6;
    QCOMPARE(m_host.firstPage, first);
    QCOMPARE(m_host.lastPage, first + 2);
    QCOMPARE(m_host.firstRow, m_withWlan ? 3 : 2);
    QCOMPARE(m_host.lastRow, m_host.firstRow + 2);
    QCOMPARE(m_host.pages->count(), first + 3);
    QCOMPARE(m_host.rows->count(), m_host.firstRow + 3);
    QCOMPARE(m_host.pages->widget(first), m_host.find("selectPage"));
    QCOMPARE(m_host.pages->widget(first + 1), m_host.find("clientPage"));
    QCOMPARE(m_host.pages->widget(first + 2), m_host.find("logPage"));
    QCOMPARE(m_host.rows->widget(m_host.firstRow), m_host.find("selectRow"));
    QCOMPARE(m_host.rows->widget(m_host.firstRow + 1), m_host.find("clientRow"));
    QCOMPARE(m_host.rows->widget(m_host.firstRow + 2), m_host.find("serverRow"));

    // The setting button sits on the network settings page.
    auto *setting = m_host.find<QPushButton>("wlanFtpButton");
    QVERIFY(setting);
    QCOMPARE(setting->text(), QStringLiteral("Wireless-LAN FTP"));
    QCOMPARE(setting->parentWidget(), m_host.pages->widget(2));
    QCOMPARE(setting->sizeHint(), QSize(100, 100));
}

void tst_FtpBridgePages::pagesAndRows()
{
    auto texts = [this](const QString &page) {
        QStringList out;
        for (auto *w : m_host.find(page)->findChildren<QWidget *>()) {
            if (auto *label = qobject_cast<QLabel *>(w))
                out << label->text();
            else if (auto *button = qobject_cast<QAbstractButton *>(w))
                out << button->text();
            else if (auto *group = qobject_cast<QGroupBox *>(w))
                out << group->title();
        }
        return out;
    };
    QCOMPARE(texts("selectPage"), (QStringList{"FTP", "FTP Client", "FTP Server"}));
    QCOMPARE(texts("clientPage"),
             (QStringList{"FTP Client", "FTP Address", "주소", "Entry", "User ID", "PassWord", "익명 연결"}));
    QCOMPARE(texts("logPage"), (QStringList{"FTP Log", "User IP"}));

    auto *address = m_host.find<QComboBox>("addressBox");
    QVERIFY(address->isEditable());
    QCOMPARE(address->count(), 1);
    QVERIFY(address->lineEdit()->inherits("MyLineEdit"));
    QVERIFY(m_host.find("userEdit")->inherits("MyLineEdit"));
    QCOMPARE(m_host.find<QLineEdit>("passwordEdit")->echoMode(), QLineEdit::Password);
    QVERIFY(m_host.find<QTextEdit>("logView")->isReadOnly());
    QVERIFY(m_host.find("userIpList")->inherits("ReSizeListWidget"));

    struct Row { const char *row; QStringList texts; };
    const Row rows[] = {{"selectRow", {"Main", "취소"}},
                        {"clientRow", {"Main", "연결", "취소"}},
                        {"serverRow", {"Main", "FTP 연결 끊기", "취소"}}};
    for (const Row &row : rows) {
        QStringList seen;
        for (auto *button : m_host.find(row.row)->findChildren<QPushButton *>()) {
            seen << button->text();
            const bool plain = button->objectName() == "ftpDisconnectButton";
            QCOMPARE(button->isFlat(), !plain);
            if (!plain)
                QCOMPARE(button->focusPolicy(), Qt::NoFocus);
        }
        QCOMPARE(seen, row.texts);
    }
}

void tst_FtpBridgePages::navigation_data()
{
    // Buttons pressed in turn, then the page and row expected. Page and row -1 and -2
    // stand for the plug-in's first page and row plus 0 / 1.
    QTest::addColumn<QStringList>("presses");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("row");
    constexpr int P = -100, P1 = -101;
    QTest::newRow("setting button opens the mode page") << QStringList{"wlanFtpButton"} << P << P;
    QTest::newRow("FTP Client opens the client page") << QStringList{"wlanFtpButton", "ftpClientButton"} << P1 << P1;
    QTest::newRow("Main of the mode row: home") << QStringList{"wlanFtpButton", "selectMainButton"} << 0 << 0;
    QTest::newRow("취소 of the mode row: network settings") << QStringList{"wlanFtpButton", "selectCancelButton"} << 2 << 0;
    QTest::newRow("Main of the client row: home")
        << QStringList{"wlanFtpButton", "ftpClientButton", "clientMainButton"} << 0 << 0;
    QTest::newRow("취소 of the client row: mode page")
        << QStringList{"wlanFtpButton", "ftpClientButton", "clientCancelButton"} << P << P;
}

void tst_FtpBridgePages::navigation()
{
    QFETCH(QStringList, presses);
    QFETCH(int, page);
    QFETCH(int, row);
    auto resolve = [](int value, int first) { return value <= -100 ? first + (-100 - value) : value; };

    m_host.pages->setCurrentIndex(2);   // the network settings page, where the setting button is
    m_host.rows->setCurrentIndex(0);
    for (const QString &name : presses)
        QVERIFY2(m_host.press(name), qPrintable(name));
    QCOMPARE(m_host.pages->currentIndex(), resolve(page, m_host.firstPage));
    QCOMPARE(m_host.rows->currentIndex(), resolve(row, m_host.firstRow));
}

void tst_FtpBridgePages::anonymousBoxGreysOutTheLogin()
{
    m_host.pages->setCurrentIndex(2);
    QVERIFY(m_host.press("wlanFtpButton"));
    QVERIFY(m_host.press("ftpClientButton"));
    auto *box = m_host.find<QCheckBox>("anonymousBox");
    auto *user = m_host.find<QLineEdit>("userEdit");
    auto *password = m_host.find<QLineEdit>("passwordEdit");
    user->setText("bob");
    password->setText("secret");
    const QList<QWidget *> login{user, password, m_host.find("userLabel"), m_host.find("passwordLabel")};
    QCOMPARE(qobject_cast<QLabel *>(login[2])->text(), QStringLiteral("User ID"));
    QCOMPARE(qobject_cast<QLabel *>(login[3])->text(), QStringLiteral("PassWord"));

    for (bool ticked : {true, false, true, false}) {
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
        QCOMPARE(box->isChecked(), ticked);
        for (QWidget *w : login)
            QCOMPARE(w->isEnabled(), !ticked);
    }
    QCOMPARE(user->text(), QStringLiteral("bob"));
    QCOMPARE(password->text(), QStringLiteral("secret"));
}

QTEST_MAIN(tst_FtpBridgePages)
#include "tst_ftpbridgepages.moc"
