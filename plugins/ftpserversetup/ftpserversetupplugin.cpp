/*
 * Builds the FTP server's settings page and its row of buttons, fills them from the stored login
 * record and server configuration, and writes the operator's changes back. Disk work runs in
 * QtConcurrent tasks that hold copies of their input and return an outcome; the handlers of the
 * two watchers then apply it to the widgets and members on the GUI thread. `stored` and
 * `storedSettings` mirror what was last read or saved, and a save is judged against them. The
 * page, the row and the menu button have to be built before the page is opened, because opening it
 * uses their stacks and indices.
 */
#include "ftpserversetupplugin.h"

#include "dirdialog.h"
#include "mylineedit.h"
#include "remakeinstance.h"
#include "retranslator.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDebug>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QIcon>
#include <QLabel>
#include <QLoggingCategory>
#include <QPushButton>
#include <QStackedLayout>
#include <QTabBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

// The default level is warning, so the debug line about a chosen folder row appears only when this
// category is enabled.
Q_LOGGING_CATEGORY(lcFtpSettings, "filehub.ftp.settings", QtWarningMsg)

namespace {

constexpr int kRowHeight = 48;   // a finger's target

// "AB:CD:..." in lines of eight bytes (SHA-256: four, SHA-1: three), so that it fits
// the narrow screen.
QString fingerprintLines(const QString &fingerprint)
{
    // 32 bytes give slices at 0, 8, 16 and 24, so four full lines; 20 bytes give slices at 0, 8
    // and 16, the last with the four bytes left, since mid() stops at the end of the list.
    const QStringList bytes = fingerprint.split(u':');
    QStringList lines;
    for (qsizetype i = 0; i < bytes.size(); i += 8)
        lines << bytes.mid(i, 8).join(u':');
    return lines.join(u'\n');
}

// Shared by the port, table size and passive range fields. It limits only the length: 99999 can
// still be entered, so the range is left to ServerConfigFile::check when registering.
MyLineEdit *numberEdit(const QString &name, QWidget *parent)
{
    auto *edit = new MyLineEdit(parent);
    edit->setObjectName(name);
    edit->setKeypadMode(KeypadLogic::Digits);
    edit->setMinimumHeight(kRowHeight);
    // Five digits at most: the fields must not widen the page beyond the screen.
    edit->setMinimumWidth(56);
    edit->setMaxLength(5);
    return edit;
}

} // namespace

FtpServerSetupPlugin::FtpServerSetupPlugin()
{
    // Connected before any future is set, so that a task which ends at once cannot finish
    // unnoticed.
    connect(&writeWatcher, &QFutureWatcherBase::finished, this, &FtpServerSetupPlugin::onWriteFinished);
    connect(&readWatcher, &QFutureWatcherBase::finished, this, &FtpServerSetupPlugin::onReadFinished);
}

FtpServerSetupPlugin::~FtpServerSetupPlugin()
{
    // A running task cannot be cancelled, so it is waited for, and a save that has begun is
    // carried through. The finished signals come through the event loop, so the handlers do not
    // run from here.
    writeWatcher.waitForFinished();
    readWatcher.waitForFinished();
}

// The stack is only remembered here; the page switching methods use it later.
void FtpServerSetupPlugin::FTPSettingLayoutSender(QStackedLayout *stack)
{
    pageStack = stack;
}

void FtpServerSetupPlugin::FTPSettingButtonLayoutSender(QStackedLayout *stack)
{
    buttonStack = stack;
}

void FtpServerSetupPlugin::FTPServerConnect(QStackedLayout *stack)
{
    FTPSettingLayoutSender(stack);
    // The page is built anew, so what belonged to the rows of an earlier folder tree is forgotten.
    // onReadFinished fills it again from the login database.
    lastAddedFolder.reset();
    stored = LoginRecord();
    selectedRow = -1;
    stack->addWidget(buildPage());

    // Show what is set: read the login database back without blocking the screen.
    const QString dir = LoginDatabase::directory();
    // The paths are worked out here and copied into the task, which runs on a pool thread and
    // touches no member; everything it learns goes back in the ReadOutcome.
    const QString path = LoginDatabase::filePath(dir);
    readWatcher.setFuture(QtConcurrent::run([dir, path]() {
        ReadOutcome outcome;
        // A missing oruftpserver.conf means the server's defaults.
        QFile conf(ServerConfigFile::filePath(dir));
        if (conf.open(QIODevice::ReadOnly))
            outcome.settings = ServerConfigFile::parse(conf.readAll());
        // Said before the server is started, not only when its start fails.
        const int port = outcome.settings.port;
        // A port held by this program's own server is no conflict. With port 2121 configured and
        // another program listening there, portTaken becomes 2121; onReadFinished takes 0 as
        // "nothing to warn of".
        if (ServerConfigFile::portInUse(port) && !ServerConfigFile::portHeldByThisProcess(port))
            outcome.portTaken = port;
        // With false no certificate is made: opening the settings only looks at one that exists.
        // The save passes true when encryption is on.
        outcome.fingerprint = ServerConfigFile::certificateFingerprint(dir, false, &outcome.fingerprintError);
        if (!outcome.fingerprint.isEmpty())
            outcome.sha1Fingerprint = ServerConfigFile::certificateSha1Fingerprint(dir, nullptr);
        QFile file(path);
        // No login file yet is not an error. The settings and fingerprints gathered so far still
        // go back, and with `present` unset the account fields are left alone.
        if (!file.exists())
            return outcome;
        outcome.present = true;
        // The error travels as a source text with its arguments and is translated when shown, so
        // it can follow a language change.
        if (!file.open(QIODevice::ReadOnly)) {
            outcome.error = {"FtpServerSetupPlugin",
                             QT_TRANSLATE_NOOP("FtpServerSetupPlugin", "FTP 계정 파일 %1을(를) 읽을 수 없습니다: %2"),
                             {path, file.errorString()}};
            return outcome;
        }
        outcome.record = LoginDatabase::parse(file.readAll());
        return outcome;
    }));
}

