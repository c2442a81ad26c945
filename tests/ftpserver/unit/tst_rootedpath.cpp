// Names resolved by directory descriptors below a login's root.
#include "rootedpath.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <unistd.h>

using namespace oruftpd;

// Builds one small tree of folders, links and a fifo in a temporary directory, then resolves names
// from start folders inside its root and compares the errno value and the place reached. The setup
// function runs once before the tests, and each test gets its start folder by opening the root
// anew and walking down from it. Rows of the data functions feed the test of the same name. The
// rename test changes the tree, so it works on a folder of its own that no table row uses.
class tst_RootedPath : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void walk_data();
    void walk();
    void entries_data();
    void entries();
    void heldDescriptorsSurviveRenames();
    void openRefusesLinksAndDoesNotBlock();
    void linkText();

private:
    RootedDir cwd(const QString &place) const;

    // Deletes the tree when the test object goes, so it has to be a member: a local in
    // initTestCase() would take the tree away before the first test.
    QTemporaryDir m_dir;
    std::string m_top;
    std::string m_root;
};

void tst_RootedPath::initTestCase()
{
    QVERIFY(m_dir.isValid());
    char real[PATH_MAX];
    // Links in the temporary path itself are resolved first, so the absolute link targets below
    // and the root given to openRoot() share one link-free spelling.
    QVERIFY(realpath(m_dir.path().toLocal8Bit().constData(), real));
    m_top = real;
    const QString top = QString::fromStdString(m_top);
    QDir().mkpath(top + "/root/pub/deep");
    // The name begins with "root" on purpose: a plain string prefix test would take "<top>/root2"
    // for a place inside "<top>/root".
    QDir().mkpath(top + "/root2");
    QDir().mkpath(top + "/outside");
    QFile f(top + "/root/pub/file.txt");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("12345");
    f.close();
    // The target is stored as text and need not exist, which is what lets the loop pair and the
    // dangling link be made.
    auto link = [&](const QString &target, const QString &at) {
        QVERIFY(symlink(target.toLocal8Bit().constData(), (top + at).toLocal8Bit().constData()) == 0);
    };
    link(top + "/outside", "/root/escape");
    link("pub/deep", "/root/inside");
    link("../root2", "/root/sibling");
    link(top + "/root/pub", "/root/absolute-inside");
    link(top + "/root2", "/root/absolute-sibling");
    // The link lies in /pub/deep, so three steps up are pub, the root, and then the folder above
    // the root. up2 stops one step earlier, exactly on the root.
    link("../../..", "/root/pub/deep/up3");
    link("../..", "/root/pub/deep/up2");
    link("loop-b", "/root/loop-a");
    link("loop-a", "/root/loop-b");
    link("missing", "/root/dangling");
    QVERIFY(mkfifo((top + "/root/fifo").toLocal8Bit().constData(), 0644) == 0);
    m_root = m_top + "/root";
}

// Opens the root on each call and walks to the place from there. Either failure gives a default
// RootedDir, which walk() tells apart with valid().
RootedDir tst_RootedPath::cwd(const QString &place) const
{
    RootedDir root;
    if (RootedDir::openRoot(m_root, root) != 0)
        return {};
    RootedDir dir;
    return root.walkDir(place.toStdString(), dir) == 0 ? dir : RootedDir();
}

