/*
 * Leads a backup from the tap on its button to the stick that can be pulled afterwards.
 * backUpSelected() collects the possible targets and goes to choose(), either directly or through
 * the choices ask() puts up; choose() checks the devices again and emits one of two request
 * signals. It first notes which queue row to expect, so that rowAdded() can claim that row and
 * rowChanged() can wait for its end, when offerEject() marks the eject button. Notes are kept as
 * functions rather than strings, so a language change can word them anew.
 */
#include "backuppanel.h"

#include "automount.h"
#include "backupplan.h"
#include "storagelog.h"
#include "transferrequests.h"
#include "usbdevices.h"

#include <QEvent>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QResizeEvent>
#include <QStyle>
#include <QVBoxLayout>

#include <utility>

namespace {

// Finger-sized, as every target on the screen.
constexpr int kTouchHeight = 48;

// Marker of the FTP server among the choices (a device key is never empty).
const QString kServerKey;

// A choice that shows a long stick name whole where it fits, cut in the middle where not.
class ChoiceButton : public QPushButton
{
public:
    ChoiceButton(const QString &fullText, QWidget *parent) : QPushButton(parent), m_fullText(fullText)
    {
        setMinimumHeight(kTouchHeight);
        setFocusPolicy(Qt::NoFocus);
        // Ignoring the text's width lets the layout make the button narrower than its name;
        // elide() then shortens what is shown, while tooltip and accessible name stay whole.
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Fixed);
        setAccessibleName(fullText);
        setToolTip(fullText);
        setText(fullText);
    }
    void setFullText(const QString &text)
    {
        // The full text is replaced first, since elide() works from it.
        m_fullText = text;
        setAccessibleName(text);
        setToolTip(text);
        elide();
    }

protected:
    // Each new width is cut from m_fullText, not from the text shown, so a button that grows gets
    // its missing middle back.
    void resizeEvent(QResizeEvent *event) override
    {
        QPushButton::resizeEvent(event);
        elide();
    }

private:
    // A button 200 pixels wide leaves 184 for the text; below 16 the width is held at 0 instead of
    // going negative.
    void elide() { setText(fontMetrics().elidedText(m_fullText, Qt::ElideMiddle, qMax(0, width() - 16))); }

    QString m_fullText;
};

// Gives an empty key when there is no item, which backUpSelected() takes as nothing selected.
QString keyOfItem(const QListWidgetItem *item)
{
    return item ? item->data(Qt::UserRole).toString() : QString();
}

} // namespace

