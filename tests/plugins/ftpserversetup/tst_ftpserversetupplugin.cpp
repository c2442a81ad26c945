// The FTP server settings plug-in through its interface, in a stand-in of the
// host's two stacks: indices, navigation, the chooser, and the login database
// written and read back.
#include "fakehost.h"
#include "logindatabase.h"
#include "plugininterfaces.h"
#include "serverconfigfile.h"
#include "storagefoldersinterface.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPluginLoader>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>
#include <QStackedLayout>
#include <QTabBar>
#include <QTabWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <sys/stat.h>

namespace {

// Pages and rows of the host and of the plug-ins loaded before this one.
constexpr int kFirstPage = 10;
constexpr int kFirstRow = 6;

} // namespace

// Loads the plug-in once and drives it only through its interfaces, signals and named widgets. For
// each test init() makes fresh configuration and share directories, build() creates a FakeHost and
// lets the plug-in add its page and button row, and cleanup() destroys the host again. Tests fill
// the page, press register and read userinfo.ini and oruftpserver.conf back from disk. Because the
// plug-in object outlives every host, state set on it carries over unless a test or init() resets
// it.
class tst_FtpServerSetupPlugin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void pagesRowsAndSettingButton();
    void leaveWithoutWriting_data();
    void leaveWithoutWriting();
    void registerWritesLoginDatabase();
    void registerTwiceGivesTwoHashes();
    void refusedAccountLeavesFileUnchanged_data();
    void refusedAccountLeavesFileUnchanged();
    void emptyAccountNeedsAnonymous();
    void lastAddedFolderIsWritten();
    void registerWithoutFolder();
    void deleteRemovesRememberedRow();
    void chooserCancelAddsNothing();
    void anonymousBoxGreysAccountFields();
    void readsStoredSettingsBack();
    void writeFailureIsShownOnPage();
    void serverSettingsWrittenOnFirstSave();
    void handWrittenLinesKept();
    void serverSettingsChecked_data();
    void serverSettingsChecked();
    void portInUseIsRefused();
    void portInForceHeldElsewhereIsSaid();
    void encryptionChoicesSayWhatTheyMean();
    void chooserAndTableFitTheScreen();
    void openChooserFollowsTheSticks();
    void serverFieldsKeypadFitsBesideThem();

private:
    // Logs the name of a missing child before returning null. Most callers use the result
    // unchecked, so this warning is what identifies a renamed or absent widget.
    template <typename T> T *find(const QString &name)
    {
        T *child = host->find<T>(name);
        if (!child)
            qWarning("no child %s", qPrintable(name));
        return child;
    }
    void build();
    // Touches a button of the page, on the tab that holds it.
    void click(const QString &name)
    {
        QPushButton *button = find<QPushButton>(name);
        // A widget on a tab that is not current is hidden, so its tab is brought forward first, as
        // an operator would have to do.
        showTabOf(button);
        QTest::mouseClick(button, Qt::LeftButton);
    }
    void showTabOf(QWidget *w)
    {
        auto *tabs = host->find<QTabWidget>(QStringLiteral("settingsTabs"));
        // The loop does nothing when the tab widget is absent, and a widget that lies on no tab
        // leaves the current tab as it is.
        for (int i = 0; tabs && i < tabs->count(); ++i) {
            if (tabs->widget(i)->isAncestorOf(w))
                tabs->setCurrentIndex(i);
        }
    }
    void setAccount(const QString &user, const QString &password);
    bool addFolder(const QString &entry);
    QDialog *openChooser();
    void setServerFields(const QString &port, const QString &table, const QString &first, const QString &last);
    QByteArray config() const;
    bool registerAndWait(bool expectOk);
    QByteArray database() const;
    void writeDatabase(const QByteArray &content);

    // Shared by all tests, since a plug-in library has a single root instance. Its properties and
    // storage folders therefore survive from one test to the next.
    QObject *pluginObject = nullptr;
    FTPSettingInterface *plugin = nullptr;
    // Owns the window the three layout pointers below belong to. They dangle after host.reset()
    // until build() assigns them again.
    std::unique_ptr<FakeHost> host;
    QStackedLayout *pageStack = nullptr;
    QStackedLayout *buttonStack = nullptr;
    QVBoxLayout *networkColumn = nullptr;
    int lastPage = -1;
    int lastRow = -1;
    std::unique_ptr<QTemporaryDir> configDir;
    std::unique_ptr<QTemporaryDir> shareRoot;
};

void tst_FtpServerSetupPlugin::initTestCase()
{
    // The loader may go out of scope here: destroying a QPluginLoader neither unloads the library
    // nor deletes its instance.
    QPluginLoader loader(QStringLiteral(PLUGIN_FILE));
    pluginObject = loader.instance();
    QVERIFY2(pluginObject, qPrintable(loader.errorString()));
    plugin = qobject_cast<FTPSettingInterface *>(pluginObject);
    QVERIFY(plugin);
    // The class name confirms that PLUGIN_FILE led to the intended plug-in and not to another one
    // implementing the same interface.
    QCOMPARE(pluginObject->metaObject()->className(), "FtpServerSetupPlugin");
}

void tst_FtpServerSetupPlugin::init()
{
    configDir = std::make_unique<QTemporaryDir>();
    shareRoot = std::make_unique<QTemporaryDir>();
    QVERIFY(configDir->isValid() && shareRoot->isValid());
    // Points the plug-in at this test's own directory. It has to be set before build(), because
    // the page reads the stored settings while it is being set up, and writes look the variable up
    // again.
    qputenv("ORUFTP_CONFIG_DIR", configDir->path().toLocal8Bit());
    // addFolder() waits for exactly these three rows, so adding or removing a folder here means
    // changing the count there.
    for (const char *folder : {"usb", "photos", "music"})
        QVERIFY(QDir(shareRoot->path()).mkdir(folder));
    // The chooser starts in this directory instead of the device's mount point, which keeps its
    // listing known and independent of the machine.
    pluginObject->setProperty("shareRoot", shareRoot->path());
}

void tst_FtpServerSetupPlugin::cleanup()
{
    // A failed check returns from the middle of a test and can leave a chooser open; being
    // application-modal, it would block the next test's window. The class is matched by its name
    // because this test does not include the dialog's header.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *dialog = qobject_cast<QDialog *>(w); dialog && dialog->isVisible()
            && QByteArray(dialog->metaObject()->className()) == "DirDialog")
            dialog->reject();
    }
    host.reset();
}

// The host's pages 0-9 and rows 0-5, then this plug-in in the host's calling order.
void tst_FtpServerSetupPlugin::build()
{
    host = std::make_unique<FakeHost>(kFirstPage, kFirstRow);
    pageStack = host->pageStack;
    buttonStack = host->buttonStack;
    networkColumn = host->networkSettingsColumn;

    // The spy is connected before the plug-in is called, so an early loaded() is recorded too.
    QSignalSpy loaded(pluginObject, SIGNAL(loaded()));
    plugin->FTPServerConnect(pageStack);
    // Each call is given the next free index and returns the plug-in's own, which
    // pagesRowsAndSettingButton() compares with the layout counts.
    lastRow = plugin->WServerButton(buttonStack, kFirstRow);
    lastPage = plugin->FTPSettingButton(networkColumn, kFirstPage);
    QVERIFY(host->show());
    // Waiting for the window may already have delivered it.
    QVERIFY(!loaded.isEmpty() || loaded.wait(5000));
    // Leaves the plug-in's page in front, so tests can start entering values at once.
    click("ftpServerSettingButton");
}