// Returns a page without a parent; the stack it is added to takes ownership. The tabs have to be
// built before the settings are shown, because they create the fields that are filled.
QWidget *FtpServerSetupPlugin::buildPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("ftpServerSettingsPage"));
    auto *layout = new QVBoxLayout(page);

    auto *title = new QLabel(page);
    // Widgets are created without text and get it from such closures, so that the same code can
    // set it again in another language.
    retranslateTexts(title, [title] { title->setText(tr("FTP Server")); });
    title->setFrameStyle(QFrame::Box | QFrame::Sunken);
    title->setLineWidth(1);
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);

    // The account, its shared folder and the server's own settings on three tabs: they
    // would not fit the screen together at a finger's row height.
    auto *tabs = new QTabWidget(page);
    tabs->setObjectName(QStringLiteral("settingsTabs"));
    tabs->tabBar()->setStyleSheet(QStringLiteral("QTabBar::tab { min-width: 88px; min-height: %1px; }").arg(kRowHeight));
    // Three tabs of at least 88 pixels need 264 before padding, which leaves no need for scroll
    // arrows on a screen 320 wide.
    tabs->setUsesScrollButtons(false);
    // The order of these calls fixes the indices 0 to 2 by which the closure below names the tabs;
    // a new tab in between must change both.
    tabs->addTab(buildAccountTab(), QString());
    tabs->addTab(buildFolderTab(), QString());
    tabs->addTab(buildServerTab(), QString());
    retranslateTexts(tabs, [tabs] {
        tabs->setTabText(0, tr("계정"));
        tabs->setTabText(1, tr("공유 폴더"));
        tabs->setTabText(2, tr("서버"));
    });
    layout->addWidget(tabs, 1);

    // Refusals and write failures are shown here, where the operator is looking.
    statusLabel = new QLabel(page);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusLabel->setWordWrap(true);
    // The closure reads statusText when it runs, so it repeats whichever message was set last, or
    // an empty text when there is none.
    retranslateTexts(statusLabel, [this] { statusLabel->setText(statusText ? statusText() : QString()); });
    layout->addWidget(statusLabel);
    // Shows the settings known so far, so the fields are not blank while the read task is still
    // running; onReadFinished replaces them.
    showServerSettings(storedSettings);
    return page;
}

// Creates the account widgets that SetConnectWrite reads and onReadFinished fills. Both go through
// the members set here, not through object names.
QWidget *FtpServerSetupPlugin::buildAccountTab()
{
    auto *tab = new QWidget;
    tab->setObjectName(QStringLiteral("accountTab"));
    auto *layout = new QVBoxLayout(tab);

    auto *account = new QGroupBox(tab);
    auto *accountGrid = new QGridLayout(account);
    userLabel = new QLabel(account);
    userEdit = new MyLineEdit(account);
    userEdit->setObjectName(QStringLiteral("userEdit"));
    userEdit->setKeypadMode(KeypadLogic::LowerCase);
    passwordLabel = new QLabel(account);
    passwordEdit = new MyLineEdit(account);
    passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    passwordEdit->setKeypadMode(KeypadLogic::LowerCase);
    passwordEdit->setEchoMode(QLineEdit::Password);
    anonymousBox = new QCheckBox(account);
    anonymousBox->setObjectName(QStringLiteral("anonymousBox"));
    autoConnectBox = new QCheckBox(account);
    autoConnectBox->setObjectName(QStringLiteral("autoConnectBox"));
    retranslateTexts(account, [this, account] {
        account->setTitle(tr("계정 설정"));
        userLabel->setText(tr("User ID"));
        passwordLabel->setText(tr("Password"));
        anonymousBox->setText(tr("익명 연결"));
        autoConnectBox->setText(tr("자동 연결"));
    });
    accountGrid->addWidget(userLabel, 0, 0);
    accountGrid->addWidget(userEdit, 0, 1);
    accountGrid->addWidget(passwordLabel, 1, 0);
    accountGrid->addWidget(passwordEdit, 1, 1);
    accountGrid->addWidget(anonymousBox, 2, 0);
    accountGrid->addWidget(autoConnectBox, 2, 1);
    // clicked is emitted for the operator's touch but not for setChecked(), so code that sets the
    // box itself has to call CheckBoxAnonymity afterwards, as onReadFinished does.
    connect(anonymousBox, &QCheckBox::clicked, this, &FtpServerSetupPlugin::CheckBoxAnonymity);
    connect(autoConnectBox, &QCheckBox::clicked, this, &FtpServerSetupPlugin::AutoConnectFunc);
    layout->addWidget(account);
    layout->addStretch();
    return tab;
}

