// What "다운로드" asks for, from the two trees' choices.
#include "transferrequests.h"

#include <QDir>
#include <QTemporaryDir>
#include <QTest>

class tst_TransferRequests : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void plans_data();
    void plans();
    void places_data();
    void places();

private:
    QTemporaryDir m_dir;
    QHash<QString, QString> m_mounts;
};

void tst_TransferRequests::initTestCase()
{
    QVERIFY(QDir(m_dir.path()).mkpath("a/in"));
    QVERIFY(QDir(m_dir.path()).mkpath("b/photos"));
    // Opening for writing is enough to create the file, which stays empty. With the photos folder
    // beside it, stick b offers both a file and a folder to send.
    QFile file(m_dir.filePath("b/report.pdf"));
    QVERIFY(file.open(QIODevice::WriteOnly));
    // The keys end in "USB Device", which the expected texts lack: the first one has to read "usb
    // SanDisk Cruzer".
    m_mounts = {{"SanDisk Cruzer USB Device", m_dir.filePath("a")},
                {"Kingston DataTraveler USB Device", m_dir.filePath("b")}};
}

void tst_TransferRequests::plans_data()
{
    // The first four columns are the two choices, a local and a remote path for each side; the
    // path not chosen is empty.
    QTest::addColumn<QString>("receiveLocal");
    QTest::addColumn<QString>("receiveRemote");
    QTest::addColumn<QString>("sendLocal");
    QTest::addColumn<QString>("sendRemote");
    QTest::addColumn<int>("outcome");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("targetDir");
    QTest::addColumn<QString>("fromTo");
    const QString a = m_dir.filePath("a");
    const QString b = m_dir.filePath("b");
    using K = TransferRow::Kind;
    // The file lies directly in stick b, so its place is the bare stick name, while the target
    // folder a/in adds "/in" to its own.
    QTest::newRow("stick to stick") << a + "/in" << "" << b + "/report.pdf" << "" << int(RequestPlan::Ready)
                                    << int(K::Local) << b + "/report.pdf" << a + "/in"
                                    << "usb Kingston DataTraveler → usb SanDisk Cruzer/in";
    QTest::newRow("server to stick") << a + "/in" << "" << "" << "/pub/movie.mkv" << int(RequestPlan::Ready)
                                     << int(K::Download) << "/pub/movie.mkv" << a + "/in"
                                     << "ftp /pub → usb SanDisk Cruzer/in";
    QTest::newRow("stick to server") << "" << "/pub" << b + "/photos" << "" << int(RequestPlan::Ready)
                                     << int(K::Upload) << b + "/photos" << "/pub"
                                     << "usb Kingston DataTraveler → ftp /pub";
    // Rows that are not Ready fill the other columns with 0 and empty strings, as plans() returns
    // before it compares them.
    QTest::newRow("server to server") << "" << "/pub" << "" << "/movie.mkv" << int(RequestPlan::Refused)
                                      << 0 << "" << "" << "";
    QTest::newRow("nothing below") << a + "/in" << "" << "" << "" << int(RequestPlan::Nothing) << 0 << "" << "" << "";
    QTest::newRow("nothing above") << "" << "" << "" << "/movie.mkv" << int(RequestPlan::Nothing) << 0 << "" << "" << "";
}

void tst_TransferRequests::plans()
{
    QFETCH(QString, receiveLocal);
    QFETCH(QString, receiveRemote);
    QFETCH(QString, sendLocal);
    QFETCH(QString, sendRemote);
    QFETCH(int, outcome);
    QFETCH(int, kind);
    QFETCH(QString, source);
    QFETCH(QString, targetDir);
    QFETCH(QString, fromTo);
    QStringList asked;
    const RequestPlan plan = planRequest({receiveLocal, receiveRemote, false}, {sendLocal, sendRemote, false},
                                         m_mounts, [&](const QString &folder, const QString &name) {
                                             // Keeps the question as folder|name and answers yes,
                                             // so an upload has to come back with targetExists
                                             // set.
                                             asked << folder + '|' + name;
                                             return true;
                                         });
    QCOMPARE(int(plan.outcome), outcome);
    if (outcome == RequestPlan::Refused)
        QVERIFY(plan.message.contains("FTP server"));
    if (outcome != RequestPlan::Ready)
        return;
    QCOMPARE(int(plan.request.kind), kind);
    QCOMPARE(plan.request.source, source);
    QCOMPARE(plan.request.targetDir, targetDir);
    QCOMPARE(plan.request.fromText + " → " + plan.request.toText, fromTo);
    if (kind == int(TransferRow::Kind::Upload)) {
        QVERIFY(plan.request.folder);
        QVERIFY(plan.request.targetExists);
        // Comparing the whole list also fails on a second question: an upload asks once, for the
        // folder's own name in /pub.
        QCOMPARE(asked, QStringList{"/pub|photos"});
    }
    // The root is the mount folder a, although the copy itself goes to a/in below it.
    if (kind == int(TransferRow::Kind::Local))
        QCOMPARE(plan.request.receivingRoot, m_dir.filePath("a"));
}

void tst_TransferRequests::places_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("text");
    QTest::newRow("mount folder") << "a" << "usb SanDisk Cruzer";
    QTest::newRow("below") << "a/in" << "usb SanDisk Cruzer/in";
    QTest::newRow("not on a stick") << "" << "usb ";
}

void tst_TransferRequests::places()
{
    QFETCH(QString, path);
    QFETCH(QString, text);
    // An empty path stands for a folder outside both sticks. Its place keeps the full path, "usb
    // /elsewhere", so the check below appends that path to the expected text.
    const QString full = path.isEmpty() ? QStringLiteral("/elsewhere") : m_dir.filePath(path);
    QCOMPARE(placeText(full, m_mounts), path.isEmpty() ? text + full : text);
    // A folder whose name only starts like a mount folder is not on that stick.
    QCOMPARE(mountDirOf(m_dir.filePath("ab"), m_mounts), QString());
}

QTEST_MAIN(tst_TransferRequests)
#include "tst_transferrequests.moc"
