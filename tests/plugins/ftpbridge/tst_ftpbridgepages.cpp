// The FTP connection plug-in's pages and rows, loaded as the host loads it: what they
// hold and how the anonymous box acts. Indices and navigation: tst_ftpbridgehost.
#include "hostfixture.h"
#include "remotetransferinterface.h"
#include "translatorset.h"

#include <QAbstractButton>
#include <QPushButton>
#include <QTreeWidget>

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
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
    void pagesAndRows();
    void clientPageRemembersTheLastConnection();
    void anonymousBoxGreysOutTheLogin();
    void loginWordsInEnglish();
    void wordsFollowTheLanguage();
    void connectAsksTheHostOnly();

private:
    QTemporaryDir m_work;   // working directory with the record of the last connections
    HostFixture m_host;
};

void tst_FtpBridgePages::initTestCase()
{
    QVERIFY(m_work.isValid());
    QVERIFY(QDir::setCurrent(m_work.path()));
    QFile record(QStringLiteral("ClientID.txt"));
    QVERIFY(record.open(QIODevice::WriteOnly));
    // Two "Recent IP" lines make two entries in the address box; the first equals the "Connect IP"
    // address.
    record.write("Connect IP=10.0.0.7:2121\nClient ID=alice\nRecent IP=10.0.0.7:2121\nRecent IP=192.168.0.9\n");
    // Closing writes the text out, so the plug-in finds the whole record when it is loaded.
    record.close();
    QVERIFY2(m_host.load(false), qPrintable(m_host.loadError));
}

// The client page starts with the last address and user ID, never a password, and
// the address box offers the addresses used before.
void tst_FtpBridgePages::clientPageRemembersTheLastConnection()
{
    auto *address = m_host.find<QComboBox>("addressBox");
    QTRY_COMPARE(address->currentText(), QStringLiteral("10.0.0.7:2121"));
    QCOMPARE(address->count(), 2);
    QCOMPARE(address->itemText(1), QStringLiteral("192.168.0.9"));
    QCOMPARE(m_host.find<QLineEdit>("userEdit")->text(), QStringLiteral("alice"));
    QCOMPARE(m_host.find<QLineEdit>("passwordEdit")->text(), QString());
}

void tst_FtpBridgePages::oneInstance()
{
    QPluginLoader again(QStringLiteral(FTPBRIDGE_PLUGIN_PATH));
    QCOMPARE(again.instance(), m_host.pluginObject);
    QCOMPARE(m_host.pluginObject->metaObject()->className(), "FtpBridgePlugin");
    QVERIFY(m_host.pluginObject->qt_metacast("FTPSetInterface"));
    // The tree operations take remote paths now: a host built for the interface that
    // took tree items does not find it.
    QVERIFY(m_host.pluginObject->qt_metacast("com.quillmark.Plugin.FileInterface/2.0"));
    QVERIFY(!m_host.pluginObject->qt_metacast("com.quillmark.Plugin.FileInterface/1.0"));
    QVERIFY(m_host.pluginObject->qt_metacast("filehub.RemoteTransferInterface/2.0"));
    QVERIFY(!m_host.pluginObject->qt_metacast("filehub.RemoteTransferInterface/1.0"));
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
             (QStringList{"FTP Client", "FTP 서버", "주소", "", "로그인", "사용자 ID", "비밀번호", "익명 연결"}));
    // The state line (empty until a start), the operator's view with the protocol lines
    // one tap away, the clients.
    QCOMPARE(texts("logPage"), (QStringList{"FTP Log", "", "원본 로그 보기", "User IP"}));

    auto *address = m_host.find<QComboBox>("addressBox");
    QVERIFY(address->isEditable());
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
    QCOMPARE(qobject_cast<QLabel *>(login[2])->text(), QStringLiteral("사용자 ID"));
    QCOMPARE(qobject_cast<QLabel *>(login[3])->text(), QStringLiteral("비밀번호"));

    for (bool ticked : {true, false, true, false}) {
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(5, box->height() / 2));
        QCOMPARE(box->isChecked(), ticked);
        for (QWidget *w : login)
            QCOMPARE(w->isEnabled(), !ticked);
    }
    QCOMPARE(user->text(), QStringLiteral("bob"));
    QCOMPARE(password->text(), QStringLiteral("secret"));
}