// Error 0 means success; other rows leave the place empty, because walk() compares it only after a
// success.
void tst_RootedPath::walk_data()
{
    QTest::addColumn<QString>("cur");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("place");   // of the directory, below the root

    QTest::newRow("current directory") << "/" << "" << 0 << "/";
    QTest::newRow("plain name") << "/" << "pub" << 0 << "/pub/";
    QTest::newRow("from a subdirectory") << "/pub/" << "deep" << 0 << "/pub/deep/";
    QTest::newRow("absolute is from the root") << "/pub/deep/" << "/pub" << 0 << "/pub/";
    QTest::newRow("dot dot inside") << "/pub/deep/" << "../.." << 0 << "/";
    QTest::newRow("dot dot at the root") << "/" << ".." << EPERM << "";
    // The first ".." reaches the root and the second would leave it. That is refused with EPERM,
    // not held at the root as a kernel does for "/..".
    QTest::newRow("dot dot past the root") << "/pub/" << "../../root2" << EPERM << "";
    // A typed absolute name counts from the login's root, so this looks for "etc" in the tree,
    // which the setup never makes.
    QTest::newRow("absolute host path is the root's") << "/" << "/etc" << ENOENT << "";
    QTest::newRow("symlink out of the root") << "/" << "escape" << EPERM << "";
    QTest::newRow("symlink to a sibling with a common prefix") << "/" << "sibling" << EPERM << "";
    QTest::newRow("absolute link to a sibling with a common prefix") << "/" << "absolute-sibling" << EPERM << "";
    QTest::newRow("symlink inside") << "/" << "inside" << 0 << "/pub/deep/";
    // The target "<top>/root/pub" is a host path that lies inside the root, so it becomes /pub/
    // and the remaining "deep" is walked from there.
    QTest::newRow("absolute link inside") << "/" << "absolute-inside/deep" << 0 << "/pub/deep/";
    QTest::newRow("relative link that climbs to the root") << "/pub/deep/" << "up2" << 0 << "/";
    QTest::newRow("relative link that climbs out") << "/pub/deep/" << "up3" << EPERM << "";
    // "inside" leads to /pub/deep, whose parent is /pub. Cancelling "inside/.." as text would
    // wrongly give "/".
    QTest::newRow("dot dot after a link is the link target's parent") << "/" << "inside/.." << 0 << "/pub/";
    QTest::newRow("link loop") << "/" << "loop-a" << ELOOP << "";
    QTest::newRow("dangling link") << "/" << "dangling" << ENOENT << "";
    QTest::newRow("file under a file") << "/" << "pub/file.txt/x" << ENOTDIR << "";
    QTest::newRow("file with a trailing slash") << "/" << "pub/file.txt/" << ENOTDIR << "";
    QTest::newRow("file with slash dot") << "/" << "pub/file.txt/." << ENOTDIR << "";
    QTest::newRow("a file is no directory") << "/" << "pub/file.txt" << ENOTDIR << "";
    QTest::newRow("overlong component") << "/" << QString(300, 'n') << ENAMETOOLONG << "";
}

void tst_RootedPath::walk()
{
    QFETCH(QString, cur);
    QFETCH(QString, name);
    QFETCH(int, error);
    QFETCH(QString, place);
    const RootedDir start = cwd(cur);
    QVERIFY(start.valid());
    RootedDir dir;
    QCOMPARE(start.walkDir(name.toStdString(), dir), error);
    if (error == 0)
        QCOMPARE(QString::fromStdString(dir.path()), place);
}

void tst_RootedPath::entries_data()
{
    QTest::addColumn<QString>("cur");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("entry");   // place of the entry below the root
    QTest::addColumn<bool>("exists");
    const int follow = int(WalkMode::FollowLast), itself = int(WalkMode::EntryItself),
              firstMissing = int(WalkMode::FirstMissing);
    QTest::newRow("link itself") << "/" << "escape" << itself << 0 << "/escape" << true;
    QTest::newRow("link followed out") << "/" << "escape" << follow << EPERM << "" << false;
    QTest::newRow("file in a subdirectory") << "/" << "pub/file.txt" << follow << 0 << "/pub/file.txt" << true;
    QTest::newRow("through an inside link") << "/" << "inside/x" << follow << 0 << "/pub/deep/x" << false;
    // EntryItself spares only the last name from being followed. "escape" stands in the middle
    // here, so it is followed and leads out.
    QTest::newRow("through an outside link") << "/" << "escape/x" << itself << EPERM << "" << false;
    // An entry is a name within a folder, and neither ".." nor "/" supplies one. With FollowLast
    // the root itself is an acceptable result.
    QTest::newRow("dot dot as the entry") << "/pub/" << ".." << itself << EINVAL << "" << false;
    QTest::newRow("the root as the entry") << "/pub/" << "/" << itself << EINVAL << "" << false;
    QTest::newRow("the root followed") << "/pub/" << "/" << follow << 0 << "/" << true;
    QTest::newRow("missing directory") << "/" << "nope/x" << follow << ENOENT << "" << false;
    // The walk stops at "nope" and reports that as the entry; "x/y" is not part of the path.
    // FollowLast gives ENOENT when a folder on the way is missing, as in the row above.
    QTest::newRow("first missing directory") << "/" << "nope/x/y" << firstMissing << 0 << "/nope" << false;
    QTest::newRow("fifo is an entry") << "/" << "fifo" << follow << 0 << "/fifo" << true;
}

