// Confinement of client paths to the login's root.
#include "pathcheck.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <unistd.h>

using namespace oruftpd;

// Builds a small directory tree with links leading inside and outside a root, then asks which
// client paths stay within it. initTestCase must succeed first, because QtTest runs it once before
// the other slots and they share the m_root it sets. checkpath resolves a path to a
// directory-style result, while checkentry names a single entry without following it. Both return
// 0 for accepted and 1 for refused, and the resolved path is compared only when accepted.
class tst_PathCheck : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void confine_data();
    void confine();
    void rootSlash();
    void missingComponents();
    void entries_data();
    void entries();

private:
    // Removes the tree when the test object is destroyed, so it has to live as long as the slots
    // that use m_root.
    QTemporaryDir m_dir;
    std::string m_root;     // canonical root of the login
};

void tst_PathCheck::initTestCase()
{
    QVERIFY(m_dir.isValid());
    char real[PATH_MAX];
    // The temporary directory may itself be reached through a link. Without its real path, m_root
    // would not be a prefix of the resolved paths and good names would be compared wrongly.
    QVERIFY(realpath(m_dir.path().toLocal8Bit().constData(), real));
    const QString top = QString::fromLocal8Bit(real);
    QDir().mkpath(top + "/root/pub/deep");
    QDir().mkpath(top + "/root2");
    QDir().mkpath(top + "/outside");
    QFile f(top + "/root/pub/file.txt");
    QVERIFY(f.open(QIODevice::WriteOnly));
    QVERIFY(symlink((top + "/outside").toLocal8Bit().constData(), (top + "/root/escape").toLocal8Bit().constData()) == 0);
    QVERIFY(symlink("pub/deep", (top + "/root/inside").toLocal8Bit().constData()) == 0);
    // The target is relative to the directory of the link, so it leads to root2 beside root. A
    // bare text prefix test would take ".../root2" as lying under ".../root".
    QVERIFY(symlink("../root2", (top + "/root/sibling").toLocal8Bit().constData()) == 0);
    m_root = (top + "/root").toStdString();
}

void tst_PathCheck::confine_data()
{
    QTest::addColumn<QString>("cur");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("resolved");   // relative to the root

    QTest::newRow("current directory") << "/" << "" << 0 << "/";
    QTest::newRow("plain name") << "/" << "pub" << 0 << "/pub/";
    QTest::newRow("from a subdirectory") << "/pub/" << "deep" << 0 << "/pub/deep/";
    QTest::newRow("absolute is from the root") << "/pub/deep/" << "/pub" << 0 << "/pub/";
    QTest::newRow("dot dot inside") << "/pub/deep/" << "../.." << 0 << "/";
    QTest::newRow("dot dot at the root") << "/" << ".." << 1 << "";
    // The first ".." goes from /pub/ to the root and the second would leave it, so the request is
    // refused rather than held at the root.
    QTest::newRow("dot dot past the root") << "/pub/" << "../../root2" << 1 << "";
    // The leading slash means the login's root. There is no etc below it, so the walk ends there
    // and passwd is left off.
    QTest::newRow("absolute host path is the root's") << "/" << "/etc/passwd" << 0 << "/etc/";
    QTest::newRow("symlink out of the root") << "/" << "escape" << 1 << "";
    QTest::newRow("symlink to a sibling with a common prefix") << "/" << "sibling" << 1 << "";
    QTest::newRow("symlink inside") << "/" << "inside" << 0 << "/pub/deep/";
    QTest::newRow("CR LF removed") << "/" << "pu\r\nb" << 0 << "/pub/";
    // file.txt exists but is no directory, so this is refused, unlike a component that is simply
    // missing.
    QTest::newRow("file under a file") << "/" << "pub/file.txt/x" << 1 << "";
    QTest::newRow("overlong name") << "/" << QString(5000, 'n') << 1 << "";
}