// Builds the widgets first and connects the outside signals after, because the slots use those
// widgets. The devices, the list and the queue are only pointed to and must outlive the panel's
// use of them.
BackupPanel::BackupPanel(UsbDevices *devices, QListWidget *deviceList, TransferQueue *queue, QWidget *parent)
    : QWidget(parent), m_devices(devices), m_deviceList(deviceList), m_queue(queue)
{
    setObjectName(QStringLiteral("backupPanel"));
    auto *button = new QPushButton(QIcon(QStringLiteral("./image/usb2.png")), QString(), this);
    button->setObjectName(QStringLiteral("backupButton"));
    button->setFlat(true);
    button->setFocusPolicy(Qt::NoFocus);
    button->setMinimumHeight(kTouchHeight);
    // Held in a QPointer because the button may move to another parent and be destroyed apart from
    // this panel.
    m_backupButton = button;
    connect(button, &QPushButton::clicked, this, &BackupPanel::backUpSelected);

    m_question = new QLabel(this);
    m_question->setObjectName(QStringLiteral("backupQuestion"));
    m_question->setWordWrap(true);
    m_question->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    m_choices = new QWidget(this);
    m_choiceLayout = new QVBoxLayout(m_choices);
    m_choiceLayout->setContentsMargins(0, 0, 0, 0);
    m_choiceLayout->setSpacing(2);
    m_cancelButton = new QPushButton(this);
    m_cancelButton->setObjectName(QStringLiteral("backupCancelButton"));
    m_cancelButton->setMinimumHeight(kTouchHeight);
    m_cancelButton->setFocusPolicy(Qt::NoFocus);
    connect(m_cancelButton, &QPushButton::clicked, this, &BackupPanel::cancel);
    m_note = new QLabel(this);
    m_note->setObjectName(QStringLiteral("backupNote"));
    m_note->setWordWrap(true);
    m_note->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(2);
    layout->addWidget(m_question);
    layout->addWidget(m_choices);
    layout->addWidget(m_cancelButton);
    layout->addWidget(m_note);
    // Needs m_note to exist already. Together with the empty note that follows, it leaves the
    // panel hidden until there is something to ask or say.
    clearChoices();
    say({});

    connect(m_devices, &UsbDevices::scanned, this, &BackupPanel::rescanned);
    // The stick offered for pulling stays the one shown, whatever was asked for meanwhile.
    connect(m_devices, &UsbDevices::informationReady, this, [this](const QString &key) {
        // Asks again for the offered stick when information on another one arrives. A signal that
        // carries m_ejectKey itself passes without a new request, which keeps this from going
        // round in circles.
        if (!m_ejectKey.isEmpty() && key != m_ejectKey)
            m_devices->showInformation(m_ejectKey);
    });
    // Touching another stick leaves what was offered for the one before.
    connect(m_deviceList, &QListWidget::itemClicked, this, [this](QListWidgetItem *item) {
        // itemClicked comes from a user's click and not from setCurrentRow(), so the selection
        // made in offerEject() does not end its own offer.
        if (!m_ejectKey.isEmpty() && keyOfItem(item) != m_ejectKey)
            clearEjectOffer();
    });
    connect(m_queue, &TransferQueue::rowAdded, this, &BackupPanel::rowAdded);
    connect(m_queue, &TransferQueue::rowChanged, this, &BackupPanel::rowChanged);
    connect(m_queue, &TransferQueue::rowRemoved, this, [this](int id) {
        // A row removed before its end is no longer followed, and no stick is offered for it.
        if (id == m_rowId)
            m_rowId = -1;
    });
    connect(m_queue, &TransferQueue::refused, this, [this] {
        // The window tells why; the request has no row to follow.
        if (std::exchange(m_awaitingRow, false))
            say({});
    });
    retranslate();
}

void BackupPanel::setEjectButton(QPushButton *eject)
{
    // Until this is called markEject() does nothing, though the offer itself still works.
    m_ejectButton = eject;
    // Only while marked: the rest of its look is the row's.
    eject->setStyleSheet(QStringLiteral("QPushButton[suggested=\"true\"] { background-color: #ffd54f; "
                                        "border: 3px solid #e65100; border-radius: 6px; }"));
    // The tap on the button takes up the offer, so the mark and the note go with it.
    connect(eject, &QPushButton::clicked, this, [this] {
        if (!m_ejectKey.isEmpty())
            clearEjectOffer();
    });
}

QString BackupPanel::note() const
{
    return m_note->text();
}

void BackupPanel::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::LanguageChange)
        retranslate();
    QWidget::changeEvent(event);
}

// Words all visible text anew. It is also how ask() fills in its question, so it must cope with
// being called at any time after construction.
void BackupPanel::retranslate()
{
    if (m_backupButton)
        m_backupButton->setText(tr("백업"));
    m_cancelButton->setText(tr("취소"));
    for (auto *choice : m_choices->findChildren<ChoiceButton *>()) {
        // Only the server's choice has a translated name; the others show device keys, which are
        // the same in every language.
        if (choice->property("targetKey").toString().isEmpty())
            choice->setFullText(tr("FTP 서버"));
    }
    if (m_asking) {
        // Falls back to the remembered key when the stick is no longer among the devices.
        const UsbDevice *source = m_devices->deviceOf(m_askedFor);
        m_question->setText(tr("%1: 어디에 백업할까요?").arg(source ? source->key : m_askedFor));
    }
    m_note->setText(m_noteText ? m_noteText() : QString());
}

