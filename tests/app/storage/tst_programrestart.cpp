// The real filehub program (offscreen), with a copy of a large file from one stick to
// another in its journal: killed with SIGKILL while the copy is under way (its temporary
// file on the stick), then started again: the row comes back, the leftover goes and the
// copy finishes identical to its source, verified. The first run's source stops
// half-way (the source gate), so the kill always meets the copy under way.
#include "fakeboard.h"
#include "sourcegatecontrol.h"
#include "transferjournal.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

constexpr qint64 kSize = 64LL << 20;
constexpr qint64 kHeldAfter = 16LL << 20;

QByteArray digestOf(const QString &path)
{
    QFile f(path);
    QCryptographicHash hash(QCryptographicHash::Sha256);
    if (!f.open(QIODevice::ReadOnly) || !hash.addData(&f))
        return "<unreadable>";
    return hash.result().toHex();
}

// Large and quick to make: holes, with random blocks spread through it.
bool writeSource(const QString &path)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || !f.resize(kSize))
        return false;
    QRandomGenerator gen(11);
    QByteArray block(64 * 1024, Qt::Uninitialized);
    for (qint64 at = 0; at < kSize; at += 1LL << 20) {
        for (char &c : block)
            c = char(gen.generate() & 0xff);
        if (!f.seek(at) || f.write(block) != block.size())
            return false;
    }
    return f.flush();
}

QStringList temporaries(const QString &dir)
{
    return QDir(dir).entryList({QStringLiteral(".filehub-*")}, QDir::Files | QDir::Hidden);
}

} // namespace

class tst_ProgramRestart : public QObject
{
    Q_OBJECT
private slots:
    void killedMidCopyFinishesAfterRestart();

private:
    // gate: holds the source named by held (empty: nothing held).
    std::unique_ptr<QProcess> start(const SourceGate *gate = nullptr, const QString &held = QString());

    QTemporaryDir m_work;
};

std::unique_ptr<QProcess> tst_ProgramRestart::start(const SourceGate *gate, const QString &held)
{
    auto program = std::make_unique<QProcess>();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    if (gate)
        gate->hold(env, held, kHeldAfter);
    program->setProcessEnvironment(env);
    program->setWorkingDirectory(m_work.path());
    program->setStandardOutputFile(QProcess::nullDevice());
    program->setStandardErrorFile(m_work.filePath(QStringLiteral("program.err")), QIODevice::Append);
    program->start(m_work.filePath(QStringLiteral("bin/filehub")), {});
    return program;
}

void tst_ProgramRestart::killedMidCopyFinishesAfterRestart()
{
    QVERIFY(m_work.isValid());
    // The program keeps its journal beside itself: a copy of it, with the plug-ins.
    const QString bin = m_work.filePath(QStringLiteral("bin"));
    QVERIFY(QDir().mkpath(bin));
    QVERIFY(QFile::copy(QStringLiteral(FILEHUB_RUN_DIR "/filehub"), bin + "/filehub"));
    QVERIFY(QFile::link(QStringLiteral(FILEHUB_RUN_DIR "/Plugins"), bin + "/Plugins"));
    // The board's tools report two sticks, each a tmpfs of its own, to the program.
    FakeBoard board;
    board.addDisk('a', FakeBoard::usbAttributes("SanDisk", "Cruzer"));
    board.addDisk('b', FakeBoard::usbAttributes("Kingston", "DataTraveler"));
    const QString stickA = board.mountStick('a', QStringLiteral("A"), 1 << 20, 0);
    const QString stickB = board.mountStick('b', QStringLiteral("B"), 1 << 20, 0);
    QVERIFY(QDir().mkpath(stickA + "/inbox"));
    QVERIFY(writeSource(stickB + "/movie.bin"));

    JournalRow row;
    row.source = stickB + "/movie.bin";
    row.target = stickA + "/inbox/movie.bin";
    row.receivingRoot = stickA;
    row.direction = QStringLiteral("local");
    row.fromText = QStringLiteral("usb B");
    row.toText = QStringLiteral("usb A/inbox");
    const QString journal = bin + "/transfers.journal";
    QVERIFY(TransferJournal(journal).save({row}));

    {
        SourceGate gate;
        QVERIFY(gate.valid());
        auto program = start(&gate, row.source);
        QVERIFY(program->waitForStarted(10000));
        // Under way: its temporary file is on the stick, and the source holds the rest.
        const auto temporarySize = [&] {
            const QStringList names = temporaries(stickA + "/inbox");
            return names.size() == 1 ? QFileInfo(stickA + "/inbox/" + names[0]).size() : qint64(-1);
        };
        QTRY_VERIFY_WITH_TIMEOUT(temporarySize() == kHeldAfter || program->state() != QProcess::Running, 60000);
        QCOMPARE(temporarySize(), kHeldAfter);
        QVERIFY(!QFileInfo::exists(row.target));
        program->kill();
        QVERIFY(program->waitForFinished(10000));
    }
    QVERIFY(!temporaries(stickA + "/inbox").isEmpty());   // what the kill left
    QVERIFY(!QFileInfo::exists(row.target));

    auto program = start();
    QVERIFY(program->waitForStarted(10000));
    auto state = [&] {
        const TransferJournal::Loaded loaded = TransferJournal(journal).load();
        return loaded.rows.size() == 1 ? loaded.rows[0].state : JournalRow::State::Waiting;
    };
    QTRY_VERIFY_WITH_TIMEOUT(state() == JournalRow::State::Verified || state() == JournalRow::State::Failed
                                     || program->state() != QProcess::Running,
                             120000);
    QCOMPARE(state(), JournalRow::State::Verified);
    program->terminate();
    program->waitForFinished(10000);
    QCOMPARE(QFileInfo(row.target).size(), kSize);
    QCOMPARE(digestOf(row.target), digestOf(row.source));
    QCOMPARE(temporaries(stickA + "/inbox"), QStringList());
}

QTEST_GUILESS_MAIN(tst_ProgramRestart)
#include "tst_programrestart.moc"