void tst_FtpServerSetupPlugin::setAccount(const QString &user, const QString &password)
{
    // setText() goes round the keypad, which lets tests enter characters such as tabs and line
    // feeds.
    find<QLineEdit>("userEdit")->setText(user);
    find<QLineEdit>("passwordEdit")->setText(password);
}

// Opens the chooser with " 추가", picks entry below the share root and presses "추가".
QDialog *tst_FtpServerSetupPlugin::openChooser()
{
    click("addFolderButton");
    // The click returns while the chooser is still open, so it is looked for among the top-level
    // windows. The visibility check passes over choosers that were closed but still exist. Without
    // an open one the result is nullptr.
    for (QWidget *w : QApplication::topLevelWidgets()) {
        if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible()
            && QByteArray(d->metaObject()->className()) == "DirDialog")
            return d;
    }
    return nullptr;
}

// Returns true only if the chooser closed after its add button was pressed. An empty entry skips
// the selection, so the chooser stays open and the result is false, which
// chooserCancelAddsNothing() relies on.
bool tst_FtpServerSetupPlugin::addFolder(const QString &entry)
{
    QDialog *dialog = openChooser();
    if (!dialog)
        return false;
    auto *model = dialog->findChild<QFileSystemModel *>();
    auto *view = dialog->findChild<QTreeView *>();
    // The listing arrives asynchronously; selecting earlier could miss the entry.
    if (!QTest::qWaitFor([&] { return model->rowCount(view->rootIndex()) == 3; }, 5000))
        return false;
    if (!entry.isEmpty())
        view->setCurrentIndex(model->index(shareRoot->filePath(entry)));
    QTest::mouseClick(dialog->findChild<QPushButton *>("addButton"), Qt::LeftButton);
    return !dialog->isVisible();
}

// Presses register and waits up to 10 seconds for the outcome. False means either that no signal
// came or that the outcome was not the expected one. Input refused before a write starts emits no
// signal at all, so those tests click the button themselves and check that the spy stayed empty.
bool tst_FtpServerSetupPlugin::registerAndWait(bool expectOk)
{
    // QSignalSpy::wait() reports only emissions that happen while it waits, so this helper needs
    // writeFinished to be sent after the click has returned.
    QSignalSpy finished(pluginObject, SIGNAL(writeFinished(bool)));
    click("registerButton");
    if (!finished.wait(10000))
        return false;
    return finished.first().first().toBool() == expectOk;
}

void tst_FtpServerSetupPlugin::setServerFields(const QString &port, const QString &table, const QString &first,
                                               const QString &last)
{
    find<QLineEdit>("portEdit")->setText(port);
    find<QLineEdit>("tableEdit")->setText(table);
    find<QLineEdit>("passiveFirstEdit")->setText(first);
    find<QLineEdit>("passiveLastEdit")->setText(last);
}