// Replaces the note and decides whether the panel shows at all. An empty function clears the note.
void BackupPanel::say(std::function<QString()> text)
{
    m_noteText = std::move(text);
    m_note->setText(m_noteText ? m_noteText() : QString());
    m_note->setVisible(!m_note->text().isEmpty());
    // isHidden() tells whether the note itself was hidden. isVisible() would also be false while
    // the panel is hidden, and the panel would then never come back for a new note.
    setVisible(m_asking || !m_note->isHidden());
}

bool BackupPanel::ftpConnected() const
{
    // The queue may have no remote at all, which counts as not connected.
    return m_queue->remote() && m_queue->remote()->remoteConnected();
}

// With A as the source, B read-only, C writable and the server connected, the result is C and then
// the server, and readOnlyOthers is 1. The server is not part of that count.
QList<BackupPanel::Target> BackupPanel::targetsFor(const UsbDevice &source, int *readOnlyOthers) const
{
    QList<Target> targets;
    *readOnlyOthers = 0;
    for (const UsbDevice &device : m_devices->devices()) {
        // The source is left out by mount folder as well as by key, so a backup is not offered
        // onto the folder it reads from.
        if (device.key == source.key || device.mountDir.isEmpty() || device.mountDir == source.mountDir)
            continue;
        // Nothing can be written there: not offered, but said when it is all there is.
        if (mountIsReadOnly(device.mountDir)) {
            ++*readOnlyOthers;
            continue;
        }
        targets.append({device.key, device.key});
    }
    if (ftpConnected())
        targets.append({kServerKey, tr("FTP 서버")});
    return targets;
}

void BackupPanel::backUpSelected()
{
    // A new attempt starts clean: the offer and the question of the one before go, whatever comes
    // of this one.
    clearEjectOffer();
    clearChoices();
    const QString key = keyOfItem(m_deviceList->currentItem());
    const UsbDevice *source = key.isEmpty() ? nullptr : m_devices->deviceOf(key);
    if (!source) {
        say([] { return tr("백업할 장치를 먼저 목록에서 선택하세요."); });
        return;
    }
    if (source->mountDir.isEmpty()) {
        say([] { return tr("마운트되어 있지 않은 장치는 백업할 수 없습니다."); });
        return;
    }
    int readOnly = 0;
    const QList<Target> targets = targetsFor(*source, &readOnly);
    if (targets.isEmpty()) {
        // The count from targetsFor() picks the message: other sticks exist but refuse writing, or
        // there is nothing to back up to.
        if (readOnly > 0)
            say([] { return tr("다른 USB 장치가 읽기 전용이라 백업할 수 없습니다."); });
        else
            say([] { return tr("백업을 받을 다른 USB 장치나 FTP 서버가 없습니다."); });
        return;
    }
    // Only a single stick is used without asking. A single server still goes through ask(), so an
    // upload needs a second tap.
    if (targets.size() == 1 && !targets.front().key.isEmpty()) {
        choose(source->key, targets.front());
        return;
    }
    ask(*source, targets);
}

void BackupPanel::ask(const UsbDevice &source, const QList<Target> &targets)
{
    // rescanned() calls this again while a question is open; without the clearing, the choices
    // would pile up.
    clearChoices();
    m_asking = true;
    m_askedFor = source.key;
    for (const Target &target : targets) {
        auto *choice = new ChoiceButton(target.shown, m_choices);
        choice->setObjectName(QStringLiteral("backupChoice"));
        choice->setProperty("targetKey", target.key);
        m_choiceLayout->addWidget(choice);
        // Key and target are captured by value: a scan may change the device list between showing
        // the choice and the tap, so references into it must not be kept.
        connect(choice, &QPushButton::clicked, this, [this, sourceKey = source.key, target] {
            choose(sourceKey, target);
        });
    }
    m_question->show();
    m_choices->show();
    m_cancelButton->show();
    // Sets the question's text from m_askedFor, and only while m_asking is true, so both are set
    // above. The empty note after it makes the panel visible.
    retranslate();
    say({});
}