void tst_PathCheck::confine()
{
    QFETCH(QString, cur);
    QFETCH(QString, name);
    QFETCH(int, result);
    QFETCH(QString, resolved);
    std::string out;
    QCOMPARE(checkpath(m_root, cur.toStdString(), name.toStdString(), out), result);
    if (result == 0) {
        QCOMPARE(QString::fromStdString(relativeToRoot(m_root, out)), resolved);
        // Accepted results end in a slash even when the last component is missing or a file, so
        // callers can append a name directly.
        QVERIFY(out.back() == '/');
    }
}

void tst_PathCheck::rootSlash()
{
    // With the file system's root as the login's root, cur_dir is the absolute path.
    std::string out;
    QCOMPARE(checkpath("/", "/", "tmp", out), 0);
    char real[PATH_MAX];
    QVERIFY(realpath("/tmp", real));
    QCOMPARE(out, std::string(real) + "/");
    QCOMPARE(relativeToRoot("/", out), std::string(real) + "/");
    // The parent of "/" is "/" itself, so ".." is accepted here, while the same name at the root
    // of a confined login gives 1.
    QCOMPARE(checkpath("/", "/", "..", out), 0);
    QCOMPARE(out, std::string("/"));
}

void tst_PathCheck::missingComponents()
{
    // The walk stops at the first missing component, which is kept.
    std::string out;
    bool rest = false;
    QCOMPARE(checkpath(m_root, "/", "new/a/b", out, &rest), 0);
    QCOMPARE(relativeToRoot(m_root, out), std::string("/new/"));
    // rest tells whether components were left over after the missing one: a and b here, nothing
    // for newfile below, which also shows that the flag is reset.
    QVERIFY(rest);
    QCOMPARE(checkpath(m_root, "/pub/", "newfile", out, &rest), 0);
    QCOMPARE(relativeToRoot(m_root, out), std::string("/pub/newfile/"));
    QVERIFY(!rest);
    // What lies after a missing component cannot lead out of the root.
    QCOMPARE(checkpath(m_root, "/", "missing/../../..", out, &rest), 0);
    // Only the missing component is kept; the three ".." after it are dropped and not applied.
    QCOMPARE(relativeToRoot(m_root, out), std::string("/missing/"));
}

void tst_PathCheck::entries_data()
{
    QTest::addColumn<QString>("cur");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("result");
    QTest::addColumn<QString>("entry");   // relative to the root
    // The last component is not followed, so the link can be named although its target lies
    // outside; checkpath refuses the same name.
    QTest::newRow("link itself") << "/" << "escape" << 0 << "/escape";
    QTest::newRow("file in a subdirectory") << "/" << "pub/file.txt" << 0 << "/pub/file.txt";
    QTest::newRow("through an inside link") << "/" << "inside/x" << 0 << "/pub/deep/x";
    QTest::newRow("through an outside link") << "/" << "escape/x" << 1 << "";
    // Refused even though /pub/.. is still within the root, because ".." names no entry of its
    // own.
    QTest::newRow("dot dot") << "/pub/" << ".." << 1 << "";
    QTest::newRow("trailing slash") << "/" << "pub/" << 0 << "/pub";
    QTest::newRow("the root") << "/pub/" << "/" << 1 << "";
    // The directory holding the entry has to exist, whereas checkpath accepts a missing component.
    QTest::newRow("missing directory") << "/" << "nope/x" << 1 << "";
}

void tst_PathCheck::entries()
{
    QFETCH(QString, cur);
    QFETCH(QString, name);
    QFETCH(int, result);
    QFETCH(QString, entry);
    std::string out;
    QCOMPARE(checkentry(m_root, cur.toStdString(), name.toStdString(), out), result);
    // m_root has no trailing slash, so cutting off its length leaves the entry with its leading
    // slash, as in "/pub/file.txt".
    if (result == 0)
        QCOMPARE(QString::fromStdString(out.substr(m_root.size())), entry);
}

QTEST_APPLESS_MAIN(tst_PathCheck)
#include "tst_pathcheck.moc"