void tst_RootedPath::entries()
{
    QFETCH(QString, cur);
    QFETCH(QString, name);
    QFETCH(int, mode);
    QFETCH(int, error);
    QFETCH(QString, entry);
    QFETCH(bool, exists);
    RootedEntry e;
    QCOMPARE(cwd(cur).walk(name.toStdString(), WalkMode(mode), e), error);
    if (error == 0) {
        QCOMPARE(QString::fromStdString(e.path()), entry);
        QCOMPARE(e.exists, exists);
    }
}

// The descriptors a walk returned stay on the checked folders: renaming a folder away
// and putting an outside link in its place changes nothing for them.
void tst_RootedPath::heldDescriptorsSurviveRenames()
{
    const QString top = QString::fromStdString(m_top);
    QDir().mkpath(top + "/root/swap");
    QFile f(top + "/root/swap/in.txt");
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("in");
    f.close();
    RootedEntry e;
    QCOMPARE(cwd("/").walk("swap/in.txt", WalkMode::EntryItself, e), 0);
    QVERIFY(rename((top + "/root/swap").toLocal8Bit().constData(), (top + "/root/swap.real").toLocal8Bit().constData()) == 0);
    QVERIFY(symlink((top + "/outside").toLocal8Bit().constData(), (top + "/root/swap").toLocal8Bit().constData()) == 0);
    // An open by full path would now pass through the new link into "outside", which has no
    // in.txt.
    const UniqueFd fd = e.open(O_RDONLY);
    QVERIFY(fd);
    char buf[8] = {};
    QCOMPARE(read(fd.get(), buf, sizeof buf), ssize_t(2));
    QCOMPARE(QByteArray(buf), QByteArray("in"));
    RootedEntry again;
    // A fresh walk of the same name meets the link and is refused, so only the entry obtained
    // earlier still reaches the file.
    QCOMPARE(cwd("/").walk("swap/in.txt", WalkMode::FollowLast, again), EPERM);
}

void tst_RootedPath::openRefusesLinksAndDoesNotBlock()
{
    RootedEntry e;
    QCOMPARE(cwd("/").walk("inside", WalkMode::EntryItself, e), 0);
    QVERIFY(e.isLink());
    QVERIFY(!e.open(O_RDONLY));
    // errno comes from the open one line up, so nothing that may set it belongs in between.
    QCOMPARE(errno, ELOOP);
    QCOMPARE(cwd("/").walk("fifo", WalkMode::FollowLast, e), 0);
    const UniqueFd fifo = e.open(O_RDONLY);   // no writer: would block without O_NONBLOCK
    QVERIFY(fifo);
}

void tst_RootedPath::linkText()
{
    RootedEntry e;
    const RootedDir deep = cwd("/pub/deep/");
    QCOMPARE(deep.walkLinkText("../file.txt", e), 0);
    QCOMPARE(QString::fromStdString(e.path()), QString("/pub/file.txt"));
    QCOMPARE(deep.walkLinkText("../../../x", e), EPERM);
    // Absolute link text is a host path, unlike an absolute name given to walk(). "<top>/root/pub"
    // is therefore accepted, while /etc/passwd gives EPERM and not ENOENT.
    QCOMPARE(deep.walkLinkText(m_root + "/pub", e), 0);
    QCOMPARE(deep.walkLinkText(m_top + "/root2", e), EPERM);
    QCOMPARE(deep.walkLinkText("/etc/passwd", e), EPERM);
}

QTEST_APPLESS_MAIN(tst_RootedPath)
#include "tst_rootedpath.moc"