void BackupPanel::cancel()
{
    clearChoices();
    say({});
}

// Ends the question but leaves the note alone: the panel stays visible as long as a note is shown.
void BackupPanel::clearChoices()
{
    m_asking = false;
    m_askedFor.clear();
    for (auto *choice : m_choices->findChildren<ChoiceButton *>())
        delete choice;
    m_question->hide();
    m_choices->hide();
    m_cancelButton->hide();
    setVisible(!m_note->isHidden());
}

// Looks both devices up again by key, as the question may have stood open for some time. Any
// failed check ends with a note and no request, before the waiting for a row begins.
void BackupPanel::choose(const QString &sourceKey, const Target &target)
{
    clearChoices();
    // The sticks as the last scan found them: one that went since is not written to.
    const UsbDevice *source = m_devices->deviceOf(sourceKey);
    const UsbDevice *stick = target.key.isEmpty() ? nullptr : m_devices->deviceOf(target.key);
    if (!source || source->mountDir.isEmpty() || (!target.key.isEmpty() && (!stick || stick->mountDir.isEmpty()))) {
        say([] { return tr("장치가 더 이상 연결되어 있지 않습니다. 다시 선택하세요."); });
        return;
    }
    // The connection may have dropped since the server was offered.
    if (target.key.isEmpty() && !ftpConnected()) {
        say([] { return tr("FTP 서버에 연결되어 있지 않습니다."); });
        return;
    }
    // The notes below capture these copies, because they can be worded again long after the device
    // pointers have gone stale.
    const QString from = source->key;
    const QString to = stick ? stick->key : QString();
    // The row the queue makes for it is the next one to come.
    m_awaitingRow = true;
    // Noted before the signal is emitted, since a directly connected queue can add its row, or
    // refuse, before emit returns.
    m_awaitedSource = source->mountDir;
    // After a backup to a stick the target is the one to pull; after an upload to the server only
    // the source is left to pull.
    m_awaitedEjectKey = stick ? stick->key : source->key;
    if (stick) {
        say([from, to] { return tr("백업을 대기열에 넣었습니다: %1 → %2").arg(from, to); });
        BackupRequest request{source->mountDir, source->key, source->uuid, stick->mountDir, stick->mountDir};
        request.targetName = stick->key;
        request.targetUuid = stick->uuid;
        qCInfo(lcTransfer).noquote() << "backup of" << request.sourceRoot << "to" << request.targetRoot;
        emit backupRequested(request);
        return;
    }
    say([from] { return tr("백업을 대기열에 넣었습니다: %1 → %2").arg(from, tr("FTP 서버")); });
    // The stick's mount folder as a folder upload into the server's backups folder
    // (made there when missing), named as a backup to a stick names its mirror.
    QHash<QString, QString> mountPoints;
    for (const UsbDevice &device : m_devices->devices())
        mountPoints.insert(device.key, device.mountDir);
    TransferRequest upload;
    upload.kind = TransferRow::Kind::Upload;
    upload.source = source->mountDir;
    upload.targetDir = QString::fromLatin1(kRemoteBackupsFolder);
    // The slash joins the name to targetDir. backupFolderName() replaces slashes within the name,
    // so the folder lies directly below the backups folder.
    upload.name = u'/' + backupFolderName(source->key, source->uuid);
    upload.folder = true;
    upload.fromText = placeText(source->mountDir, mountPoints);
    upload.toText = QStringLiteral("ftp ") + upload.targetDir;
    qCInfo(lcTransfer).noquote() << "backup of" << upload.source << "to the FTP server's" << upload.targetDir;
    emit remoteBackupRequested(upload);
}

