// The backup part of the USB devices page: the "백업" button for the page's button row,
// the choice of where to back up, and what the page says about it.
//
// With a stick chosen in the device list, "백업" backs it up to the only other stick at
// once; with more than one other stick, or with the FTP server connected, the page asks
// where to, in finger-sized choices on the page itself (no box), until a choice or
// "취소". A stick target becomes backupRequested, the FTP server an upload of the stick
// into filehub-backups/<source name> on the server (remoteBackupRequested). Once the queue's row of
// that backup has ended, the stick to pull (the target stick, or the source for a
// backup to the server) is shown and "장치제거" is marked as the next tap.
#pragma once

#include "backupjob.h"
#include "transferqueue.h"

#include <QPointer>
#include <QPushButton>
#include <QStringList>
#include <QString>
#include <QWidget>

#include <functional>

class QLabel;
class QListWidget;
class QVBoxLayout;
class UsbDevices;
struct UsbDevice;

class BackupPanel : public QWidget
{
    Q_OBJECT
public:
    // The remote folder that receives the sticks uploaded by a backup to the server.
    static constexpr const char *kRemoteBackupsFolder = "/filehub-backups";

    BackupPanel(UsbDevices *devices, QListWidget *deviceList, TransferQueue *queue, QWidget *parent = nullptr);

    // The "백업" button, for the page's button row (the row's layout takes it over).
    QPushButton *backupButton() const { return m_backupButton; }
    // The page's "장치제거": marked as the next tap once a backup has ended.
    void setEjectButton(QPushButton *eject);

    bool asking() const { return m_asking; }
    // The stick the page offers to pull after a backup, or empty.
    QString ejectOffered() const { return m_ejectKey; }
    QString note() const;

public slots:
    // What "백업" does.
    void backUpSelected();
    // Closes the choice without backing anything up.
    void cancel();

signals:
    void backupRequested(const BackupRequest &request);
    // Queue it as it is: an upload of the stick's mount folder into kRemoteBackupsFolder
    // (made when missing) under backupFolderName of the stick's name and UUID.
    void remoteBackupRequested(const TransferRequest &upload);

protected:
    void changeEvent(QEvent *event) override;

private:
    struct Target
    {
        QString key;        // a stick's device key, or empty for the FTP server
        QString shown;
    };
    void retranslate();
    void say(std::function<QString()> text);
    // The sticks and the server a backup of source can go to.
    QList<Target> targetsFor(const UsbDevice &source, int *readOnlyOthers) const;
    bool ftpConnected() const;
    void ask(const UsbDevice &source, const QList<Target> &targets);
    void choose(const QString &sourceKey, const Target &target);
    void clearChoices();
    void rescanned();
    void rowAdded(int id);
    void rowChanged(int id);
    void offerEject(const QString &key, const TransferRow &row);
    void clearEjectOffer();
    void markEject(bool marked);

    UsbDevices *m_devices;
    QListWidget *m_deviceList;
    TransferQueue *m_queue;
    QPointer<QPushButton> m_backupButton;
    QPointer<QPushButton> m_ejectButton;
    QLabel *m_question;
    QWidget *m_choices;
    QVBoxLayout *m_choiceLayout;
    QPushButton *m_cancelButton;
    QLabel *m_note;
    std::function<QString()> m_noteText;   // in the language of the moment

    bool m_asking = false;
    QString m_askedFor;           // the source stick's key while asking
    // The request handed to the queue, until its row comes (or the queue refuses it).
    bool m_awaitingRow = false;
    QString m_awaitedSource;      // the mount folder that row reads
    QString m_awaitedEjectKey;    // the stick to pull once that row has ended
    int m_rowId = -1;
    QString m_rowEjectKey;
    QString m_ejectKey;
};