// The tree lists the folders picked in this session and the one read back. The buttons sit in row
// 2 of the grid because the tree spans rows 0 and 1.
QWidget *FtpServerSetupPlugin::buildFolderTab()
{
    auto *tab = new QWidget;
    tab->setObjectName(QStringLiteral("folderTab"));
    auto *folderLayout = new QVBoxLayout(tab);
    auto *folders = new QGroupBox(tab);
    auto *folderGrid = new QGridLayout(folders);
    folderTree = new QTreeWidget(folders);
    folderTree->setObjectName(QStringLiteral("folderTree"));
    folderTree->setColumnCount(2);
    retranslateTexts(folderTree, [this, folders] {
        folders->setTitle(tr("디렉토리 검색"));
        folderTree->setHeaderLabels({tr("공유파일"), tr("폴더경로")});
    });
    folderTree->setRootIsDecorated(false);
    folderTree->setUniformRowHeights(true);
    folderTree->setTextElideMode(Qt::ElideMiddle);
    // The name as wide as it needs, the path in the rest (shortened in its middle).
    folderTree->header()->setStretchLastSection(true);
    folderTree->header()->setSectionResizeMode(0, QHeaderView::ResizeToContents);
    folderTree->setStyleSheet(QStringLiteral("QTreeWidget::item { min-height: %1px; }").arg(kRowHeight));
    folderGrid->addWidget(folderTree, 0, 0, 2, 2);
    auto *addButton = newFlatButton(QString(), QStringLiteral("./image/Desktop_Folder.png"),
                                 QStringLiteral("addFolderButton"), folders);
    auto *deleteButton = newFlatButton(QString(), QStringLiteral("./image/D1.png"),
                                    QStringLiteral("deleteFolderButton"), folders);
    // One closure serves both buttons although it is tied to the first: they share a parent and so
    // are destroyed together.
    retranslateTexts(addButton, [addButton, deleteButton] {
        addButton->setText(tr(" 추가"));
        deleteButton->setText(tr(" 삭제"));
    });
    addButton->setMinimumHeight(kRowHeight);
    deleteButton->setMinimumHeight(kRowHeight);
    folderGrid->addWidget(addButton, 2, 0);
    folderGrid->addWidget(deleteButton, 2, 1);
    connect(folderTree, &QTreeWidget::itemClicked, this, &FtpServerSetupPlugin::itemValue);
    connect(addButton, &QPushButton::clicked, this, &FtpServerSetupPlugin::DirSearch);
    connect(deleteButton, &QPushButton::clicked, this, &FtpServerSetupPlugin::DirDelect);
    folderLayout->addWidget(folders, 1);
    return tab;
}

