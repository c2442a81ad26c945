// A download from our oruftpd killed with SIGKILL mid-way (the window, the real FTP
// plug-in and the journal in a program of their own), then started again: the row comes
// back waiting for the connection, and once the client page is connected it continues
// the temporary file the first run left (REST) instead of starting at 0, and the file
// arrives identical, read back and matched against the server's HASH. The server's
// file stops half-way until the first run is killed (the source gate), so the kill
// always meets the download under way.
#include "fakeboard.h"
#include "ftptestsupport.h"
#include "sourcegatecontrol.h"
#include "transferjournal.h"
#include "transferqueue.h"

#include <QCryptographicHash>
#include <QHash>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

namespace {

constexpr qint64 kSize = 96LL << 20;
constexpr qint64 kHeldAfter = 24LL << 20;

QByteArray digestOf(const QString &path)
{
    QFile f(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!f.open(QIODevice::ReadOnly) || !hash.addData(&f))
        return "<unreadable>";
    return hash.result().toHex();
}

// Large and quick to make: holes, with random blocks spread through it.
bool writeServedFile(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || !f.resize(kSize))
        return false;
    QRandomGenerator gen(7);
    QByteArray block(64 * 1024, Qt::Uninitialized);
    for (qint64 at = 0; at < kSize; at += 4LL << 20) {
        for (char &c : block)
            c = char(gen.generate() & 0xff);
        if (!f.seek(at + (at >> 20) * 4096 % (8 << 20)) || f.write(block) != block.size())
            return false;
    }
    return f.flush();
}

} // namespace

class tst_RemoteRestart : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void killedDownloadResumes();

private:
    // Runs the driver; returns once a line starting with until was printed or it ended.
    bool runDriver(QProcess &driver, const QStringList &extra, const QString &until, QStringList &lines);

    QTemporaryDir m_work;
    std::unique_ptr<FakeBoard> m_board;
    SourceGate m_gate;
    ftptest::OruFtpd m_server;
    QString m_served, m_stick, m_plugins, m_journal;
};

void tst_RemoteRestart::initTestCase()
{
    QVERIFY(m_work.isValid());
    // The window's device scans find one stick, a tmpfs of its own.
    m_board = std::make_unique<FakeBoard>();
    m_board->addDisk('a', FakeBoard::usbAttributes("SanDisk", "Cruzer"));
    m_stick = m_board->mountStick('a', QStringLiteral("stick"), 1 << 20, 0);
    m_served = m_work.filePath("served");
    m_plugins = m_work.filePath("Plugins");
    m_journal = m_work.filePath("transfers.journal");
    QVERIFY(QDir().mkpath(m_served) && QDir().mkpath(m_stick) && QDir().mkpath(m_plugins));
    QVERIFY(QFile::link(QStringLiteral(FTPBRIDGE_PLUGIN_PATH), m_plugins + "/libFtpBridgePlugin.so"));
    QVERIFY(writeServedFile(m_served + "/big.bin"));
    // The server inherits the gate from this process's environment.
    QVERIFY(m_gate.valid());
    QProcessEnvironment gated = QProcessEnvironment::systemEnvironment();
    m_gate.hold(gated, m_served + "/big.bin", kHeldAfter);
    const QStringList names{"LD_PRELOAD", "FILEHUB_GATE_FILE", "FILEHUB_GATE_AFTER", "FILEHUB_GATE_FIFO", "ASAN_OPTIONS"};
    QHash<QString, QByteArray> before;
    for (const QString &name : names) {
        before.insert(name, qgetenv(qPrintable(name)));
        qputenv(qPrintable(name), gated.value(name).toLocal8Bit());
    }
    const bool started = m_server.start(m_served, "bob", "s3cret");
    for (const QString &name : names) {
        if (before.value(name).isEmpty())
            qunsetenv(qPrintable(name));
        else
            qputenv(qPrintable(name), before.value(name));
    }
    QVERIFY(started);
}