// A missing file and an empty one both give an empty array; tests that need to tell them apart use
// QFile::exists().
QByteArray tst_FtpServerSetupPlugin::config() const
{
    QFile file(configDir->filePath("oruftpserver.conf"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

QByteArray tst_FtpServerSetupPlugin::database() const
{
    QFile file(configDir->filePath("userinfo.ini"));
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Call it before build(), which reads the file into the page. A failing QVERIFY here leaves only
// this helper, not the calling test, though the test is still recorded as failed.
void tst_FtpServerSetupPlugin::writeDatabase(const QByteArray &content)
{
    QFile file(configDir->filePath("userinfo.ini"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
}

void tst_FtpServerSetupPlugin::pagesRowsAndSettingButton()
{
    build();
    // The plug-in adds a single page and a single row, so the indices it returns equal the ones it
    // was given and each count grows by one.
    QCOMPARE(lastPage, kFirstPage);
    QCOMPARE(lastRow, kFirstRow);
    QCOMPARE(pageStack->count(), kFirstPage + 1);
    QCOMPARE(buttonStack->count(), kFirstRow + 1);

    auto *button = find<QPushButton>("ftpServerSettingButton");
    QCOMPARE(button->text(), QStringLiteral("FTP Server Setting"));
    QCOMPARE(button->sizeHint(), QSize(100, 100));
    QCOMPARE(networkColumn->count(), 2);
    QVERIFY(networkColumn->itemAt(1)->spacerItem()); // the stretch after the button

    // build() has already opened the page, so both stacks are moved away first; otherwise the
    // click would prove nothing.
    pageStack->setCurrentIndex(0);
    buttonStack->setCurrentIndex(0);
    click("ftpServerSettingButton");
    QCOMPARE(pageStack->currentIndex(), kFirstPage);
    QCOMPARE(buttonStack->currentIndex(), kFirstRow);

    QWidget *page = pageStack->widget(kFirstPage);
    // The account, its shared folder and the server on three tabs, in this order.
    auto *tabs = page->findChild<QTabWidget *>("settingsTabs");
    QVERIFY(tabs);
    QStringList titles;
    for (int i = 0; i < tabs->count(); ++i)
        titles << tabs->tabText(i);
    // The order matters beyond the titles: other tests open the server's tab by its index, 2.
    QCOMPARE(titles, (QStringList{"계정", "공유 폴더", "서버"}));
    QCOMPARE(tabs->widget(0)->findChild<QGroupBox *>()->title(), QStringLiteral("계정 설정"));
    QCOMPARE(tabs->widget(1)->findChild<QGroupBox *>()->title(), QStringLiteral("디렉토리 검색"));
    auto *tree = find<QTreeWidget>("folderTree");
    QCOMPARE(tree->headerItem()->text(0), QStringLiteral("공유파일"));
    QCOMPARE(tree->headerItem()->text(1), QStringLiteral("폴더경로"));
    QCOMPARE(tree->topLevelItemCount(), 0);
    QCOMPARE(find<QLineEdit>("passwordEdit")->echoMode(), QLineEdit::Password);
    for (const char *field : {"userEdit", "passwordEdit"}) {
        // Keypad line edits: a tap opens the field's own keypad.
        auto *edit = find<QLineEdit>(field);
        // The keypad is found before the tap, so it exists as a child of the field from the start
        // and the tap only shows it.
        auto *keypad = edit->findChild<QDialog *>();
        QVERIFY(keypad);
        QCOMPARE(keypad->windowTitle(), QStringLiteral("IP Address"));
        QTest::mouseClick(edit, Qt::LeftButton);
        QVERIFY(keypad->isVisible());
        keypad->hide();
    }
    QCOMPARE(find<QCheckBox>("anonymousBox")->text(), QStringLiteral("익명 연결"));
    QCOMPARE(find<QCheckBox>("autoConnectBox")->text(), QStringLiteral("자동 연결"));
    QVERIFY(!find<QCheckBox>("anonymousBox")->isChecked());
    QVERIFY(!find<QCheckBox>("autoConnectBox")->isChecked());

    const QList<std::pair<QString, QString>> buttons = {
        {"addFolderButton", " 추가"}, {"deleteFolderButton", " 삭제"}, {"mainButton", " Main"},
        {"registerButton", " 등록"}, {"cancelButton", " 취소"}};
    for (const auto &[name, text] : buttons) {
        auto *b = find<QPushButton>(name);
        QCOMPARE(b->text(), text);
        QVERIFY(b->isFlat());
        // Without focus of their own, these buttons do not take the keyboard focus from a field
        // when they are touched.
        QCOMPARE(b->focusPolicy(), Qt::NoFocus);
    }
}

void tst_FtpServerSetupPlugin::leaveWithoutWriting_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("page");
    // Page 0 is the host's home page and page 2 its network settings; both ways out end on button
    // row 0.
    QTest::newRow("Main: home page") << "mainButton" << 0;
    QTest::newRow("cancel: network settings page") << "cancelButton" << 2;
}

void tst_FtpServerSetupPlugin::leaveWithoutWriting()
{
    QFETCH(QString, button);
    QFETCH(int, page);
    build();
    // The account is filled in so that leaving has something to discard, and a write by mistake
    // would show up as a file.
    setAccount("bob", "pw");
    click(button);
    QCOMPARE(pageStack->currentIndex(), page);
    QCOMPARE(buttonStack->currentIndex(), 0);
    QVERIFY(!QFile::exists(configDir->filePath("userinfo.ini")));
}

void tst_FtpServerSetupPlugin::registerWritesLoginDatabase()
{
    build();
    setAccount("bob", "s3cret");
    QVERIFY(addFolder("usb"));
    auto *tree = find<QTreeWidget>("folderTree");
    QCOMPARE(tree->topLevelItemCount(), 1);
    QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("usb"));
    QCOMPARE(tree->topLevelItem(0)->text(1), shareRoot->filePath("usb"));
    find<QCheckBox>("autoConnectBox")->click();

    QVERIFY(registerAndWait(true));
    const QList<QByteArray> lines = database().split('\n');
    QCOMPARE(lines.size(), 6); // five lines, each ended by a line feed
    // The account line has the form "user= bob HASH / 5 A". Splitting at blanks gives six parts,
    // with "user=" alone in the first because a blank follows the equals sign.
    const QList<QByteArray> account = lines[0].split(' ');
    QCOMPARE(account.size(), 6);
    QCOMPARE(account[0], QByteArray("user="));
    QCOMPARE(account[1], QByteArray("bob"));
    // The hash differs on every save, so it can only be verified against the password, never
    // compared with a fixed text.
    QVERIFY(LoginDatabase::verifyPassword("s3cret", account[2]));
    QCOMPARE(account.mid(3), (QList<QByteArray>{"/", "5", "A"}));
    QCOMPARE(lines[1], "FileName=usb");
    // encodeName() gives the path in the bytes the file system uses, the form in which it is
    // stored.
    QCOMPARE(lines[2], "FilePath=" + QFile::encodeName(shareRoot->filePath("usb")));
    QCOMPARE(lines[3], "Anonymous=0");
    QCOMPARE(lines[4], "AutoStart=1");
    QCOMPARE(lines[5], QByteArray());

    struct stat st {};
    QCOMPARE(::stat(QFile::encodeName(configDir->filePath("userinfo.ini")).constData(), &st), 0);
    // The mask drops the file type bits and leaves the permissions: the file holds password
    // hashes, so only its owner may read or write it.
    QCOMPARE(st.st_mode & 0777, mode_t(0600));
    QCOMPARE(pageStack->currentIndex(), 2);
    QCOMPARE(buttonStack->currentIndex(), 0);
    QVERIFY(find<QLineEdit>("passwordEdit")->text().isEmpty()); // never kept on screen
}

void tst_FtpServerSetupPlugin::registerTwiceGivesTwoHashes()
{
    build();
    setAccount("bob", "same");
    QVERIFY(addFolder("usb"));
    QVERIFY(registerAndWait(true));
    const QByteArray first = database();
    // A successful save leaves the page, so it has to be opened again.
    click("ftpServerSettingButton");
    // The password is typed again because the page clears it after a save. The folder is not added
    // again: the one chosen for the first save still counts.
    setAccount("bob", "same");
    QVERIFY(registerAndWait(true));
    const QByteArray second = database();

    // Five line feeds mean the second save replaced the file; appending would have given ten.
    QCOMPARE(second.count('\n'), 5); // only the second write's lines
    // In the blank-separated account line the hash is the third part, after "user=" and the user
    // ID.
    const QByteArray firstHash = first.split(' ')[2];
    const QByteArray secondHash = second.split(' ')[2];
    QVERIFY(firstHash != secondHash);
    QVERIFY(LoginDatabase::verifyPassword("same", firstHash));
    QVERIFY(LoginDatabase::verifyPassword("same", secondHash));
}

void tst_FtpServerSetupPlugin::refusedAccountLeavesFileUnchanged_data()
{
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    // Blanks separate the fields of the account line and line feeds end it. "bo b" would shift
    // every later field by one, and the second row's user ID would add an account line of its own.
    QTest::newRow("blank in user ID") << "bo b" << "pw";
    QTest::newRow("line feed in user ID") << "bob\nuser= x y / 5 A" << "pw";
    QTest::newRow("tab in password") << "bob" << "p\tw";
    QTest::newRow("carriage return in password") << "bob" << "pw\r";
}

void tst_FtpServerSetupPlugin::refusedAccountLeavesFileUnchanged()
{
    QFETCH(QString, user);
    QFETCH(QString, password);
    // A valid database from before gives the refusal something to damage; it must come through
    // byte for byte.
    const QByteArray old = LoginDatabase::format({"old", "$6$a$b", "x", "/mnt/x", false, false});
    writeDatabase(old);
    build();
    setAccount(user, password);
    QSignalSpy finished(pluginObject, SIGNAL(writeFinished(bool)));
    click("registerButton");
    // The refusal happens inside the click, before any write is started, so the count can be
    // checked at once without waiting.
    QCOMPARE(finished.count(), 0);
    QCOMPARE(database(), old);
    QCOMPARE(pageStack->currentIndex(), kFirstPage);
    QCOMPARE(buttonStack->currentIndex(), kFirstRow);
    QVERIFY(!find<QLabel>("statusLabel")->text().isEmpty());
}

void tst_FtpServerSetupPlugin::emptyAccountNeedsAnonymous()
{
    build();
    QVERIFY(addFolder("usb"));
    // A user ID without a password, and with no stored hash to fall back on, is only half an
    // account. With the anonymous box clear, nobody could log in, so the save is refused.
    setAccount("bob", "");
    click("registerButton");
    QVERIFY(!QFile::exists(configDir->filePath("userinfo.ini")));
    QCOMPARE(pageStack->currentIndex(), kFirstPage);
    QVERIFY(!find<QLabel>("statusLabel")->text().isEmpty());

    // Anonymous only: a half account is written as no account at all, so only
    // anonymous logins remain.
    find<QCheckBox>("anonymousBox")->click();
    QVERIFY(registerAndWait(true));
    QCOMPARE(database(), "user=\nFileName=usb\nFilePath=" + QFile::encodeName(shareRoot->filePath("usb"))
                             + "\nAnonymous=1\nAutoStart=0\n");
}

void tst_FtpServerSetupPlugin::lastAddedFolderIsWritten()
{
    build();
    setAccount("bob", "pw");
    QVERIFY(addFolder("photos"));
    QVERIFY(addFolder("music"));
    // Removing the last added folder's row does not change what is written.
    auto *tree = find<QTreeWidget>("folderTree");
    showTabOf(tree);
    // Row 1 is "music", the folder added last. The click makes it the row that the delete button
    // will remove.
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(tree->topLevelItem(1)).center());
    click("deleteFolderButton");
    QCOMPARE(tree->topLevelItemCount(), 1);
    QVERIFY(registerAndWait(true));
    const QList<QByteArray> lines = database().split('\n');
    // The database holds one shared folder, the one added last. "music" is written although the
    // table now shows only "photos".
    QCOMPARE(lines[1], "FileName=music");
    QCOMPARE(lines[2], "FilePath=" + QFile::encodeName(shareRoot->filePath("music")));
}

// Without a shared folder the account would have no home: nothing is written, and
// the page says why and what to do.
void tst_FtpServerSetupPlugin::registerWithoutFolder()
{
    build();
    setAccount("bob", "pw");
    QSignalSpy finished(pluginObject, SIGNAL(writeFinished(bool)));
    click("registerButton");
    QCOMPARE(finished.count(), 0);
    QVERIFY(!QFile::exists(configDir->filePath("userinfo.ini")));
    // Neither file may appear: a server configuration without an account database would be a
    // half-finished save.
    QVERIFY(!QFile::exists(configDir->filePath("oruftpserver.conf")));
    QVERIFY2(find<QLabel>("statusLabel")->text().startsWith(QStringLiteral("공유 폴더가 없습니다: \" 추가\"로")),
             qPrintable(find<QLabel>("statusLabel")->text()));
    QCOMPARE(pageStack->currentIndex(), kFirstPage);
}

void tst_FtpServerSetupPlugin::deleteRemovesRememberedRow()
{
    build();
    auto *tree = find<QTreeWidget>("folderTree");
    QVERIFY(addFolder("usb"));
    QVERIFY(addFolder("photos"));
    QVERIFY(addFolder("music"));
    QCOMPARE(tree->topLevelItemCount(), 3);

    click("deleteFolderButton"); // no row clicked yet
    QCOMPARE(tree->topLevelItemCount(), 3);
    showTabOf(tree);

    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, tree->visualItemRect(tree->topLevelItem(0)).center());
    click("deleteFolderButton");
    // After the first delete "photos" moves up to row 0, so the second press removes it without a
    // new click. Of usb, photos and music only "music" is left.
    click("deleteFolderButton"); // the remembered row number stays 0
    QCOMPARE(tree->topLevelItemCount(), 1);
    QCOMPARE(tree->topLevelItem(0)->text(0), QStringLiteral("music"));
}

void tst_FtpServerSetupPlugin::chooserCancelAddsNothing()
{
    build();
    click("addFolderButton");
    QDialog *dialog = nullptr;
    for (QWidget *w : QApplication::topLevelWidgets())
        if (auto *d = qobject_cast<QDialog *>(w); d && d->isVisible())
            dialog = d;
    QVERIFY(dialog);
    QCOMPARE(dialog->styleSheet(), QStringLiteral("QWidget {background-color: beige;}"));
    QVERIFY(dialog->isModal());
    // Modal to the whole program: a touch on the window behind it goes nowhere.
    auto *mainButton = find<QPushButton>("mainButton");
    // The click is sent to the native window, not to the button, so that it passes through the
    // window dispatch where modality takes effect. A click sent straight to the widget would not
    // test this.
    QTest::mouseClick(host->window.windowHandle(), Qt::LeftButton, {},
                      mainButton->mapTo(&host->window, mainButton->rect().center()));
    QCOMPARE(pageStack->currentIndex(), kFirstPage);
    QTest::mouseClick(dialog->findChild<QPushButton *>("cancelButton"), Qt::LeftButton);
    QCOMPARE(find<QTreeWidget>("folderTree")->topLevelItemCount(), 0);

    // "추가" with nothing touched says what to choose and stays open.
    QVERIFY(!addFolder(QString()));
    QDialog *open = openChooser();
    QVERIFY(open);
    QCOMPARE(open->findChild<QLabel *>("hintLabel")->text(),
             QStringLiteral("먼저 목록에서 공유할 폴더(또는 파일)를 누른 뒤 \"추가\"를 누르세요."));
    QCOMPARE(find<QTreeWidget>("folderTree")->topLevelItemCount(), 0);
}

void tst_FtpServerSetupPlugin::anonymousBoxGreysAccountFields()
{
    build();
    QWidget *page = pageStack->widget(kFirstPage);
    QList<QWidget *> fields{find<QLineEdit>("userEdit"), find<QLineEdit>("passwordEdit")};
    // The labels are found by their text and join the two edits in the list. The count of four
    // below catches a changed caption, which would otherwise leave a label unchecked.
    for (QLabel *label : page->findChildren<QLabel *>())
        if (label->text() == "User ID" || label->text() == "Password")
            fields << label;
    QCOMPARE(fields.size(), 4);

    find<QCheckBox>("anonymousBox")->click();
    for (QWidget *w : fields)
        QVERIFY(!w->isEnabled());
    // A second click clears the box, and all four widgets must come back.
    find<QCheckBox>("anonymousBox")->click();
    for (QWidget *w : fields)
        QVERIFY(w->isEnabled());
}

void tst_FtpServerSetupPlugin::readsStoredSettingsBack()
{
    const QByteArray hash = LoginDatabase::hashPassword("kept");
    // Written exactly as the plug-in formats it, so that the file after the save can be compared
    // whole.
    const QByteArray stored = "user= carol " + hash + " / 5 A\nFileName=usb\nFilePath=/mnt/usb\nAnonymous=1\nAutoStart=1\n";
    writeDatabase(stored);
    build();
    QCOMPARE(find<QLineEdit>("userEdit")->text(), QStringLiteral("carol"));
    // Only the hash is stored and the password cannot be recovered from it, so the field stays
    // empty.
    QCOMPARE(find<QLineEdit>("passwordEdit")->text(), QString());
    QVERIFY(find<QCheckBox>("anonymousBox")->isChecked());
    QVERIFY(find<QCheckBox>("autoConnectBox")->isChecked());
    // The stored anonymous flag must also grey the account fields on loading, not only when the
    // box is clicked.
    QVERIFY(!find<QLineEdit>("userEdit")->isEnabled());
    auto *tree = find<QTreeWidget>("folderTree");
    QCOMPARE(tree->topLevelItemCount(), 1);
    QCOMPARE(tree->topLevelItem(0)->text(1), QStringLiteral("/mnt/usb"));

    // Register with the password left empty keeps the stored hash.
    QVERIFY(registerAndWait(true));
    // "carol" stays a full account even with the anonymous box ticked, because her stored hash
    // stands in for the empty password.
    QCOMPARE(database(), stored);

    // A new user ID with an empty password does not inherit it.
    click("ftpServerSettingButton");
    // Clears the anonymous box. While it is ticked, a missing password is accepted and the refusal
    // below would not occur.
    find<QCheckBox>("anonymousBox")->click();
    setAccount("dave", "");
    click("registerButton");
    QCOMPARE(database(), stored);
    QCOMPARE(pageStack->currentIndex(), kFirstPage);
}

void tst_FtpServerSetupPlugin::writeFailureIsShownOnPage()
{
    build();
    QVERIFY(addFolder("usb"));
    const QString missing = configDir->filePath("absent");
    // The variable is changed after build(), so the page loads normally and only the write meets
    // the absent directory. init() sets it anew for the next test.
    qputenv("ORUFTP_CONFIG_DIR", missing.toLocal8Bit());
    setAccount("bob", "pw");
    // Has to be announced before the message is logged; the test also fails if the warning never
    // comes.
    QTest::ignoreMessage(QtWarningMsg, "Couldn't Open");
    QVERIFY(registerAndWait(false));
    // The message names the full path and the system's reason, which also shows that the directory
    // is not created on the way.
    QCOMPARE(find<QLabel>("statusLabel")->text(),
             "FTP 계정 파일 " + missing + "/userinfo.ini을(를) 쓸 수 없습니다: No such file or directory");
    QCOMPARE(pageStack->currentIndex(), kFirstPage);
    // The button must be usable after a failure so that the operator can try again from the same
    // page.
    QVERIFY(find<QPushButton>("registerButton")->isEnabled());
}

// No oruftpserver.conf: the page shows the server's defaults, and the first save writes
// the whole file (through a temporary file) with what the page set; the certificate is
// made then and its fingerprint shown for clients to pin.
void tst_FtpServerSetupPlugin::serverSettingsWrittenOnFirstSave()
{
    build();
    QCOMPARE(find<QLineEdit>("portEdit")->text(), QStringLiteral("21"));
    QCOMPARE(find<QLineEdit>("tableEdit")->text(), QStringLiteral("5"));
    const ServerSettings defaults = ServerSettings::defaults();
    QCOMPARE(find<QLineEdit>("passiveFirstEdit")->text(), QString::number(defaults.passiveFirst));
    QCOMPARE(find<QLineEdit>("passiveLastEdit")->text(), QString::number(defaults.passiveLast));
    QVERIFY(find<QLabel>("fingerprintLabel")->text().startsWith(QStringLiteral("인증서는 아직 없습니다")));

    setAccount("bob", "pw");
    QVERIFY(addFolder("usb"));
    QTcpServer probe;   // a port nobody listens on once it is closed again
    // Port 0 lets the system pick a free port, so the test does not depend on what else is running
    // on the machine.
    QVERIFY(probe.listen(QHostAddress::Any, 0));
    // Read before close(), after which serverPort() returns 0.
    const quint16 port = probe.serverPort();
    probe.close();
    // The range 40000 to 40099 holds 100 ports, more than enough for the table of 8.
    setServerFields(QString::number(port), "8", "40000", "40099");
    find<QAbstractButton>("encryptionRequired")->click();
    QVERIFY(registerAndWait(true));

    const QByteArray written = config();
    ServerSettings expected{port, 8, ServerSettings::Encryption::Required, 40000, 40099};
    QCOMPARE(ServerConfigFile::parse(written), expected);
    // The page has no field for either timeout, so finding them shows that the complete file is
    // written. The leading line feed keeps "TIMEOUT=300" from being matched inside the
    // LOGIN-TIMEOUT line.
    QVERIFY2(written.contains("\nLOGIN-TIMEOUT=60\n") && written.contains("\nTIMEOUT=300\n") && written.endsWith('\n'),
             written.constData());
    QVERIFY2(written.contains("\nTLS=REQUIRED\n"), written.constData());
    QCOMPARE(QDir(configDir->path()).entryList(QDir::Files | QDir::Hidden).filter(QStringLiteral(".XXXXXX")), QStringList());
    // Hidden files are listed as well, so any temporary file left by the save would break this
    // exact list.
    QCOMPARE(QDir(configDir->path()).entryList(QDir::Files | QDir::Hidden),
             (QStringList{"oruftpserver.conf", "oruftpserver.pem", "userinfo.ini"}));

    // The fingerprint on the page is the certificate's, in lines of eight bytes.
    OperatorText error;
    const QString fingerprint = ServerConfigFile::certificateFingerprint(configDir->path(), false, &error);
    // SHA-256 has 32 bytes: 64 hex digits and 31 colons make 95 characters.
    QVERIFY2(fingerprint.size() == 95, qPrintable(error.text()));
    const QString shown = find<QLabel>("fingerprintLabel")->text();
    QVERIFY2(shown.startsWith(QStringLiteral("인증서 SHA-256")), qPrintable(shown));
    // The first line is the caption. The others hold eight bytes each with the colon at the line
    // end left out, so joining the four lines with colons restores the fingerprint.
    QCOMPARE(shown.section(u'\n', 1).split(u'\n').join(u':'), fingerprint);
    // And its SHA-1 form, which lftp pins, labelled as such; both inside the window
    // on the server's tab, every line readable.
    const QString sha1 = ServerConfigFile::certificateSha1Fingerprint(configDir->path(), &error);
    // SHA-1 has 20 bytes: 40 hex digits and 19 colons make 59 characters.
    QVERIFY2(sha1.size() == 59, qPrintable(error.text()));
    auto *sha1Label = find<QLabel>("sha1FingerprintLabel");
    QCOMPARE(sha1Label->text().section(u'\n', 0, 0), QStringLiteral("SHA-1 (lftp):"));
    QCOMPARE(sha1Label->text().section(u'\n', 1).split(u'\n').join(u':'), sha1);
    // The first 59 characters of the SHA-256 form are also 20 bytes, so this rules out a shortened
    // SHA-256 shown under the SHA-1 caption.
    QVERIFY(sha1 != fingerprint.left(59));
    const QString sha1Shown = sha1Label->text();
    // The save left the page, and the labels count as visible only when their page and their tab
    // are both in front.
    click("ftpServerSettingButton");
    find<QTabWidget>("settingsTabs")->setCurrentIndex(2);
    for (const char *name : {"encryptionHint", "fingerprintLabel", "sha1FingerprintLabel"}) {
        auto *label = find<QLabel>(QLatin1String(name));
        QVERIFY2(label->isVisible(), name);
        QVERIFY2(host->window.rect().contains(QRect(label->mapTo(&host->window, QPoint(0, 0)), label->size())), name);
        // heightForWidth() is what the wrapped text needs at the label's width; a lower label
        // would cut off lines.
        QVERIFY2(label->height() >= label->heightForWidth(label->width()), name);
    }

    // Read back by a new page.
    host.reset();
    build();
    QCOMPARE(find<QLineEdit>("portEdit")->text(), QString::number(port));
    QCOMPARE(find<QLineEdit>("tableEdit")->text(), QStringLiteral("8"));
    QVERIFY(find<QAbstractButton>("encryptionRequired")->isChecked());
    QCOMPARE(find<QLabel>("fingerprintLabel")->text(), shown);
    QCOMPARE(find<QLabel>("sha1FingerprintLabel")->text(), sha1Shown);
}

// Lines the page does not set stay as they were; its own keywords appear once.
void tst_FtpServerSetupPlugin::handWrittenLinesKept()
{
    QFile file(configDir->filePath("oruftpserver.conf"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // PORT is given twice, once in lower case. Keywords ignore case and the last value wins, so
    // the page must show 2403.
    file.write("# the operator's own\nSERVERROOT=/srv/ftp\nPORT=2402\nTIMEOUT=900\nport=2403\nTLS=OFF\n");
    file.close();
    build();
    QCOMPARE(find<QLineEdit>("portEdit")->text(), QStringLiteral("2403"));   // the server reads the last one
    QVERIFY(find<QAbstractButton>("encryptionOff")->isChecked());
    setAccount("bob", "pw");
    QVERIFY(addFolder("usb"));
    find<QAbstractButton>("encryptionAllowed")->click();
    QVERIFY(registerAndWait(true));
    // The value in force moves into the first PORT line and the second one goes. TLS changes where
    // it stands, the comment, SERVERROOT and TIMEOUT keep their places, and the keywords the file
    // lacked are added at the end.
    QCOMPARE(config(), QByteArray("# the operator's own\nSERVERROOT=/srv/ftp\nPORT=2403\nTIMEOUT=900\nTLS=ALLOWED\n"
                                  "MAXUSERS=5\nPASSIVE-PORTS=")
                           + QByteArray::number(ServerSettings::defaults().passiveFirst) + '-'
                           + QByteArray::number(ServerSettings::defaults().passiveLast) + '\n');
}

void tst_FtpServerSetupPlugin::serverSettingsChecked_data()
{
    QTest::addColumn<QStringList>("fields");   // port, table, first, last
    QTest::addColumn<QString>("said");
    QTest::newRow("port 0") << QStringList{"0", "5", "40000", "40099"} << "포트는 1부터 65535까지의 숫자입니다.";
    QTest::newRow("port 70000") << QStringList{"70000", "5", "40000", "40099"} << "포트는 1부터 65535까지의 숫자입니다.";
    // Empty text is no number and gets its own message, unlike 0 or 70000, which are numbers
    // outside the range.
    QTest::newRow("port not a number") << QStringList{"", "5", "40000", "40099"}
                                       << "포트, 동시 접속 수와 패시브 포트는 숫자로 입력하세요.";
    QTest::newRow("table 0") << QStringList{"2121", "0", "40000", "40099"} << "동시 접속 수는 1부터 100까지입니다.";
    QTest::newRow("table 101") << QStringList{"2121", "101", "40000", "40099"} << "동시 접속 수는 1부터 100까지입니다.";
    QTest::newRow("passive below 1024") << QStringList{"2121", "5", "1000", "2000"}
                                        << "패시브 포트는 1024부터 65535 사이에서 '처음 ≤ 끝'으로 정하세요.";
    QTest::newRow("passive backwards") << QStringList{"2121", "5", "3000", "2000"}
                                       << "패시브 포트는 1024부터 65535 사이에서 '처음 ≤ 끝'으로 정하세요.";
    // 40000 to 40003 are four ports, one fewer than the five connections allowed at once.
    QTest::newRow("passive range smaller than the table") << QStringList{"2121", "5", "40000", "40003"}
                                                          << "패시브 포트 범위에 동시 접속 수(5)만큼의 포트가 있어야 합니다.";
}

void tst_FtpServerSetupPlugin::serverSettingsChecked()
{
    QFETCH(QStringList, fields);
    QFETCH(QString, said);
    build();
    setAccount("bob", "pw");
    QVERIFY(addFolder("usb"));
    // One field group breaks a rule while account and folder are valid, so the message can only
    // come from the server settings.
    setServerFields(fields[0], fields[1], fields[2], fields[3]);
    QSignalSpy finished(pluginObject, SIGNAL(writeFinished(bool)));
    click("registerButton");
    QCOMPARE(finished.count(), 0);
    QCOMPARE(find<QLabel>("statusLabel")->text(), said);
    QVERIFY(!QFile::exists(configDir->filePath("userinfo.ini")));
    QVERIFY(!QFile::exists(configDir->filePath("oruftpserver.conf")));
    QCOMPARE(pageStack->currentIndex(), kFirstPage);
}

// A port another program listens on is said in words before anything is written.
void tst_FtpServerSetupPlugin::portInUseIsRefused()
{
    // This listener belongs to the test process itself, yet the save is refused: the port is newly
    // entered here, not already in force as in portInForceHeldElsewhereIsSaid().
    QTcpServer occupant;
    QVERIFY(occupant.listen(QHostAddress::Any, 0));
    const quint16 taken = occupant.serverPort();
    build();
    setAccount("bob", "pw");
    QVERIFY(addFolder("usb"));
    setServerFields(QString::number(taken), "5", "40000", "40099");
    // The same text goes to the log as a warning and must be announced beforehand.
    QTest::ignoreMessage(QtWarningMsg, qPrintable(QStringLiteral("포트 %1은(는) 이미 다른 프로그램이 쓰고 있습니다: 다른 포트를 고르세요.").arg(taken)));
    // Unlike a wrong field value, a port in use is reported through writeFinished(false), so the
    // helper has a signal to wait for.
    QVERIFY(registerAndWait(false));
    QCOMPARE(find<QLabel>("statusLabel")->text(),
             QStringLiteral("포트 %1은(는) 이미 다른 프로그램이 쓰고 있습니다: 다른 포트를 고르세요.").arg(taken));
    QVERIFY(!QFile::exists(configDir->filePath("userinfo.ini")));
    QVERIFY(!QFile::exists(configDir->filePath("oruftpserver.conf")));
    // The message belongs on the page: an open message box would cover it and wait for a touch.
    for (QWidget *w : QApplication::topLevelWidgets())
        QVERIFY(!qobject_cast<QMessageBox *>(w) || !w->isVisible());

    // Freed, the same port is taken.
    occupant.close();
    // Nothing is entered again, so the failed save must have kept the password and the folder.
    QVERIFY(registerAndWait(true));
    QCOMPARE(ServerConfigFile::parse(config()).port, int(taken));
}

void tst_FtpServerSetupPlugin::encryptionChoicesSayWhatTheyMean()
{
    build();
    // Compares two truth values, so the check holds whichever encryption mode is the default.
    QVERIFY(find<QAbstractButton>("encryptionAllowed")->isChecked() == (ServerSettings::defaults().encryption
                                                                        == ServerSettings::Encryption::Allowed));
    const struct { const char *button; const char *text; const char *meaning; } choices[] = {
        {"encryptionOff", "끔", "모든 FTP 클라이언트가 암호화 없이 접속합니다 (암호도 그대로 전달)."},
        {"encryptionAllowed", "허용", "클라이언트가 고릅니다: 일반 FTP도, TLS(FTPS)도 접속합니다."},
        {"encryptionRequired", "필수", "TLS(FTPS) 클라이언트만 접속합니다: 아래 인증서를 클라이언트에 등록하세요."},
    };
    find<QTabWidget>("settingsTabs")->setCurrentIndex(2);
    // Every field of the server's tab inside the 320x480 window, a finger's height.
    for (const char *name : {"portEdit", "tableEdit", "passiveFirstEdit", "passiveLastEdit", "encryptionOff",
                             "encryptionAllowed", "encryptionRequired"}) {
        QWidget *field = find<QWidget>(QLatin1String(name));
        // 48 pixels is the least height taken as a finger target throughout these tests.
        QVERIFY2(field->isVisible() && field->height() >= 48, name);
        QVERIFY2(host->window.rect().contains(QRect(field->mapTo(&host->window, QPoint(0, 0)), field->size())), name);
    }
    QCOMPARE(host->window.size(), QSize(320, 480));
    // The three tabs are finger targets inside their bar, without scroll arrows.
    auto *bar = find<QTabWidget>("settingsTabs")->tabBar();
    QCOMPARE(bar->count(), 3);
    // A tab whose rectangle reached beyond the bar would need scroll arrows to be touched.
    for (int i = 0; i < bar->count(); ++i)
        QVERIFY(bar->tabRect(i).height() >= 48 && bar->tabRect(i).width() >= 48 && bar->rect().contains(bar->tabRect(i)));
    for (const auto &choice : choices) {
        auto *button = find<QAbstractButton>(choice.button);
        QCOMPARE(button->text(), QString::fromUtf8(choice.text));
        QVERIFY(button->height() >= 48);
        QTest::mouseClick(button, Qt::LeftButton);
        QVERIFY(button->isChecked());
        // The hint must follow every touch, so that it explains the mode chosen now and not the
        // one before.
        QCOMPARE(find<QLabel>("encryptionHint")->text(), QString::fromUtf8(choice.meaning));
    }
}

// The port in force, held by another program, is said when the page opens and refused
// at the save, before any start; held by this program (its own server) it is no obstacle.
void tst_FtpServerSetupPlugin::portInForceHeldElsewhereIsSaid()
{
    // A separate process is needed because the plug-in treats a port held by its own process
    // differently. The script listens on a port the system picks, for IPv6 and IPv4 alike since
    // V6ONLY is off, prints the number and then blocks on its input until that is closed.
    QProcess occupant;
    occupant.start("python3", {"-c", "import socket, sys\n"
                                     "s = socket.socket(socket.AF_INET6)\n"
                                     "s.setsockopt(socket.IPPROTO_IPV6, socket.IPV6_V6ONLY, 0)\n"
                                     "s.bind(('::', 0)); s.listen()\n"
                                     "print(s.getsockname()[1], flush=True)\n"
                                     "sys.stdin.read()\n"});
    QVERIFY(occupant.waitForStarted(10000));
    // A failing check returns at once, so the guard closes the script's input on every way out and
    // no process keeps the port.
    const auto endOccupant = qScopeGuard([&] {
        occupant.closeWriteChannel();
        occupant.waitForFinished(10000);
    });
    // The number is printed only after listen(), so once it can be read the port is already
    // occupied.
    QVERIFY(occupant.waitForReadyRead(10000));
    const int taken = occupant.readLine().trimmed().toInt();
    // toInt() gives 0 for text that is no number, which this check catches.
    QVERIFY(taken > 0);
    QVERIFY(ServerConfigFile::portInUse(taken) && !ServerConfigFile::portHeldByThisProcess(taken));
    {
        // The enclosing block closes the file, so the line is on disk before build() reads it.
        QFile conf(configDir->filePath("oruftpserver.conf"));
        QVERIFY(conf.open(QIODevice::WriteOnly));
        conf.write("PORT=" + QByteArray::number(taken) + "\n");
    }
    const QString said = QStringLiteral("포트 %1은(는) 이미 다른 프로그램이 쓰고 있어 FTP 서버가 시작되지 않습니다: "
                                        "\"서버\"에서 다른 포트를 고르세요.").arg(taken);
    build();
    // Retried because the message may appear only after the page has been shown.
    QTRY_COMPARE(find<QLabel>("statusLabel")->text(), said);
    setAccount("bob", "pw");
    QVERIFY(addFolder("usb"));
    // The save words it differently from the opening page: it refuses a choice, while the page
    // reports that the server cannot start.
    const QString refused = QStringLiteral("포트 %1은(는) 이미 다른 프로그램이 쓰고 있습니다: 다른 포트를 고르세요.").arg(taken);
    QTest::ignoreMessage(QtWarningMsg, qPrintable(refused));
    QVERIFY(registerAndWait(false));
    QCOMPARE(find<QLabel>("statusLabel")->text(), refused);
    QVERIFY(!QFile::exists(configDir->filePath("userinfo.ini")));

    // Freed, and then held by this program (as its own server holds it): saved.
    occupant.closeWriteChannel();
    QVERIFY(occupant.waitForFinished(10000));
    QTcpServer ownServer;
    // The same port is now held from inside this process, the way the plug-in's own running server
    // would hold it.
    QVERIFY(ownServer.listen(QHostAddress::Any, quint16(taken)));
    QVERIFY(ServerConfigFile::portHeldByThisProcess(taken));
    QVERIFY(registerAndWait(true));
    QCOMPARE(ServerConfigFile::parse(config()).port, taken);
    host.reset();
    build();
    // A new page with the port held by this process must stay silent; the empty status shows the
    // earlier message depended on who holds the port.
    QCOMPARE(find<QLabel>("statusLabel")->text(), QString());
}

// The chooser stays inside the 320x480 window with rows a finger can hit, "취소"
// included; the shared-folder table shows the name and the path readably.
void tst_FtpServerSetupPlugin::chooserAndTableFitTheScreen()
{
    build();
    // The host's window stands for the device's screen. It is taken in global coordinates because
    // the chooser is a window of its own.
    const QRect screen(host->window.mapToGlobal(QPoint(0, 0)), host->window.size());
    QCOMPARE(screen.size(), QSize(320, 480));
    QDialog *dialog = openChooser();
    QVERIFY(dialog);
    // Size and position are settled only once the window is on screen, so they are not measured
    // earlier.
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    // frameGeometry() includes the window frame, so a title bar outside the screen would count as
    // well.
    QVERIFY2(screen.contains(dialog->frameGeometry()), qPrintable(QStringLiteral("%1,%2 %3x%4").arg(dialog->x()).arg(dialog->y())
                                                                     .arg(dialog->width()).arg(dialog->height())));
    auto *cancel = dialog->findChild<QPushButton *>("cancelButton");
    QVERIFY(cancel->isVisible());
    QVERIFY(dialog->rect().contains(QRect(cancel->mapTo(dialog, QPoint(0, 0)), cancel->size())));
    QVERIFY(cancel->height() >= 48 && dialog->findChild<QPushButton *>("addButton")->height() >= 48);
    auto *view = dialog->findChild<QTreeView *>("dirView");
    auto *model = dialog->findChild<QFileSystemModel *>();
    QTRY_COMPARE(model->rowCount(view->rootIndex()), 3);
    QVERIFY(view->visualRect(model->index(0, 0, view->rootIndex())).height() >= 48);
    auto *places = dialog->findChild<QComboBox *>("placeBox");
    QVERIFY(places->height() >= 48);
    // The rows of the drop-down list are separate touch targets, so the box being tall enough does
    // not cover them.
    QVERIFY(places->view()->sizeHintForRow(0) >= 48);
    view->setCurrentIndex(model->index(shareRoot->filePath("photos")));
    QTest::mouseClick(dialog->findChild<QPushButton *>("addButton"), Qt::LeftButton);
    QVERIFY(!dialog->isVisible());

    auto *tree = find<QTreeWidget>("folderTree");
    // The table lies on another tab and must be shown before its row and column sizes mean
    // anything.
    showTabOf(tree);
    QTreeWidgetItem *item = tree->topLevelItem(0);
    QCOMPARE(item->text(0), QStringLiteral("photos"));
    const QRect nameCell = tree->visualItemRect(item);
    QVERIFY(nameCell.height() >= 48);
    // The name column must be at least as wide as the text in the table's font, or "photos" would
    // be shortened.
    QVERIFY(tree->columnWidth(0) >= tree->fontMetrics().horizontalAdvance(QStringLiteral("photos")));
    QVERIFY(tree->columnWidth(1) > 0);
    // Both columns together must fit the visible width, with one pixel of tolerance, so that no
    // sideways scrolling is needed.
    QVERIFY(tree->columnWidth(0) + tree->columnWidth(1) <= tree->viewport()->width() + 1);
}

// Each number field of the server's tab opens its keypad inside the window, beside the
// field and not over it.
void tst_FtpServerSetupPlugin::serverFieldsKeypadFitsBesideThem()
{
    build();
    find<QTabWidget>("settingsTabs")->setCurrentIndex(2);
    // Window, field and keypad are all compared in global coordinates, since the keypad is a
    // separate window.
    const QRect window = host->window.frameGeometry();
    for (const char *name : {"portEdit", "tableEdit", "passiveFirstEdit", "passiveLastEdit"}) {
        auto *field = find<QLineEdit>(QLatin1String(name));
        QTest::mouseClick(field, Qt::LeftButton, {}, QPoint(field->width() / 2, field->height() / 2));
        auto *pad = field->findChild<QDialog *>();
        QVERIFY2(pad && pad->isVisible(), name);
        const QRect fieldRect(field->mapToGlobal(QPoint(0, 0)), field->size());
        QVERIFY2(!pad->frameGeometry().intersects(fieldRect), name);
        QVERIFY2(window.contains(pad->frameGeometry()), name);
        // Closed before the next field is touched, so that each keypad is checked alone.
        pad->close();
    }
}

// The device scan tells the plug-in the sticks' mount folders while the chooser is
// open: a stick plugged in appears at once, the touched entry stays touched; the stick
// shown, pulled out, goes, and the chooser says so instead of adding a stale path.
void tst_FtpServerSetupPlugin::openChooserFollowsTheSticks()
{
    QTemporaryDir stickA;
    QTemporaryDir stickB;
    QVERIFY(stickA.isValid() && stickB.isValid());
    QVERIFY(QDir(stickA.path()).mkdir("photos"));
    QVERIFY(QDir(stickB.path()).mkdir("music"));
    // The storage folders come in through a second interface of the same plug-in object, not
    // through FTPSettingInterface.
    auto *storage = qobject_cast<StorageFoldersInterface *>(pluginObject);
    QVERIFY(storage);
    // The plug-in object outlives this test. Without the guard, a failed check would leave its
    // removed sticks in the choosers of later tests.
    const auto noSticks = qScopeGuard([storage] { storage->setStorageFolders({}); });
    build();
    storage->setStorageFolders({stickA.path()});
    QDialog *dialog = openChooser();
    QVERIFY(dialog);
    auto *places = dialog->findChild<QComboBox *>("placeBox");
    auto *model = dialog->findChild<QFileSystemModel *>();
    auto *view = dialog->findChild<QTreeView *>();
    auto *hint = dialog->findChild<QLabel *>("hintLabel");
    // Reads the box anew on each call, because the entries change while the chooser stays open.
    auto placeNames = [places] {
        QStringList names;
        for (int i = 0; i < places->count(); ++i)
            names << places->itemText(i);
        return names;
    };
    QCOMPARE(placeNames(), (QStringList{shareRoot->path(), stickA.path()}));
    places->setCurrentIndex(1);
    // The model index stands for the touched entry through the scans below; comparing with it
    // shows that an update did not reset the view.
    const QModelIndex photos = model->index(stickA.filePath("photos"));
    QTRY_VERIFY(view->visualRect(photos).isValid());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(photos).center());
    QCOMPARE(view->currentIndex(), photos);

    // Plugged in: B is offered; A stays shown with photos touched. The same scan again
    // changes nothing.
    for (int scan = 0; scan < 2; ++scan) {
        storage->setStorageFolders({stickA.path(), stickB.path()});
        QCOMPARE(placeNames(), (QStringList{shareRoot->path(), stickA.path(), stickB.path()}));
        QCOMPARE(places->currentText(), stickA.path());
        QCOMPARE(model->filePath(view->rootIndex()), stickA.path());
        QCOMPARE(view->currentIndex(), photos);
    }
    // Another stick pulled out: the one shown keeps its place and its touched entry.
    storage->setStorageFolders({stickA.path()});
    QCOMPARE(placeNames(), (QStringList{shareRoot->path(), stickA.path()}));
    QCOMPARE(view->currentIndex(), photos);

    // The stick shown pulled out: back at the mount point, nothing touched, said in words.
    storage->setStorageFolders({stickB.path()});
    QCOMPARE(placeNames(), (QStringList{shareRoot->path(), stickB.path()}));
    QCOMPARE(places->currentIndex(), 0);
    QCOMPARE(model->filePath(view->rootIndex()), shareRoot->path());
    QVERIFY(!view->currentIndex().isValid());
    QCOMPARE(hint->text(), QStringLiteral("보던 장치가 빠졌습니다: 공유할 파일/폴더를 다시 선택해 주세요."));
    // With no current entry the add button must behave as in a newly opened chooser: it stays open
    // and no path from the removed stick reaches the table.
    QTest::mouseClick(dialog->findChild<QPushButton *>("addButton"), Qt::LeftButton);
    QVERIFY(dialog->isVisible());
    QCOMPARE(find<QTreeWidget>("folderTree")->topLevelItemCount(), 0);

    // The stick plugged in meanwhile is chosen from.
    places->setCurrentIndex(1);
    const QModelIndex music = model->index(stickB.filePath("music"));
    QTRY_VERIFY(view->visualRect(music).isValid());
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {}, view->visualRect(music).center());
    QTest::mouseClick(dialog->findChild<QPushButton *>("addButton"), Qt::LeftButton);
    QTRY_VERIFY(!dialog->isVisible());
    auto *tree = find<QTreeWidget>("folderTree");
    QCOMPARE(tree->topLevelItemCount(), 1);
    // The table holds B's full path, so the folder comes from the stick chosen last and not from
    // the share root.
    QCOMPARE(tree->topLevelItem(0)->text(1), stickB.filePath("music"));
}

QTEST_MAIN(tst_FtpServerSetupPlugin)
#include "tst_ftpserversetupplugin.moc"