// Builds the fields for the server's own configuration. They stay empty, with no encryption choice
// checked, until buildPage calls showServerSettings.
QWidget *FtpServerSetupPlugin::buildServerTab()
{
    auto *tab = new QWidget;
    tab->setObjectName(QStringLiteral("serverTab"));
    auto *grid = new QGridLayout(tab);

    auto *portCaption = new QLabel(tab);
    auto *tableCaption = new QLabel(tab);
    auto *passiveCaption = new QLabel(tab);
    auto *encryptionCaption = new QLabel(tab);
    retranslateTexts(tab, [portCaption, tableCaption, passiveCaption, encryptionCaption] {
        portCaption->setText(tr("포트"));
        tableCaption->setText(tr("동시 접속"));
        passiveCaption->setText(tr("패시브"));
        encryptionCaption->setText(tr("암호화"));
    });
    grid->addWidget(portCaption, 0, 0);
    auto *portRow = new QHBoxLayout;
    portEdit = numberEdit(QStringLiteral("portEdit"), tab);
    tableEdit = numberEdit(QStringLiteral("tableEdit"), tab);
    portRow->addWidget(portEdit);
    portRow->addWidget(tableCaption);
    portRow->addWidget(tableEdit);
    grid->addLayout(portRow, 0, 1);
    grid->addWidget(passiveCaption, 1, 0);
    auto *range = new QHBoxLayout;
    passiveFirstEdit = numberEdit(QStringLiteral("passiveFirstEdit"), tab);
    passiveLastEdit = numberEdit(QStringLiteral("passiveLastEdit"), tab);
    range->addWidget(passiveFirstEdit);
    range->addWidget(new QLabel(QStringLiteral("–"), tab));
    range->addWidget(passiveLastEdit);
    grid->addLayout(range, 1, 1);

    // "암호화: 끔 / 허용 / 필수", with what the choice means for clients.
    grid->addWidget(encryptionCaption, 2, 0);
    auto *choices = new QHBoxLayout;
    choices->setSpacing(2);
    encryptionGroup = new QButtonGroup(tab);
    encryptionGroup->setExclusive(true);
    // Pairs each choice with its object name; the visible text comes from ServerConfigFile, so the
    // wording is kept in one place.
    const std::pair<ServerSettings::Encryption, const char *> kChoices[] = {
        {ServerSettings::Encryption::Off, "encryptionOff"},
        {ServerSettings::Encryption::Allowed, "encryptionAllowed"},
        {ServerSettings::Encryption::Required, "encryptionRequired"},
    };
    for (const auto &[choice, name] : kChoices) {
        auto *button = new QPushButton(tab);
        retranslateTexts(button, [button, choice] { button->setText(ServerConfigFile::encryptionName(choice)); });
        button->setObjectName(QLatin1String(name));
        button->setCheckable(true);
        button->setFocusPolicy(Qt::NoFocus);
        button->setMinimumHeight(kRowHeight);
        button->setMinimumWidth(kRowHeight);
        button->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
        // The enum value is the button's id, and checkedId() is cast straight back to the enum
        // elsewhere. The values must not be negative: QButtonGroup takes -1 as "assign an id" and
        // also returns it for "none checked".
        encryptionGroup->addButton(button, int(choice));
        choices->addWidget(button);
    }
    // Emitted only for a touch; showServerSettings checks a button from code and therefore updates
    // the hint itself.
    connect(encryptionGroup, &QButtonGroup::idClicked, this, &FtpServerSetupPlugin::showEncryptionMeaning);
    // The choice in force stands out from the other two.
    tab->setStyleSheet(QStringLiteral("QPushButton:checked { background-color: #2f6f4f; color: white; font-weight: bold; }"));
    grid->addLayout(choices, 2, 1);
    encryptionHint = new QLabel(tab);
    encryptionHint->setObjectName(QStringLiteral("encryptionHint"));
    encryptionHint->setWordWrap(true);
    // The hint label has to exist before this, since showEncryptionMeaning writes to it. While no
    // choice is checked that method returns without setting a text.
    retranslateTexts(encryptionHint, [this] { showEncryptionMeaning(); });
    grid->addWidget(encryptionHint, 3, 0, 1, 2);
    fingerprintLabel = new QLabel(tab);
    fingerprintLabel->setObjectName(QStringLiteral("fingerprintLabel"));
    fingerprintLabel->setWordWrap(true);
    grid->addWidget(fingerprintLabel, 4, 0, 1, 2);
    // lftp prints and pins the SHA-1 form.
    sha1FingerprintLabel = new QLabel(tab);
    sha1FingerprintLabel->setObjectName(QStringLiteral("sha1FingerprintLabel"));
    sha1FingerprintLabel->setWordWrap(true);
    sha1FingerprintLabel->hide();
    // Set up only after both labels exist, because showFingerprintTexts writes to the two of them.
    retranslateTexts(fingerprintLabel, [this] { showFingerprintTexts(); });
    grid->addWidget(sha1FingerprintLabel, 5, 0, 1, 2);
    // The empty row 6 takes the spare height, so the rows above stay together at the top.
    grid->setRowStretch(6, 1);
    grid->setColumnStretch(1, 1);
    return tab;
}

void FtpServerSetupPlugin::showServerSettings(const ServerSettings &settings)
{
    // The fields are created together in buildServerTab, so this one pointer tells whether the
    // page has been built.
    if (!portEdit)
        return;
    portEdit->setText(QString::number(settings.port));
    tableEdit->setText(QString::number(settings.tableSize));
    passiveFirstEdit->setText(QString::number(settings.passiveFirst));
    passiveLastEdit->setText(QString::number(settings.passiveLast));
    // button() returns null for an id without a button; the choice checked before then stays.
    if (QAbstractButton *button = encryptionGroup->button(int(settings.encryption)))
        button->setChecked(true);
    showEncryptionMeaning();
}

void FtpServerSetupPlugin::showEncryptionMeaning()
{
    // checkedId() is -1 while nothing is checked, which must not be cast to a choice.
    if (!encryptionGroup || encryptionGroup->checkedId() < 0)
        return;
    const auto choice = ServerSettings::Encryption(encryptionGroup->checkedId());
    encryptionHint->setText(ServerConfigFile::encryptionMeaning(choice));
}

