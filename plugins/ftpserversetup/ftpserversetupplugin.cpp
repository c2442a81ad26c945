/*
 * Builds the settings page and button row for the FTP server's login database and moves the data
 * between them and the file. The page is filled by a background read, and a register checks the
 * fields on the screen's thread, then hashes and writes in a background task. Two future watchers
 * bring the outcomes back to the handlers that update the widgets. The last record read or written
 * is kept, so that an empty password field can mean "unchanged". The host must have handed over
 * both stacks before a navigation button is pressed, because the page switches use them directly.
 */
#include "ftpserversetupplugin.h"

#include "dirdialog.h"
#include "mylineedit.h"
#include "remakeinstance.h"

#include <QCheckBox>
#include <QDebug>
#include <QFile>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>
#include <QPushButton>
#include <QStackedLayout>
#include <QTreeWidget>
#include <QVBoxLayout>
#include <QtConcurrent/QtConcurrentRun>

FtpServerSetupPlugin::FtpServerSetupPlugin()
{
    // Connected before a future is set, so that no result is missed. The handlers run in this
    // object's thread and may therefore touch widgets.
    connect(&writeWatcher, &QFutureWatcherBase::finished, this, &FtpServerSetupPlugin::onWriteFinished);
    connect(&readWatcher, &QFutureWatcherBase::finished, this, &FtpServerSetupPlugin::onReadFinished);
}

FtpServerSetupPlugin::~FtpServerSetupPlugin()
{
    // The tasks run code of this plug-in, so they must end before it can be unloaded; a register
    // under way is also completed. A watcher that was never given a future returns at once.
    writeWatcher.waitForFinished();
    readWatcher.waitForFinished();
}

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
    // The new page starts with an empty tree, so the folder, record and row remembered from an
    // earlier page must not carry over.
    lastAddedFolder.reset();
    stored = LoginRecord();
    selectedRow = -1;
    stack->addWidget(buildPage());

    // Show what is set: read the login database back without blocking the screen.
    const QString path = LoginDatabase::filePath(LoginDatabase::directory());
    // The task captures only the path, by value, and touches no member or widget, which lets it
    // run in a pool thread.
    readWatcher.setFuture(QtConcurrent::run([path]() {
        ReadOutcome outcome;
        QFile file(path);
        // A missing file is no error: the outcome keeps present == false with an empty error, and
        // the page stays blank.
        if (!file.exists())
            return outcome;
        outcome.present = true;
        if (!file.open(QIODevice::ReadOnly)) {
            outcome.error = QStringLiteral("Couldn't read %1: %2").arg(path, file.errorString());
            return outcome;
        }
        outcome.record = LoginDatabase::parse(file.readAll());
        return outcome;
    }));
}