// The address and login groups have one wording in each language.
void tst_FtpBridgePages::loginWordsInEnglish()
{
    auto words = [this] {
        QCoreApplication::processEvents();   // the language change is posted
        QStringList out;
        for (auto *group : m_host.find("clientPage")->findChildren<QGroupBox *>())
            out << group->title();
        for (const char *name : {"userLabel", "passwordLabel"})
            out << m_host.find<QLabel>(name)->text();
        return out;
    };
    TranslatorSet translators;
    QVERIFY(translators.apply(Language::English).contains(QStringLiteral("ftpbridge")));
    QCOMPARE(words(), (QStringList{"FTP server", "Login", "User ID", "Password"}));
    translators.apply(Language::Korean);
    QCOMPARE(words(), (QStringList{"FTP 서버", "로그인", "사용자 ID", "비밀번호"}));
}

// Every word of the pages, the rows and the remote roots changes with the language at
// once, whatever state put it there.
void tst_FtpBridgePages::wordsFollowTheLanguage()
{
    m_host.rescan();   // the remote roots in the host's trees
    const struct {
        const char *name;
        QString korean;
        QString english;
    } words[] = {
        {"anonymousBox", QStringLiteral("익명 연결"), QStringLiteral("Anonymous login")},
        {"connectButton", QStringLiteral("연결"), QStringLiteral("Connect")},
        {"clientCancelButton", QStringLiteral("취소"), QStringLiteral("Cancel")},
        {"logModeButton", QStringLiteral("원본 로그 보기"), QStringLiteral("Show raw log")},
        {"ftpDisconnectButton", QStringLiteral("FTP 연결 끊기"), QStringLiteral("Stop FTP server")},
        {"receiveTree", QStringLiteral("무선랜 장비"), QStringLiteral("Wireless LAN Equipment")},
        {"sendTree", QStringLiteral("무선랜 장비"), QStringLiteral("Wireless LAN Equipment")},
    };
    auto shown = [this](const char *name) {
        QObject *object = m_host.find<QObject>(QLatin1String(name));
        if (auto *tree = qobject_cast<QTreeWidget *>(object))
            return tree->topLevelItem(0)->text(0);
        if (auto *button = qobject_cast<QAbstractButton *>(object))
            return button->text();
        return QStringLiteral("(no %1)").arg(QLatin1String(name));
    };
    TranslatorSet translators;
    for (Language language : {Language::English, Language::Korean}) {
        translators.apply(language);
        QCoreApplication::processEvents();   // the language change is posted
        for (const auto &word : words)
            QCOMPARE(shown(word.name), language == Language::English ? word.english : word.korean);
    }
    QCOMPARE(RemoteItem::rootText(), QStringLiteral("무선랜 장비"));
}

// After "연결" the plug-in asks the host it was given to show the trees; without one it
// only shows the page: it never looks the host's trees up by name to fill them itself.
void tst_FtpBridgePages::connectAsksTheHostOnly()
{
    struct Host : RemoteTreeHost {
        void showDeviceTrees() override { ++shown; }
        int shown = 0;
    } host;
    auto *remote = qobject_cast<RemoteTransferInterface *>(m_host.pluginObject);
    QVERIFY(remote);
    auto *connect = m_host.find<QPushButton>("connectButton");
    m_host.find<QComboBox>("addressBox")->setEditText(QStringLiteral("127.0.0.1:1"));   // nobody listens
    for (bool withHost : {false, true}) {
        remote->setRemoteTreeHost(withHost ? &host : nullptr);
        m_host.receiveTree->clear();
        m_host.sendTree->clear();
        m_host.pages->setCurrentIndex(m_host.firstPage + 1);
        m_host.rows->setCurrentIndex(m_host.firstRow + 1);
        QTest::mouseClick(connect, Qt::LeftButton);
        QCOMPARE(host.shown, withHost ? 1 : 0);
        QCOMPARE(m_host.pages->currentIndex(), withHost ? m_host.firstPage + 1 : 3);
        QCOMPARE(m_host.receiveTree->topLevelItemCount(), 0);
        QCOMPARE(m_host.sendTree->topLevelItemCount(), 0);
        QTRY_COMPARE(connect->text(), QStringLiteral("연결"));   // refused: the session ends by itself
    }
    remote->setRemoteTreeHost(nullptr);
}

QTEST_MAIN(tst_FtpBridgePages)
#include "tst_ftpbridgepages.moc"