void FtpServerSetupPlugin::showFingerprint(const QString &fingerprint, const QString &sha1, const OperatorText &error)
{
    // The raw values are kept, not the finished text, so that the labels can be composed again
    // after a language change.
    shownFingerprint = {fingerprint, sha1, error};
    showFingerprintTexts();
}

void FtpServerSetupPlugin::showFingerprintTexts()
{
    if (!fingerprintLabel)
        return;
    const auto &[fingerprint, sha1, error] = shownFingerprint;
    // Without a fingerprint its place shows the reason instead; an empty reason leaves the label
    // blank.
    fingerprintLabel->setText(fingerprint.isEmpty()
                                  ? error.text()
                                  : tr("인증서 SHA-256 (클라이언트에 등록):") + u'\n' + fingerprintLines(fingerprint));
    // The SHA-1 form is only an addition to the SHA-256 one and is never shown alone; its label is
    // hidden otherwise, so it takes no space.
    const bool showSha1 = !fingerprint.isEmpty() && !sha1.isEmpty();
    sha1FingerprintLabel->setText(showSha1 ? QStringLiteral("SHA-1 (lftp):\n") + fingerprintLines(sha1) : QString());
    sha1FingerprintLabel->setVisible(showSha1);
}

// `error` must not be null: it is written on every path and is empty when the settings are
// acceptable. On a non-numeric field the result is only partly filled, so the caller has to look
// at `error` before using it.
ServerSettings FtpServerSetupPlugin::serverSettingsOnPage(QString *error) const
{
    ServerSettings settings;
    // Each field is paired with the address of its value in the local `settings`, so one loop
    // converts them all.
    const std::pair<MyLineEdit *, int *> fields[] = {
        {portEdit, &settings.port},
        {tableEdit, &settings.tableSize},
        {passiveFirstEdit, &settings.passiveFirst},
        {passiveLastEdit, &settings.passiveLast},
    };
    for (const auto &[edit, value] : fields) {
        // Blanks around a number are dropped, so " 21" gives 21; an empty field or other text
        // fails the conversion and ends the loop at the first such field.
        bool ok = false;
        *value = edit->text().trimmed().toInt(&ok);
        if (!ok) {
            *error = tr("포트, 동시 접속 수와 패시브 포트는 숫자로 입력하세요.");
            return settings;
        }
    }
    settings.encryption = ServerSettings::Encryption(encryptionGroup->checkedId());
    *error = ServerConfigFile::check(settings);
    return settings;
}

// `firstRow` must be the index the row will have in `stack`, as FTPSettingPage selects it by that
// number. The same index is returned, since exactly one row is added.
int FtpServerSetupPlugin::WServerButton(QStackedLayout *stack, int firstRow)
{
    buttonRowIndex = firstRow;
    FTPSettingButtonLayoutSender(stack);

    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("ftpServerSettingsRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *mainButton = newFlatButton(QString(), QStringLiteral("./image/Home.png"),
                                  QStringLiteral("mainButton"), row);
    // A member, unlike its neighbours, because it is disabled while a save runs and enabled again
    // in onWriteFinished.
    registerButton = newFlatButton(QString(), QStringLiteral("./image/+.png"),
                                QStringLiteral("registerButton"), row);
    auto *cancelButton = newFlatButton(QString(), QStringLiteral("./image/Delete2.png"),
                                    QStringLiteral("cancelButton"), row);
    retranslateTexts(row, [this, mainButton, cancelButton] {
        mainButton->setText(tr(" Main"));
        registerButton->setText(tr(" 등록"));
        cancelButton->setText(tr(" 취소"));
    });
    layout->addWidget(mainButton);
    layout->addWidget(registerButton);
    layout->addWidget(cancelButton);
    connect(mainButton, &QPushButton::clicked, this, &FtpServerSetupPlugin::WFTPPemMain);
    connect(registerButton, &QPushButton::clicked, this, &FtpServerSetupPlugin::SetConnectWrite);
    // Cancelling only switches the page; what was typed stays in the fields, and nothing is
    // written.
    connect(cancelButton, &QPushButton::clicked, this, &FtpServerSetupPlugin::WFTPSetMain);

    stack->addWidget(row);
    return buttonRowIndex;
}

// `firstPage` must be the index that the settings page has in the page stack; this method only
// remembers it for FTPSettingPage.
int FtpServerSetupPlugin::FTPSettingButton(QVBoxLayout *column, int firstPage)
{
    pageIndex = firstPage;
    settingButton = new NewPushButton(QString());
    settingButton->setObjectName(QStringLiteral("ftpServerSettingButton"));
    retranslateTexts(settingButton, [this] { settingButton->setText(tr("FTP Server Setting")); });
    column->addWidget(settingButton);
    column->addStretch();
    connect(settingButton, &QPushButton::clicked, this, &FtpServerSetupPlugin::FTPSettingPage);
    return pageIndex;
}