// Returns the page without a parent; the caller puts it into the stack. The widgets needed later
// are kept in QPointers, which turn null if the page is destroyed.
QWidget *FtpServerSetupPlugin::buildPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("ftpServerSettingsPage"));
    auto *layout = new QVBoxLayout(page);

    auto *title = new QLabel(QStringLiteral("FTP Server"), page);
    title->setFrameStyle(QFrame::Box | QFrame::Sunken);
    title->setLineWidth(1);
    title->setAlignment(Qt::AlignHCenter);
    layout->addWidget(title);

    auto *account = new QGroupBox(QStringLiteral("계정 설정"), page);
    auto *accountGrid = new QGridLayout(account);
    userLabel = new QLabel(QStringLiteral("User ID"), account);
    userEdit = new MyLineEdit(account);
    userEdit->setObjectName(QStringLiteral("userEdit"));
    userEdit->setKeypadMode(KeypadLogic::LowerCase);
    passwordLabel = new QLabel(QStringLiteral("Password"), account);
    passwordEdit = new MyLineEdit(account);
    passwordEdit->setObjectName(QStringLiteral("passwordEdit"));
    passwordEdit->setKeypadMode(KeypadLogic::LowerCase);
    passwordEdit->setEchoMode(QLineEdit::Password);
    anonymousBox = new QCheckBox(QStringLiteral("익명 연결"), account);
    anonymousBox->setObjectName(QStringLiteral("anonymousBox"));
    autoConnectBox = new QCheckBox(QStringLiteral("자동 연결"), account);
    autoConnectBox->setObjectName(QStringLiteral("autoConnectBox"));
    accountGrid->addWidget(userLabel, 0, 0);
    accountGrid->addWidget(userEdit, 0, 1);
    accountGrid->addWidget(passwordLabel, 1, 0);
    accountGrid->addWidget(passwordEdit, 1, 1);
    accountGrid->addWidget(anonymousBox, 2, 0);
    accountGrid->addWidget(autoConnectBox, 2, 1);
    // clicked, unlike toggled, is not sent by setChecked(), so code that sets the box must call
    // CheckBoxAnonymity itself.
    connect(anonymousBox, &QCheckBox::clicked, this, &FtpServerSetupPlugin::CheckBoxAnonymity);
    connect(autoConnectBox, &QCheckBox::clicked, this, &FtpServerSetupPlugin::AutoConnectFunc);
    layout->addWidget(account);
    layout->addStretch();

    auto *folders = new QGroupBox(QStringLiteral("디렉토리 검색"), page);
    auto *folderGrid = new QGridLayout(folders);
    folderTree = new QTreeWidget(folders);
    folderTree->setObjectName(QStringLiteral("folderTree"));
    folderTree->setColumnCount(2);
    folderTree->setHeaderLabels({QStringLiteral("공유파일"), QStringLiteral("폴더경로")});
    folderGrid->addWidget(folderTree, 0, 0, 2, 2);
    auto *addButton = newFlatButton(QStringLiteral(" 추가"), QStringLiteral("./image/Desktop_Folder.png"),
                                 QStringLiteral("addFolderButton"), folders);
    auto *deleteButton = newFlatButton(QStringLiteral(" 삭제"), QStringLiteral("./image/D1.png"),
                                    QStringLiteral("deleteFolderButton"), folders);
    folderGrid->addWidget(addButton, 2, 0);
    folderGrid->addWidget(deleteButton, 2, 1);
    connect(folderTree, &QTreeWidget::itemClicked, this, &FtpServerSetupPlugin::itemValue);
    connect(addButton, &QPushButton::clicked, this, &FtpServerSetupPlugin::DirSearch);
    connect(deleteButton, &QPushButton::clicked, this, &FtpServerSetupPlugin::DirDelect);
    layout->addWidget(folders);
    layout->addStretch();

    // Refusals and write failures are shown here, where the operator is looking.
    statusLabel = new QLabel(page);
    statusLabel->setObjectName(QStringLiteral("statusLabel"));
    statusLabel->setWordWrap(true);
    layout->addWidget(statusLabel);
    return page;
}

// Appends the row to the stack but shows it later by firstRow, so the stack must already hold
// exactly that many rows: with firstRow 2, two rows come before it.
int FtpServerSetupPlugin::WServerButton(QStackedLayout *stack, int firstRow)
{
    buttonRowIndex = firstRow;
    FTPSettingButtonLayoutSender(stack);

    auto *row = new QWidget;
    row->setObjectName(QStringLiteral("ftpServerSettingsRow"));
    auto *layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto *mainButton = newFlatButton(QStringLiteral(" Main"), QStringLiteral("./image/Home.png"),
                                  QStringLiteral("mainButton"), row);
    registerButton = newFlatButton(QStringLiteral(" 등록"), QStringLiteral("./image/+.png"),
                                QStringLiteral("registerButton"), row);
    auto *cancelButton = newFlatButton(QStringLiteral(" 취소"), QStringLiteral("./image/Delete2.png"),
                                    QStringLiteral("cancelButton"), row);
    layout->addWidget(mainButton);
    layout->addWidget(registerButton);
    layout->addWidget(cancelButton);
    connect(mainButton, &QPushButton::clicked, this, &FtpServerSetupPlugin::WFTPPemMain);
    connect(registerButton, &QPushButton::clicked, this, &FtpServerSetupPlugin::SetConnectWrite);
    connect(cancelButton, &QPushButton::clicked, this, &FtpServerSetupPlugin::WFTPSetMain);

    stack->addWidget(row);
    return buttonRowIndex;
}

