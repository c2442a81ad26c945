// The window with the real FTP connection plug-in and the transfer journal, for the
// restart test of remote rows: it restores the journal, connects the client page to
// the server it is given and, with --download, queues that download; with --hold it
// pauses the queue once the download has begun, saves the journal and says so,
// waiting there to be killed. It ends when no row is active.
//
//   remotejournaldriver JOURNAL PLUGINDIR ADDRESS USER PASSWORD
//                       [--download REMOTE LOCALDIR [--hold]]

#include "mainwidget.h"
#include "modalboxcloser.h"
#include "queuejournal.h"
#include "transferqueue.h"

#include <QApplication>
#include <QComboBox>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPushButton>
#include <QSet>
#include <QTimer>

#include <cstdio>
#include <memory>

namespace {

const char *stateText(TransferRow::State state)
{
    switch (state) {
    case TransferRow::State::Waiting:
        return "waiting";
    case TransferRow::State::Finished:
        return "finished";
    case TransferRow::State::Failed:
        return "failed";
    case TransferRow::State::Skipped:
        return "skipped";
    case TransferRow::State::Cancelled:
        return "cancelled";
    default:
        return "active";
    }
}

void say(const QString &line)
{
    std::printf("%s\n", qPrintable(line));
    std::fflush(stdout);
}

} // namespace

int main(int argc, char *argv[])
{
    QApplication app(argc, argv);
    QLoggingCategory::setFilterRules(QStringLiteral("filehub.*.debug=false"));
    QStringList args = app.arguments().mid(1);
    if (args.size() < 5) {
        std::fprintf(stderr, "usage: remotejournaldriver JOURNAL PLUGINDIR ADDRESS USER PASSWORD "
                             "[--download REMOTE LOCALDIR [--hold]]\n");
        return 2;
    }
    const QString journalPath = args[0];
    const QString pluginDir = args[1];
    const QString address = args[2];
    const QString user = args[3];
    const QString password = args[4];
    const bool download = args.size() >= 8 && args[5] == QLatin1String("--download");
    const bool hold = download && args.size() >= 9 && args[8] == QLatin1String("--hold");

    std::unique_ptr<Widget> window;
    {
        ModalBoxCloser closer;   // the other plug-ins are missing
        window = std::make_unique<Widget>(pluginDir);
    }
    TransferQueue *queue = window->queue();
    if (!queue->remote()) {
        std::fprintf(stderr, "no FTP plug-in in %s\n", qPrintable(pluginDir));
        return 2;
    }
    QueueJournal journal(queue, journalPath);
    QSet<int> told;
    QSet<QString> notes;
    bool held = false;
    QObject::connect(queue, &TransferQueue::rowChanged, &app, [&](int id) {
        const TransferRow *row = queue->row(id);
        if (!row)
            return;
        if (row->active() && !row->reason.isEmpty() && !notes.contains(row->reason)) {
            notes.insert(row->reason);
            say(QStringLiteral("note ") + row->reason);
        }
        if (hold && !held && row->state == TransferRow::State::Sending && row->bytesDone > 0
            && !row->partial.isEmpty()) {
            held = true;
            queue->setPaused(true);
            journal.saveNow();
            journal.waitForSaves();
            say(QStringLiteral("holding %1 of %2").arg(row->bytesDone).arg(row->bytesTotal));
            return;
        }
        if (row->ended() && !told.contains(id)) {
            told.insert(id);
            say(QStringLiteral("%1 %2%3 %4").arg(QLatin1String(stateText(row->state)),
                                                 row->verified ? QStringLiteral("verified ") : QString(),
                                                 row->name, row->reason));
        }
        if (!queue->hasActive())
            app.quit();
    });
    QObject::connect(queue, &TransferQueue::refused, &app,
                     [](const QString &message) { std::fprintf(stderr, "refused: %s\n", qPrintable(message)); });

    const QString warning = journal.restore();
    window->scanDevices();   // as the program does at its start: restored rows wait for it
    for (int id : queue->rowIds()) {
        const TransferRow *row = queue->row(id);
        say(QStringLiteral("restored %1 %2: %3").arg(QLatin1String(stateText(row->state)), row->target, row->reason));
    }
    if (!warning.isEmpty())
        std::fprintf(stderr, "warning: %s\n", qPrintable(warning));

    // Connect on the client page, as the operator does.
    window->showNetworkSettingsPage();
    for (const char *name : {"wlanFtpButton", "ftpClientButton"}) {
        if (auto *button = window->findChild<QPushButton *>(name))
            button->click();
    }
    window->findChild<QComboBox *>(QStringLiteral("addressBox"))->setEditText(address);
    window->findChild<QLineEdit *>(QStringLiteral("userEdit"))->setText(user);
    window->findChild<QLineEdit *>(QStringLiteral("passwordEdit"))->setText(password);
    window->findChild<QPushButton *>(QStringLiteral("connectButton"))->click();
    say(QStringLiteral("connecting"));

    if (download) {
        TransferRequest request;
        request.kind = TransferRow::Kind::Download;
        request.source = args[6];
        request.targetDir = args[7];
        request.name = request.source.mid(request.source.lastIndexOf(u'/'));
        request.fromText = QStringLiteral("ftp");
        request.toText = QStringLiteral("usb");
        queue->add(request);
    }
    // Bounded, should the test fail to end this process.
    QTimer::singleShot(120000, &app, [] {
        std::fprintf(stderr, "gave up waiting\n");
        QCoreApplication::exit(3);
    });
    if (!queue->hasActive())
        return 0;
    const int rc = app.exec();
    // "연결 끊기" before the window goes, so that the client's threads have ended (and
    // their TLS state with them) when the process exits.
    auto *connectButton = window->findChild<QPushButton *>(QStringLiteral("connectButton"));
    if (connectButton && queue->remote() && queue->remote()->remoteConnected()) {
        connectButton->click();
        QDeadlineTimer limit(20000);
        while (queue->remote()->remoteConnected() && !limit.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 100);
    }
    window.reset();
    return rc;
}