void FtpServerSetupPlugin::setStorageFolders(const QStringList &mountDirs)
{
    // Kept for the next DirSearch; a chooser that is open now is told at once, so it does not go
    // on offering a stick that was pulled out.
    storageFolders = mountDirs;
    if (dirDialog)
        dirDialog->setStorageFolders(storageFolders);
}

void FtpServerSetupPlugin::FTPSettingPage()
{
    // Replaces whatever message an earlier visit left: the port warning if there is one, otherwise
    // an empty line.
    showPortWarning();
    pageStack->setCurrentIndex(pageIndex);
    buttonStack->setCurrentIndex(buttonRowIndex);
}

void FtpServerSetupPlugin::WFTPPemMain()
{
    pageStack->setCurrentIndex(0);
    buttonStack->setCurrentIndex(0);
}

// Shows page 2 with button row 0. The numbers are fixed here, so they depend on the order in which
// the stacks are filled. Used both by the cancel button and after a successful save.
void FtpServerSetupPlugin::WFTPSetMain()
{
    pageStack->setCurrentIndex(2);
    buttonStack->setCurrentIndex(0);
}

// Checks the input on the GUI thread, each refusal leaving a message and writing nothing, then
// hands copies to a task. onWriteFinished takes over from there, whether the task succeeded or
// not.
void FtpServerSetupPlugin::SetConnectWrite()
{
    // setFuture would replace the future being watched, and the outcome of the first save would be
    // lost.
    if (writeWatcher.isRunning())
        return; // one register at a time

    const QString user = userEdit->text();
    const QString password = passwordEdit->text();
    // SECURITY: an account without a shared folder would have no home at all; the
    // server must never be handed an empty one.
    if (!lastAddedFolder || lastAddedFolder->path.isEmpty()) {
        showStatus([] {
            return tr("공유 폴더가 없습니다: \" 추가\"로 공유할 폴더를 먼저 고르세요. "
                      "폴더 없이는 FTP 계정이 아무것도 볼 수 없습니다.");
        });
        return;
    }
    const Folder folder = *lastAddedFolder;

    // Runs before the test for missing credentials, so forbidden characters are reported first.
    // They are refused for an anonymous account too, since its fields are written as well.
    switch (LoginDatabase::check(user, password, folder.name, folder.path)) {
    case LoginDatabase::Refusal::AccountCharacters:
        showStatus([] { return tr("사용자 ID와 비밀번호에는 빈칸이나 줄바꿈을 쓸 수 없습니다."); });
        return;
    case LoginDatabase::Refusal::FolderCharacters:
        showStatus([] { return tr("공유 폴더의 이름이나 경로에 줄바꿈이 있습니다."); });
        return;
    case LoginDatabase::Refusal::None:
        break;
    }

    // An empty password with the stored user ID keeps the stored hash, since the
    // page never shows the password it read back.
    const QByteArray keptHash = password.isEmpty() && user == stored.user ? stored.passwordHash
                                                                            : QByteArray();
    const bool anonymous = anonymousBox->isChecked();
    // With "box1" stored, "box1" and an empty password pass on the kept hash. "box2" and an empty
    // password are refused, because the stored hash belongs to another user ID. An anonymous
    // account needs neither.
    if (!anonymous && (user.isEmpty() || (password.isEmpty() && keptHash.isEmpty()))) {
        // The server would refuse such an account line and nobody could log in.
        showStatus([] { return tr("사용자 ID와 비밀번호를 입력하거나 \"익명 연결\"을 고르세요."); });
        return;
    }

    QString settingsError;
    const ServerSettings settings = serverSettingsOnPage(&settingsError);
    if (!settingsError.isEmpty()) {
        // Said again in the language of the moment after a language change.
        showStatus([this] {
            QString error;
            serverSettingsOnPage(&error);
            return error;
        });
        return;
    }

    // Starts with the kept hash, which is empty unless the stored one is reused; the task replaces
    // it when a password was typed.
    LoginRecord record;
    record.user = user;
    record.passwordHash = keptHash;
    record.folderName = folder.name;
    record.folderPath = folder.path;
    record.anonymous = anonymous;
    record.autoStart = autoConnectBox->isChecked();

    // Takes away the refusal of an earlier attempt, so that it does not stand there during the
    // save.
    showStatus(nullptr);
    registerButton->setEnabled(false);
    const QString dir = LoginDatabase::directory();
    // The port is checked before anything is written: another program listening there
    // would keep the server from starting. On the port in force that may be this
    // program's own server, which is no obstacle.
    const bool portChanged = settings.port != storedSettings.port;
    // portChanged is worked out beforehand because storedSettings belongs to the GUI thread. The
    // task owns its copies, and `mutable` lets it pass its password on as a modifiable array.
    writeWatcher.setFuture(QtConcurrent::run([dir, record, settings, portChanged, password = password.toUtf8()]() mutable {
        WriteOutcome outcome{{}, record, settings, {}, {}, {}};
        // With port 21 in force and this program's server on it, saving 21 again goes on. Changing
        // to 2121 while anything listens there is refused, even if it is this program, because
        // portChanged decides before the holder is asked.
        if (ServerConfigFile::portInUse(settings.port)
            && (portChanged || !ServerConfigFile::portHeldByThisProcess(settings.port))) {
            outcome.result = {false,
                              {"FtpServerSetupPlugin",
                               QT_TRANSLATE_NOOP("FtpServerSetupPlugin",
                                                 "포트 %1은(는) 이미 다른 프로그램이 쓰고 있습니다: 다른 포트를 고르세요."),
                               {QString::number(settings.port)}}};
            return outcome;
        }
        // Hashed here and not on the GUI thread. An empty hash means failure, and the task returns
        // before either file is touched.
        if (!password.isEmpty()) {
            outcome.record.passwordHash = LoginDatabase::hashPassword(password);
            if (outcome.record.passwordHash.isEmpty()) {
                outcome.result = {false,
                                  {"FtpServerSetupPlugin",
                                   QT_TRANSLATE_NOOP("FtpServerSetupPlugin", "비밀번호를 해시로 바꾸지 못했습니다."), {}}};
                return outcome;
            }
        }
        // The login database comes first; if that fails, the server configuration is left as it
        // was.
        outcome.result = LoginDatabase::write(dir, outcome.record);
        if (!outcome.result.ok)
            return outcome;
        const ServerConfigFile::WriteResult conf = ServerConfigFile::write(dir, settings);
        if (!conf.ok) {
            outcome.result = {false, conf.error};
            return outcome;
        }
        // With encryption on, the certificate is made now, so that its fingerprint can
        // be shown (and pinned by clients) before the server first starts.
        outcome.fingerprint = ServerConfigFile::certificateFingerprint(
            dir, settings.encryption != ServerSettings::Encryption::Off, &outcome.fingerprintError);
        if (!outcome.fingerprint.isEmpty())
            outcome.sha1Fingerprint = ServerConfigFile::certificateSha1Fingerprint(dir, nullptr);
        // A missing certificate does not make the save fail: the result stays ok, and
        // fingerprintError is shown where the fingerprint would be.
        return outcome;
    }));
}