// firstPage is only remembered here. It must equal the index at which FTPServerConnect's page
// lands in the page stack, since FTPSettingPage selects by that number.
int FtpServerSetupPlugin::FTPSettingButton(QVBoxLayout *column, int firstPage)
{
    pageIndex = firstPage;
    settingButton = new NewPushButton(QStringLiteral("FTP Server Setting"));
    settingButton->setObjectName(QStringLiteral("ftpServerSettingButton"));
    column->addWidget(settingButton);
    column->addStretch();
    connect(settingButton, &QPushButton::clicked, this, &FtpServerSetupPlugin::FTPSettingPage);
    return pageIndex;
}

// Page and button row live in separate stacks and must be switched together. An old message is
// cleared first.
void FtpServerSetupPlugin::FTPSettingPage()
{
    showStatus({});
    pageStack->setCurrentIndex(pageIndex);
    buttonStack->setCurrentIndex(buttonRowIndex);
}

void FtpServerSetupPlugin::WFTPPemMain()
{
    pageStack->setCurrentIndex(0);
    buttonStack->setCurrentIndex(0);
}

// Serves the cancel button and a successful register alike; it only switches pages and leaves the
// input fields as they are.
void FtpServerSetupPlugin::WFTPSetMain()
{
    pageStack->setCurrentIndex(2);
    buttonStack->setCurrentIndex(0);
}

void FtpServerSetupPlugin::SetConnectWrite()
{
    if (writeWatcher.isRunning())
        return; // one register at a time

    const QString user = userEdit->text();
    const QString password = passwordEdit->text();
    // The record has room for one folder, the one added last: after rows A and B, B is written.
    // Without one, name and path are empty.
    const Folder folder = lastAddedFolder.value_or(Folder{});

    // Empty texts pass this check; whether an account may be empty is decided further down.
    switch (LoginDatabase::check(user, password, folder.name, folder.path)) {
    case LoginDatabase::Refusal::AccountCharacters:
        showStatus(QStringLiteral("User ID and password must not contain blanks or line ends."));
        return;
    case LoginDatabase::Refusal::FolderCharacters:
        showStatus(QStringLiteral("The shared folder's name or path holds a line end."));
        return;
    case LoginDatabase::Refusal::None:
        break;
    }

    // An empty password with the stored user ID keeps the stored hash, since the
    // page never shows the password it read back.
    const QByteArray keptHash = password.isEmpty() && user == stored.user ? stored.passwordHash
                                                                            : QByteArray();
    const bool anonymous = anonymousBox->isChecked();
    // With "bob" stored, "bob" and an empty password pass with the kept hash, while "amy" and an
    // empty password are refused. An anonymous setup needs no account, but one given in the
    // disabled fields is still stored.
    if (!anonymous && (user.isEmpty() || (password.isEmpty() && keptHash.isEmpty()))) {
        // The server would refuse such an account line and nobody could log in.
        showStatus(QStringLiteral("Enter a user ID and a password, or check 익명 연결."));
        return;
    }

    LoginRecord record;
    record.user = user;
    // Holds only until the task replaces it, which happens when a password was typed.
    record.passwordHash = keptHash;
    record.folderName = folder.name;
    record.folderPath = folder.path;
    record.anonymous = anonymous;
    record.autoStart = autoConnectBox->isChecked();

    showStatus({});
    // Stays disabled until onWriteFinished, so every path through the task has to end there.
    registerButton->setEnabled(false);
    const QString dir = LoginDatabase::directory();
    // Hashing is slow by design and the write waits for the disk, so both run off the screen's
    // thread, on copies of the values. The lambda is mutable because it fills in the hash.
    writeWatcher.setFuture(QtConcurrent::run([dir, record, password = password.toUtf8()]() mutable {
        if (!password.isEmpty()) {
            record.passwordHash = LoginDatabase::hashPassword(password);
            if (record.passwordHash.isEmpty())
                return WriteOutcome{{false, QStringLiteral("The password could not be hashed.")}, record};
        }
        // The record goes back with the result, since the new hash exists only in the task's copy.
        return WriteOutcome{LoginDatabase::write(dir, record), record};
    }));
}