bool tst_RemoteRestart::runDriver(QProcess &driver, const QStringList &extra, const QString &until,
                                  QStringList &lines)
{
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The plug-in's objects live until the process ends, by design: no leak report.
    env.insert(QStringLiteral("ASAN_OPTIONS"),
               env.value(QStringLiteral("ASAN_OPTIONS")) + QStringLiteral(":detect_leaks=0"));
    driver.setProcessEnvironment(env);
    driver.setWorkingDirectory(m_work.path());   // the plug-in writes ./ClientID.txt
    driver.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    driver.start(QStringLiteral(REMOTE_DRIVER),
                 QStringList{m_journal, m_plugins, QStringLiteral("127.0.0.1:%1").arg(m_server.port()),
                             QStringLiteral("bob"), QStringLiteral("s3cret")}
                         + extra);
    if (!driver.waitForStarted(10000))
        return false;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 180000) {
        m_server.output();   // its log never fills the pipe
        while (driver.canReadLine()) {
            QString line = QString::fromUtf8(driver.readLine()).trimmed();
            // The plug-in's console prompt has no line end: a line of the driver may follow it.
            const QString prompt = QStringLiteral("*ORU_ftp> ");
            while (line.startsWith(prompt))
                line = line.mid(prompt.size());
            lines << line;
            if (line.startsWith(until))
                return true;
        }
        if (driver.state() == QProcess::NotRunning)
            return false;
        driver.waitForReadyRead(200);
    }
    return false;
}

void tst_RemoteRestart::killedDownloadResumes()
{
    const QString partial = m_stick + "/.big.bin.filehub-part";
    QStringList first;
    {
        QProcess driver;
        const bool holding = runDriver(driver, {"--download", "/big.bin", m_stick, "--hold"}, "holding", first);
        QVERIFY2(holding, qPrintable(first.join('\n')));
        driver.kill();   // SIGKILL: nothing is tidied up
        QVERIFY(driver.waitForFinished(10000));
    }
    m_gate.release();   // the server goes on; its session for the killed run ends
    const qint64 left = QFileInfo(partial).size();
    QVERIFY2(left > 0 && left <= kHeldAfter, qPrintable(first.join('\n')));
    const TransferJournal::Loaded saved = TransferJournal(m_journal).load();
    QCOMPARE(saved.rows.size(), 1);
    QCOMPARE(saved.rows[0].direction, QStringLiteral("download"));
    QCOMPARE(saved.rows[0].partial, partial);

    QStringList second;
    QProcess driver;
    const bool ended = runDriver(driver, {}, "finished", second);
    QVERIFY2(ended, qPrintable(second.join('\n')));
    QVERIFY(driver.waitForFinished(30000));
    QCOMPARE(driver.exitCode(), 0);
    const QString lines = second.join('\n');
    qInfo().noquote() << first.join(u'\n') << '\n' << lines;
    // Back waiting, saying for what; then continued, not started again (the note names
    // a resume only when bytes were kept; a hold on a loaded machine can come before 1%).
    QVERIFY2(second.contains(QStringLiteral("restored waiting %1: %2")
                                     .arg(m_stick + "/big.bin", QString::fromUtf8(TransferQueue::kWaitsForConnection))),
             qPrintable(lines));
    QVERIFY2(lines.contains(QRegularExpression(QStringLiteral("^note resumed at [0-9]{1,2}%$"),
                                               QRegularExpression::MultilineOption)),
             qPrintable(lines));
    QVERIFY2(second.contains(QStringLiteral("finished verified /big.bin")), qPrintable(lines));
    QCOMPARE(QFileInfo(m_stick + "/big.bin").size(), kSize);
    QCOMPARE(digestOf(m_stick + "/big.bin"), digestOf(m_served + "/big.bin"));
    QVERIFY(!QFileInfo::exists(partial));
}

QTEST_GUILESS_MAIN(tst_RemoteRestart)
#include "tst_remoterestart.moc"