void FtpServerSetupPlugin::onWriteFinished()
{
    const WriteOutcome outcome = writeWatcher.result();
    // Enabled again before the outcome is looked at, so the operator can retry after a failure.
    if (registerButton)
        registerButton->setEnabled(true);
    if (!outcome.result.ok) {
        if (outcome.result.openFailed)
            qWarning("Couldn't Open");
        else
            qCWarning(lcFtpSettings).noquote() << outcome.result.error.text();
        // On failure the page stays open with the typed values and the reason, and `stored` and
        // `storedSettings` keep their old contents.
        showStatus(outcome.result.error);
        emit writeFinished(false);
        return;
    }
    // Taken from the outcome, not from the page, because only the outcome has the new hash. The
    // next save with an empty password field relies on it.
    stored = outcome.record;
    storedSettings = outcome.settings;
    portTaken = 0;   // the port was checked at the save
    showFingerprint(outcome.fingerprint, outcome.sha1Fingerprint, outcome.fingerprintError);
    if (passwordEdit)
        passwordEdit->clear();
    // Only a successful save leaves the page.
    if (pageStack && buttonStack)
        WFTPSetMain();
    // Emitted last, so that a receiver finds the members and the page already up to date.
    emit writeFinished(true);
}

void FtpServerSetupPlugin::onReadFinished()
{
    const ReadOutcome outcome = readWatcher.result();
    if (!outcome.error.isEmpty()) {
        qCWarning(lcFtpSettings).noquote() << outcome.error.text();
        showStatus(outcome.error);
    }
    // Applied even when the login file could not be read: the server's configuration is read
    // separately from it.
    storedSettings = outcome.settings;
    showServerSettings(storedSettings);
    portTaken = outcome.portTaken;
    // An unreadable login file has already put its message into the only status line, so it keeps
    // it. The port warning then appears when the page is next opened.
    if (portTaken != 0 && outcome.error.isEmpty())
        showPortWarning();
    showFingerprint(outcome.fingerprint, outcome.sha1Fingerprint, outcome.fingerprintError);
    // Only a record that was really read may replace `stored`; otherwise an empty one would take
    // its place and fill the account fields.
    if (outcome.present && outcome.error.isEmpty() && userEdit) {
        stored = outcome.record;
        userEdit->setText(stored.user);
        anonymousBox->setChecked(stored.anonymous);
        autoConnectBox->setChecked(stored.autoStart);
        // setChecked() emits no clicked signal, so the fields are enabled or disabled to match by
        // hand.
        CheckBoxAnonymity();
        // Adding the row also makes this the folder to register, so the operator can save other
        // changes without choosing it again.
        if (!stored.folderName.isEmpty() || !stored.folderPath.isEmpty())
            addFolderRow({stored.folderName, stored.folderPath});
    }
    // Emitted after every read, also when the login file was missing or unreadable.
    emit loaded();
}