void FtpServerSetupPlugin::onWriteFinished()
{
    const WriteOutcome outcome = writeWatcher.result();
    if (registerButton)
        registerButton->setEnabled(true);
    if (!outcome.result.ok) {
        // The log gets the short text for this kind of failure; the page shows the path and the
        // reason too.
        if (outcome.result.error.startsWith(QLatin1String("Couldn't Open")))
            qWarning("Couldn't Open");
        else
            qWarning().noquote() << outcome.result.error;
        showStatus(outcome.result.error);
        emit writeFinished(false);
        return;
    }
    // Replaced only after a successful write, so it matches the file. After a failure the typed
    // password also stays in its field for another try.
    stored = outcome.record;
    // From here an empty field stands for the hash just stored.
    if (passwordEdit)
        passwordEdit->clear();
    if (pageStack && buttonStack)
        WFTPSetMain();
    emit writeFinished(true);
}

void FtpServerSetupPlugin::onReadFinished()
{
    const ReadOutcome outcome = readWatcher.result();
    if (!outcome.error.isEmpty()) {
        qWarning().noquote() << outcome.error;
        showStatus(outcome.error);
    }
    // Runs only for a file that was read, and only while the page still exists.
    if (outcome.present && outcome.error.isEmpty() && userEdit) {
        stored = outcome.record;
        userEdit->setText(stored.user);
        anonymousBox->setChecked(stored.anonymous);
        autoConnectBox->setChecked(stored.autoStart);
        // setChecked() sends no clicked signal, so the account fields are enabled or disabled by
        // hand.
        CheckBoxAnonymity();
        // Going through addFolderRow also makes this the last added folder, so registering again
        // without choosing another one keeps it.
        if (!stored.folderName.isEmpty() || !stored.folderPath.isEmpty())
            addFolderRow({stored.folderName, stored.folderPath});
    }
    // Sent after an absent file and a failed read as well, so it marks the end of the attempt, not
    // its success.
    emit loaded();
}

// Reads the box rather than an argument, so it works both as a slot and as a direct call.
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
    // The dialog has no parent, so dirDialog owns it. It gets the folders known now; a later
    // setStorageFolders() counts from the next opening.
    dirDialog.reset(new DirDialog(nullptr, shareRoot, storageFolders));
    dirDialog->setStyleSheet(QStringLiteral("QWidget {background-color: beige;}"));
    // Modal without a nested event loop. Not open(): it makes the dialog modal only to
    // its parent window, and it has none, so the page behind it would take touches.
    dirDialog->setWindowModality(Qt::ApplicationModal);
    connect(dirDialog.get(), &QDialog::finished, this, &FtpServerSetupPlugin::onDirDialogFinished);
    dirDialog->show();
}

void FtpServerSetupPlugin::onDirDialogFinished(int result)
{
    if (result == QDialog::Accepted && folderTree)
        addFolderRow({dirDialog->getName(), dirDialog->getPath()});
    // Called from within the dialog's own finished signal, so the deleter uses deleteLater();
    // deleting at once would destroy the sender while it is still emitting. The pointer is null
    // right away, which lets DirSearch open a new one.
    dirDialog.reset();
}

void FtpServerSetupPlugin::addFolderRow(const Folder &folder)
{
    // Giving the tree as parent appends the item at top level and makes the tree its owner.
    auto *item = new QTreeWidgetItem(folderTree);
    item->setText(0, folder.name);
    item->setText(1, folder.path);
    lastAddedFolder = folder;
}

void FtpServerSetupPlugin::DirDelect()
{
    // -1 means that no row was touched yet. takeTopLevelItem() hands ownership to the caller,
    // hence the delete; for a row out of range it returns null, and the delete does nothing.
    if (selectedRow != -1)
        delete folderTree->takeTopLevelItem(selectedRow);
}

void FtpServerSetupPlugin::itemValue(QTreeWidgetItem *)
{
    // Every item is top-level, so the row within the parent is also the index that
    // takeTopLevelItem() expects.
    selectedRow = folderTree->currentIndex().row();
    qDebug("%d", selectedRow);
}

void FtpServerSetupPlugin::showStatus(const QString &text)
{
    if (statusLabel)
        statusLabel->setText(text);
}