// Checks an open question against the new scan and builds it again, or closes it when the source
// or the last target is gone. With one stick left it still asks: a scan alone does not start a
// backup.
void BackupPanel::rescanned()
{
    // The choice follows the sticks: one gone is no longer offered.
    if (!m_asking)
        return;
    const UsbDevice *source = m_devices->deviceOf(m_askedFor);
    int readOnly = 0;
    // targetsFor() needs a source, so one that is gone or unmounted gives an empty list and ends
    // the question below.
    const QList<Target> targets = source && !source->mountDir.isEmpty() ? targetsFor(*source, &readOnly) : QList<Target>();
    if (targets.isEmpty()) {
        clearChoices();
        say([] { return tr("장치가 더 이상 연결되어 있지 않습니다. 다시 선택하세요."); });
        return;
    }
    ask(*source, targets);
}

void BackupPanel::rowAdded(int id)
{
    // The backup's row reads from the stick backed up; a row another request made
    // meanwhile is not it.
    const TransferRow *row = m_queue->row(id);
    if (!m_awaitingRow || !row || row->source != m_awaitedSource)
        return;
    // Stops waiting, so that a further row from the same stick is not claimed as well.
    m_awaitingRow = false;
    m_rowId = id;
    m_rowEjectKey = m_awaitedEjectKey;
    // The row may have ended before it was announced; no later change would then report it.
    rowChanged(id);
}

void BackupPanel::rowChanged(int id)
{
    if (id != m_rowId)
        return;
    const TransferRow *row = m_queue->row(id);
    // Progress changes are passed over until the row has ended, in whatever way.
    if (!row || !row->ended())
        return;
    // Forgotten before the offer, so later changes of the same row do not bring the offer up
    // again.
    m_rowId = -1;
    offerEject(m_rowEjectKey, *row);
}

// Runs for finished, cancelled and failed backups alike; only the words differ.
void BackupPanel::offerEject(const QString &key, const TransferRow &row)
{
    // State and reason are copied because the note can be worded again after the row has left the
    // queue.
    const TransferRow::State state = row.state;
    const QString reason = row.reason;
    const auto ended = [state, reason] {
        QString words;
        if (state == TransferRow::State::Finished)
            words = tr("백업이 끝났습니다");
        else if (state == TransferRow::State::Cancelled)
            words = tr("백업이 중단되었습니다");
        else
            words = tr("백업이 끝나지 못했습니다");
        // The reason follows in brackets, unchanged by a language switch since it is stored as
        // text.
        if (!reason.isEmpty())
            words += QStringLiteral(" (") + reason + u')';
        return words;
    };
    const UsbDevice *device = m_devices->deviceOf(key);
    if (!device || device->mountDir.isEmpty()) {
        say(ended);   // the stick is gone already: nothing to pull
        return;
    }
    // Set before showInformation(), so that the informationReady handler already holds on to this
    // stick.
    m_ejectKey = key;
    // The stick shown is the one "장치제거" takes.
    for (int i = 0; i < m_deviceList->count(); ++i) {
        if (keyOfItem(m_deviceList->item(i)) == key)
            m_deviceList->setCurrentRow(i);
    }
    m_devices->showInformation(key);
    markEject(true);
    say([key, ended] { return tr("%1: 장치제거를 눌러 안전하게 뽑으세요").arg(ended()) + u'\n' + key; });
}

void BackupPanel::clearEjectOffer()
{
    // Without an offer the note belongs to something else and must stay.
    if (m_ejectKey.isEmpty())
        return;
    // Cleared first, so that the handlers testing m_ejectKey see no offer any more.
    m_ejectKey.clear();
    markEject(false);
    say({});
}

void BackupPanel::markEject(bool marked)
{
    if (!m_ejectButton)
        return;
    // The style sheet selects on this property, but Qt does not apply such rules again when a
    // property changes. Unpolishing and polishing makes the new look take effect.
    m_ejectButton->setProperty("suggested", marked);
    m_ejectButton->style()->unpolish(m_ejectButton);
    m_ejectButton->style()->polish(m_ejectButton);
    m_ejectButton->update();
}