// The fields are only disabled, not cleared: their text returns to use when the box is unchecked,
// and registering still reads it.
void FtpServerSetupPlugin::CheckBoxAnonymity()
{
    const bool enabled = !anonymousBox->isChecked();
    userLabel->setEnabled(enabled);
    userEdit->setEnabled(enabled);
    passwordLabel->setEnabled(enabled);
    passwordEdit->setEnabled(enabled);
}

void FtpServerSetupPlugin::AutoConnectFunc()
{
    // The box is read when registering: AutoStart=1 makes the FTP connection
    // plug-in start the server when the program starts.
}

void FtpServerSetupPlugin::DirSearch()
{
    if (dirDialog)
        return; // already open
    // Created without a parent, so dirDialog alone owns it. Storage folders that change later
    // reach it through setStorageFolders.
    dirDialog.reset(new DirDialog(nullptr, shareRoot, storageFolders));
    dirDialog->setStyleSheet(QStringLiteral("QWidget {background-color: beige;}"));
    // Modal without a nested event loop. Not open(): it makes the dialog modal only to
    // its parent window, and it has none, so the page behind it would take touches.
    dirDialog->setWindowModality(Qt::ApplicationModal);
    // finished comes for accepting and rejecting alike, so the chooser is released either way.
    connect(dirDialog.get(), &QDialog::finished, this, &FtpServerSetupPlugin::onDirDialogFinished);
    // Inside the program's window (the screen), wherever the window manager would put it.
    if (QWidget *window = pageStack && pageStack->parentWidget() ? pageStack->parentWidget()->window() : nullptr)
        dirDialog->fitInto(QRect(window->mapToGlobal(QPoint(0, 0)), window->size()));
    // Returns at once; the choice arrives later in onDirDialogFinished.
    dirDialog->show();
}

void FtpServerSetupPlugin::onDirDialogFinished(int result)
{
    // The name and path are copied out before the chooser is released below. Cancelling adds no
    // row.
    if (result == QDialog::Accepted && folderTree)
        addFolderRow({dirDialog->getName(), dirDialog->getPath()});
    // An empty dirDialog is what allows DirSearch to open the next chooser.
    dirDialog.reset();
}

// Only the folder added last is registered, as the login record holds one: after adding /mnt/a and
// then /mnt/b, the tree lists both and the save writes /mnt/b.
void FtpServerSetupPlugin::addFolderRow(const Folder &folder)
{
    auto *item = new QTreeWidgetItem(folderTree);
    item->setText(0, folder.name);
    item->setText(1, folder.path);
    lastAddedFolder = folder;
}

void FtpServerSetupPlugin::DirDelect()
{
    // takeTopLevelItem hands the item over to the caller, hence the delete; for a row that does
    // not exist it returns null, and deleting that does nothing.
    if (selectedRow != -1)
        delete folderTree->takeTopLevelItem(selectedRow);
}

void FtpServerSetupPlugin::itemValue(QTreeWidgetItem *)
{
    // The row is read from the view's current index, since the item itself is not used; -1 stands
    // for no row.
    selectedRow = folderTree->currentIndex().row();
    qCDebug(lcFtpSettings) << "folder row" << selectedRow << "chosen";
}

// Takes a function, not a string, so that the message can be produced again in the language of the
// moment. A null function clears the line.
void FtpServerSetupPlugin::showStatus(std::function<QString()> text)
{
    statusText = std::move(text);
    // Before the page is built there is no label; the text is kept in statusText, and the closure
    // in buildPage shows it.
    if (statusLabel)
        statusLabel->setText(statusText ? statusText() : QString());
}

void FtpServerSetupPlugin::showStatus(const OperatorText &text)
{
    // For errors that come back from the tasks. The text is copied into the closure, which
    // outlives the caller's outcome.
    if (text.isEmpty())
        showStatus(nullptr);
    else
        showStatus([text] { return text.text(); });
}

void FtpServerSetupPlugin::showPortWarning()
{
    // No conflict also means clearing the line, whatever message stood there.
    if (portTaken == 0) {
        showStatus(nullptr);
        return;
    }
    // The number is copied, so the message keeps naming the port it was raised for even after
    // portTaken has been reset.
    showStatus([port = portTaken] {
        return tr("포트 %1은(는) 이미 다른 프로그램이 쓰고 있어 FTP 서버가 시작되지 않습니다: "
                  "\"서버\"에서 다른 포트를 고르세요.")
            .arg(port);
    });
}
