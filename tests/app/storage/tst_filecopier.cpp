/*
 * Runs FileCopier on real files in temporary directories and checks what lies on disk afterwards
 * as well as the reported outcome. The tests hand the copier a RecordingControl, which logs
 * progress, phases and read-backs and can run a hook between blocks; that is how a test swaps a
 * file, announces a removed stick or cancels at an exact point of the copy. A refused, failed or
 * cancelled copy must leave an older target as it was, and leftovers() looks for temporary names
 * that stayed behind. Failures are told apart by their exact Korean reason text, so changing a
 * message means changing the tables here.
 */
#include "copyprogress.h"
#include "filecopier.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

#include <functional>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The copier calls these methods while copy() runs, so a hook acts in the middle of a copy, in the
// same thread and at a point that repeats from run to run.
class RecordingControl : public CopyControl
{
public:
    bool proceed() override
    {
        // Counted before the hook runs, so the first call has the number 1 in both onProceed and
        // stopAt.
        ++proceeds;
        if (onProceed)
            onProceed(proceeds);
        // Answers false at exactly one call. The default of -1 is never reached, since the count
        // starts at 1.
        return proceeds != stopAt;
    }
    void phase(CopyPhase p) override { phases.append(p); }
    // Logs the path before the hook may alter the file, so the path is on record even when the
    // hook spoils the contents.
    void beforeReadBack(const QString &path) override
    {
        readBacks.append(path);
        if (onReadBack)
            onReadBack(path);
    }
    // Gets the number of the current call; tests use it to act once, after a known number of
    // blocks.
    std::function<void(int)> onProceed;
    std::function<void(const QString &)> onReadBack;
    QList<CopyPhase> phases;
    QStringList readBacks;
    // Keeps each value as it arrives, repeats included, so a percentage told twice would show up
    // in the comparison.
    void progress(int percent) override { reports.append(percent); }
    QList<int> reports;
    int proceeds = 0;
    int stopAt = -1;   // the call that answers "stop"
};

// The generator is seeded with the size: equal sizes give equal bytes in each run. A test that
// must tell its files apart by contents therefore has to give them different sizes.
QByteArray randomBytes(qsizetype size)
{
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator generator{quint32(size)};
    for (char &c : data)
        c = char(generator.bounded(256));
    return data;
}

// Opening with WriteOnly empties an existing file first. A failed check returns from this helper
// alone, and the calling test goes on.
void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    QVERIFY2(file.open(QIODevice::WriteOnly), qPrintable(path));
    QCOMPARE(file.write(data), data.size());
}

// The marker text keeps a file that cannot be opened apart from one that is there but empty, so
// comparing with an empty array also proves that the file exists.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
}

// The temporary names begin with a dot, so QDir::Hidden is needed to see them. Folders are matched
// too, because a new folder is first built under such a name. The search goes into subfolders but
// not through links.
QStringList leftovers(const QString &dir)
{
    QStringList out;
    QDirIterator it(dir, {QStringLiteral(".filehub-*")}, QDir::Files | QDir::Dirs | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        out << it.next();
    return out;
}

} // namespace

// Holds no fields: each test builds its own temporary directory, so no test relies on what another
// left on disk. QTest calls a slot ending in _data to fill the table for the test of the same
// name.
class tst_FileCopier : public QObject
{
    Q_OBJECT
private slots:
    void files_data();
    void files();
    void failures_data();
    void failures();
    void folder();
    void folderIntoItself();
    void mergeKeepsOutOfLinkedFolders();
    void receivingLinks_data();
    void receivingLinks();
    void folderSwappedForALinkMidCopy();
    void sourceSwappedMidFolderCopy_data();
    void deviceRemovedMidCopy_data();
    void deviceRemovedMidCopy();
    void sourceSwappedMidFolderCopy();
    void sourceChangesMidCopy_data();
    void sourceChangesMidCopy();
    void verifiedFolder_data();
    void verifiedFolder();
    void verifyMismatch_data();
    void verifyMismatch();
    void batchFailsFilesAlone();
    void removeLeftovers();
    void cancelKeepsTheOldTarget();
    void acrossFileSystems();
};

void tst_FileCopier::files_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<qsizetype>("block");
    QTest::addColumn<QList<int>>("reports");
    // All 101 values from 0 to 100, for files large enough that no percentage is skipped.
    QList<int> everyPercent;
    for (int p = 0; p <= 100; ++p)
        everyPercent << p;
    // An empty file has no bytes to take a percentage of, so no report is expected, not even 100.
    QTest::newRow("empty") << qsizetype(0) << qsizetype(4096) << QList<int>{};
    QTest::newRow("512 bytes") << qsizetype(512) << qsizetype(4096) << QList<int>{100};
    // The values fit progress counted in steps of 512 bytes: 512 of 1,000 is 51 percent, rounded
    // down, and the rest makes 100. The next row shows that smaller blocks do not change them.
    QTest::newRow("1,000 bytes") << qsizetype(1000) << qsizetype(4096) << QList<int>{51, 100};
    QTest::newRow("1,000 bytes in 100-byte blocks") << qsizetype(1000) << qsizetype(100)
                                                    << QList<int>{51, 100};
    // Sixteen blocks make up this file, so one report per block could give 16 values at the most.
    // All 101 are expected, which means that progress is told within a block too.
    QTest::newRow("1 MiB in 64 KiB blocks") << qsizetype(1 << 20) << qsizetype(65536) << everyPercent;
    QTest::newRow("3 MiB in one block") << qsizetype(3 << 20) << FileCopier::kDefaultBlock
                                        << everyPercent;
}

void tst_FileCopier::files()
{
    QFETCH(qsizetype, size);
    QFETCH(qsizetype, block);
    QFETCH(QList<int>, reports);
    QTemporaryDir dir;
    const QByteArray data = randomBytes(size);
    const QString source = dir.filePath(QStringLiteral("source.bin"));
    const QString target = dir.filePath(QStringLiteral("copy.bin"));
    writeFile(source, data);
    // The older target is written anew for each pass, so the copy with verification also has
    // something to replace.
    for (const bool verify : {false, true}) {
        // Longer than the empty source of the first row: bytes left over from the old file would
        // show in the comparison.
        writeFile(target, "an older, longer file that the copy replaces entirely");
        RecordingControl control;
        FileCopier copier(block);
        copier.setVerify(verify);
        const CopyOutcome outcome = copier.copy(source, target, control);
        QCOMPARE(outcome.status, CopyOutcome::Finished);
        QCOMPARE(outcome.verified, verify);
        // The same list holds with and without verification: reading back must add no reports of
        // its own.
        QCOMPARE(control.reports, reports);
        QCOMPARE(readFile(target), data);
        // An empty file is read back as well when verification is on.
        QCOMPARE(control.readBacks.size(), verify ? 1 : 0);
        struct stat st;
        QCOMPARE(::stat(QFile::encodeName(target).constData(), &st), 0);
        // The mask leaves the permission bits, as st_mode also holds the file type.
        QCOMPARE(st.st_mode & 0777, mode_t(0644));
        QCOMPARE(leftovers(dir.path()), QStringList{});
    }
}

// Each row names two entries of the layout that failures() builds. The reason is compared word for
// word.
void tst_FileCopier::failures_data()
{
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    QTest::addColumn<QString>("reason");
    QTest::newRow("source missing") << "missing.txt" << "out.txt" << "보내는 곳을 열 수 없습니다";
    // The folder that should hold the target must exist already; the copier does not create it for
    // a single file.
    QTest::newRow("target folder missing") << "a.txt" << "nowhere/a.txt" << "받는 곳에 만들 수 없습니다";
    QTest::newRow("target is a folder") << "a.txt" << "folder" << "받는 곳에 같은 이름의 폴더가 있습니다";
    QTest::newRow("folder onto a file") << "folder" << "b.txt" << "받는 곳에 같은 이름의 파일이 있습니다";
    QTest::newRow("same file") << "a.txt" << "a.txt" << "같은 파일입니다";
    // The two paths differ as text but lead to one file, so comparing strings would not find this
    // case.
    QTest::newRow("same file by another path") << "a.txt" << "folder/../a.txt" << "같은 파일입니다";
    // Both names are equal members of one inode, and resolving the paths would not reveal that.
    // Only the identity of the file itself shows it.
    QTest::newRow("hard link of the source") << "a.txt" << "link.txt" << "같은 파일입니다";
    // Opening a pipe for plain reading waits until somebody writes to it, so a copier that did
    // that would hang here instead of failing.
    QTest::newRow("named pipe") << "fifo" << "out.txt" << "일반 파일이 아닙니다";
    // A link as the source is refused as such, whether it leads to a file beside it, to a folder
    // or out of the directory. The reason says that the sending place is a link.
    QTest::newRow("link to a file") << "ln.txt" << "out.txt" << "보내는 곳이 링크입니다";
    QTest::newRow("link to a folder") << "ln-folder" << "out.txt" << "보내는 곳이 링크입니다";
    QTest::newRow("link to outside") << "ln-outside" << "out.txt" << "보내는 곳이 링크입니다";
}

void tst_FileCopier::failures()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    writeFile(dir.filePath(QStringLiteral("a.txt")), "alpha");
    writeFile(dir.filePath(QStringLiteral("b.txt")), "bravo");
    // The inner folder gives the later check something to find: "folder" must come out of each
    // refused copy with its contents.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("folder/inner")));
    // Uses link() because QFile::link() makes a symbolic link, which is a different case in the
    // table.
    QCOMPARE(::link(QFile::encodeName(dir.filePath(QStringLiteral("a.txt"))).constData(),
                    QFile::encodeName(dir.filePath(QStringLiteral("link.txt"))).constData()), 0);
    QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath(QStringLiteral("fifo"))).constData(), 0644), 0);
    QVERIFY(QFile::link(QStringLiteral("a.txt"), dir.filePath(QStringLiteral("ln.txt"))));
    QVERIFY(QFile::link(QStringLiteral("folder"), dir.filePath(QStringLiteral("ln-folder"))));
    QVERIFY(QFile::link(QStringLiteral("/etc/hostname"), dir.filePath(QStringLiteral("ln-outside"))));
    RecordingControl control;
    FileCopier copier(4096);
    const CopyOutcome outcome = copier.copy(dir.filePath(source), dir.filePath(target), control);
    QCOMPARE(outcome.status, CopyOutcome::Failed);
    QCOMPARE(outcome.reason, reason);
    // No report at all, not even 0, means that the copy was refused before any data moved.
    QCOMPARE(control.reports, QList<int>{});
    // The sources and the possible targets are checked together, whichever row is running: neither
    // side of a refused copy may change.
    QCOMPARE(readFile(dir.filePath(QStringLiteral("a.txt"))), QByteArray("alpha"));
    QCOMPARE(readFile(dir.filePath(QStringLiteral("b.txt"))), QByteArray("bravo"));
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("folder/inner"))).isDir());
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("out.txt"))));
    QCOMPARE(leftovers(dir.path()), QStringList{});
}

// Copies a folder that holds nested, empty, hidden and special entries, then copies it again onto
// the result to check the merge.
void tst_FileCopier::folder()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("stick1/Photos"));
    QVERIFY(QDir().mkpath(source + QStringLiteral("/2024/empty")));
    // The parent of the target exists and "Photos" in it does not, so the copier has to create the
    // folder itself.
    QVERIFY(QDir().mkpath(dir.filePath(QStringLiteral("stick2"))));
    // Covers a hidden file, a Korean name and an empty file. With 64 KiB blocks the two large
    // files take several blocks each.
    const QList<std::pair<QString, qsizetype>> files{
            {"/beach.jpg", 300000}, {"/.hidden", 10}, {"/2024/사진.jpg", 700000}, {"/2024/zero", 0}};
    for (const auto &[name, size] : files)
        writeFile(source + name, randomBytes(size));
    // The link leads to a file that exists. QFileInfo::exists() follows links, so a copied link
    // would be noticed below, whereas a dangling one would look absent.
    QCOMPARE(::symlink("/etc/passwd", QFile::encodeName(source + QStringLiteral("/link")).constData()), 0);
    QCOMPARE(::mkfifo(QFile::encodeName(source + QStringLiteral("/fifo")).constData(), 0644), 0);

    const QString target = dir.filePath(QStringLiteral("stick2/Photos"));
    RecordingControl control;
    FileCopier copier(65536);
    const CopyOutcome outcome = copier.copy(source, target, control);
    // Links and pipes inside a folder are passed over and the copy still finishes, unlike in
    // failures(), where they are the source itself.
    QCOMPARE(outcome.status, CopyOutcome::Finished);
    for (const auto &[name, size] : files)
        QCOMPARE(readFile(target + name), readFile(source + name));
    QVERIFY(QFileInfo(target + QStringLiteral("/2024/empty")).isDir());
    QVERIFY(!QFileInfo::exists(target + QStringLiteral("/link")));   // links and pipes stay behind
    QVERIFY(!QFileInfo::exists(target + QStringLiteral("/fifo")));
    // One row for all bytes: the percentages run once from 0 to 100.
    QCOMPARE(control.reports.front(), 0);
    QCOMPARE(control.reports.back(), 100);
    QVERIFY(std::is_sorted(control.reports.begin(), control.reports.end()));
    // With 101 possible values in rising order, a longer list could only come from repeats, for
    // example from starting again at 0 with each file.
    QVERIFY(control.reports.size() <= 101);
    QCOMPARE(leftovers(dir.path()), QStringList{});

    // Copying again merges: files are replaced whole, nothing else disappears.
    writeFile(target + QStringLiteral("/mine.txt"), "kept");
    RecordingControl again;
    // The same copier is used a second time, so nothing from the first copy may stick to it.
    QCOMPARE(copier.copy(source, target, again).status, CopyOutcome::Finished);
    QCOMPARE(readFile(target + QStringLiteral("/mine.txt")), QByteArray("kept"));
}

void tst_FileCopier::folderIntoItself()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("a"));
    QVERIFY(QDir().mkpath(source + QStringLiteral("/b")));
    writeFile(source + QStringLiteral("/f"), "f");
    // The first target lies inside the source, where the copy would meet its own output while
    // walking the folder. The second is the source itself, which gets the same reason and not the
    // one for equal files.
    for (const QString &target : {source + QStringLiteral("/b/a"), source}) {
        RecordingControl control;
        FileCopier copier(4096);
        const CopyOutcome outcome = copier.copy(source, target, control);
        QCOMPARE(outcome.status, CopyOutcome::Failed);
        QCOMPARE(outcome.reason, QStringLiteral("폴더를 그 안으로 복사할 수 없습니다"));
    }
    // The refusal must come before the target folder is created, or the source would have gained a
    // folder.
    QVERIFY(!QFileInfo::exists(source + QStringLiteral("/b/a")));
}

void tst_FileCopier::mergeKeepsOutOfLinkedFolders()
{
    // A folder of the receiving stick that is a link to elsewhere must not take the
    // files of a merge: they would land outside the stick.
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("stick1/Photos"));
    QVERIFY(QDir().mkpath(source + QStringLiteral("/2024")));
    writeFile(source + QStringLiteral("/2024/a.jpg"), "picture");
    const QString outside = dir.filePath(QStringLiteral("outside"));
    QVERIFY(QDir().mkpath(outside));
    const QString target = dir.filePath(QStringLiteral("stick2/Photos"));
    QVERIFY(QDir().mkpath(target));
    // The link has the name of a source subfolder, so a merge that merely asked whether "2024" is
    // a folder would walk through it.
    QCOMPARE(::symlink(QFile::encodeName(outside).constData(),
                       QFile::encodeName(target + QStringLiteral("/2024")).constData()), 0);

    RecordingControl control;
    FileCopier copier(4096);
    const CopyOutcome outcome = copier.copy(source, target, control);
    // One linked subfolder fails the whole copy; it is not skipped as a link on the sending side
    // would be.
    QCOMPARE(outcome.status, CopyOutcome::Failed);
    QCOMPARE(outcome.reason, QStringLiteral("받는 곳이 링크입니다"));
    // Hidden entries are listed as well, so a temporary file written through the link would show.
    QCOMPARE(QDir(outside).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{});
    // The link must also not have been replaced by a real folder.
    QVERIFY(QFileInfo(target + QStringLiteral("/2024")).isSymLink());
}

void tst_FileCopier::receivingLinks_data()
{
    // In a temporary folder holding "stick1" (sending), "stick2" (receiving, its
    // mount folder) and "outside": stick2/toOutside -> outside, stick2/toInside ->
    // stick2/real, stick2/fileLink -> outside/keep.txt.
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("target");
    // The mount folder handed to copy(). An empty value leaves it to the copier to find it.
    QTest::addColumn<QString>("root");
    QTest::addColumn<QString>("reason");
    QTest::newRow("file into a linked folder") << "stick1/a.txt" << "stick2/toOutside/a.txt" << "stick2"
                                               << "받는 곳이 링크입니다";
    QTest::newRow("file below a linked folder") << "stick1/a.txt" << "stick2/toOutside/sub/a.txt"
                                                << "stick2" << "받는 곳이 링크입니다";
    // Where the link leads does not matter: this one stays on the stick and is refused all the
    // same.
    QTest::newRow("link that stays on the stick") << "stick1/a.txt" << "stick2/toInside/a.txt" << "stick2"
                                                  << "받는 곳이 링크입니다";
    QTest::newRow("folder into a linked folder") << "stick1/Photos" << "stick2/toOutside/Photos"
                                                 << "stick2" << "받는 곳이 링크입니다";
    // In this row and the next two the last part of the target path is the link, not a folder
    // above it.
    QTest::newRow("folder onto a link to a folder") << "stick1/Photos" << "stick2/toOutside" << "stick2"
                                                    << "받는 곳이 링크입니다";
    QTest::newRow("file onto a link to a file") << "stick1/a.txt" << "stick2/fileLink" << "stick2"
                                                << "받는 곳이 링크입니다";
    QTest::newRow("file onto a link to a folder") << "stick1/a.txt" << "stick2/toOutside" << "stick2"
                                                  << "받는 곳이 링크입니다";
    QTest::newRow("mount folder found from the system") << "stick1/a.txt" << "stick2/toOutside/a.txt"
                                                        << "" << "받는 곳이 링크입니다";
    // No link is involved here, so the reason is a different one: the target lies outside the
    // device.
    QTest::newRow("target not below the mount folder") << "stick1/a.txt" << "outside/a.txt" << "stick2"
                                                       << "받는 곳이 장치 밖에 있습니다";
    // As text this path starts with the mount folder, so a comparison of prefixes would let it
    // through. The dot-dot has to be taken into account.
    QTest::newRow("dot-dot out of the mount folder") << "stick1/a.txt" << "stick2/../outside/a.txt"
                                                     << "stick2" << "받는 곳이 장치 밖에 있습니다";
}

void tst_FileCopier::receivingLinks()
{
    QFETCH(QString, source);
    QFETCH(QString, target);
    QFETCH(QString, root);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QDir top(dir.path());
    QVERIFY(top.mkpath(QStringLiteral("stick1/Photos/2024")));
    QVERIFY(top.mkpath(QStringLiteral("stick2/real")));
    QVERIFY(top.mkpath(QStringLiteral("outside/sub")));
    writeFile(dir.filePath(QStringLiteral("stick1/a.txt")), "alpha");
    writeFile(dir.filePath(QStringLiteral("stick1/Photos/2024/b.jpg")), "picture");
    writeFile(dir.filePath(QStringLiteral("outside/keep.txt")), "keep");
    // The link text is stored as given and resolved from the folder that holds the link:
    // "../outside" seen from stick2 is the "outside" folder beside it.
    auto link = [&](const char *to, const char *at) {
        QCOMPARE(::symlink(to, QFile::encodeName(dir.filePath(QString::fromLatin1(at))).constData()), 0);
    };
    link("../outside", "stick2/toOutside");
    link("real", "stick2/toInside");
    link("../outside/keep.txt", "stick2/fileLink");

    RecordingControl control;
    FileCopier copier(4096);
    // A null string stands for no mount folder given; passing it through filePath() would name the
    // temporary directory instead.
    const CopyOutcome outcome = copier.copy(dir.filePath(source), dir.filePath(target), control,
                                            root.isEmpty() ? QString() : dir.filePath(root));
    QCOMPARE(outcome.status, CopyOutcome::Failed);
    QCOMPARE(outcome.reason, reason);
    QCOMPARE(control.reports, QList<int>{});
    // Nothing written anywhere: outside holds what it held, the stick its links.
    QDir outside(dir.filePath(QStringLiteral("outside")));
    // Checked after each row, whichever link it used. "sub" belongs to the layout, being the
    // folder that the second row aims at.
    QCOMPARE(outside.entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             (QStringList{QStringLiteral("keep.txt"), QStringLiteral("sub")}));
    // isEmpty() ignores hidden entries unless told otherwise, and temporary files are hidden,
    // hence the explicit filters.
    QVERIFY(QDir(dir.filePath(QStringLiteral("outside/sub"))).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    QVERIFY(QDir(dir.filePath(QStringLiteral("stick2/real"))).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    // Shows that "file onto a link to a file" did not write through the link into keep.txt.
    QCOMPARE(readFile(dir.filePath(QStringLiteral("outside/keep.txt"))), QByteArray("keep"));
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("stick2/fileLink"))).isSymLink());
    QVERIFY(QFileInfo(dir.filePath(QStringLiteral("stick2/toOutside"))).isSymLink());
    QCOMPARE(leftovers(dir.path()), QStringList{});
}

void tst_FileCopier::folderSwappedForALinkMidCopy()
{
    // The receiving folders are held open while the copy runs: a folder renamed away
    // and replaced by a link to elsewhere mid-copy does not redirect the writes.
    QTemporaryDir dir;
    QDir top(dir.path());
    const QString source = dir.filePath(QStringLiteral("stick1/Photos"));
    QVERIFY(top.mkpath(QStringLiteral("stick1/Photos/2024")));
    // Sizes from 20,000 to 20,003 bytes give each picture its own contents, so a mix-up between
    // the files would be seen.
    for (int i = 0; i < 4; ++i)
        writeFile(source + QStringLiteral("/2024/p%1.jpg").arg(i), randomBytes(20000 + i));
    // The target folder exists beforehand, so this is a merge into stick2/Photos/2024, the folder
    // that is swapped later.
    QVERIFY(top.mkpath(QStringLiteral("stick2/Photos/2024")));
    QVERIFY(top.mkpath(QStringLiteral("outside")));
    const QString target = dir.filePath(QStringLiteral("stick2/Photos"));
    RecordingControl control;
    // A picture takes five blocks of 4,096 bytes, so the second call comes while the first one is
    // still being copied and the receiving folder is in use.
    control.onProceed = [&](int call) {
        if (call != 2)
            return;
        QVERIFY(QDir().rename(target + QStringLiteral("/2024"), dir.filePath(QStringLiteral("stick2/moved"))));
        QCOMPARE(::symlink(QFile::encodeName(dir.filePath(QStringLiteral("outside"))).constData(),
                           QFile::encodeName(target + QStringLiteral("/2024")).constData()), 0);
    };
    FileCopier copier(4096);
    const CopyOutcome outcome = copier.copy(source, target, control, dir.filePath(QStringLiteral("stick2")));
    QCOMPARE(outcome.status, CopyOutcome::Finished);
    QVERIFY(QDir(dir.filePath(QStringLiteral("outside"))).isEmpty(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot));
    // All four files end up in the renamed folder, the later ones too: the copier goes on with the
    // folder it holds open and does not look up its path again.
    for (int i = 0; i < 4; ++i)
        QCOMPARE(readFile(dir.filePath(QStringLiteral("stick2/moved/p%1.jpg").arg(i))),
                 readFile(source + QStringLiteral("/2024/p%1.jpg").arg(i)));
}

void tst_FileCopier::sourceSwappedMidFolderCopy_data()
{
    // A file of the folder not yet copied is replaced while the first one is copied.
    QTest::addColumn<QString>("swap");
    QTest::addColumn<QString>("reason");
    QTest::newRow("named pipe") << "fifo" << "일반 파일이 아닙니다";
    QTest::newRow("link to a host file") << "link" << "보내는 곳이 링크입니다";
}

// In folder() a link or pipe that is there from the start is skipped. Here b.bin is a regular file
// when the copy begins and something else when its turn comes, and that must be a failure.
void tst_FileCopier::sourceSwappedMidFolderCopy()
{
    QFETCH(QString, swap);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("tree")));
    const QString later = dir.filePath(QStringLiteral("tree/b.bin"));
    // 64 KiB make 16 blocks of 4 KiB, so a.bin is still being copied at the second call and b.bin
    // has not been opened for copying.
    writeFile(dir.filePath(QStringLiteral("tree/a.bin")), randomBytes(64 * 1024));
    writeFile(later, randomBytes(1000));
    RecordingControl control;
    control.onProceed = [&](int call) {
        if (call != 2)
            return;
        QVERIFY(QFile::remove(later));
        if (swap == QLatin1String("fifo"))
            QCOMPARE(::mkfifo(QFile::encodeName(later).constData(), 0644), 0);
        else
            QVERIFY(QFile::link(QStringLiteral("/etc/hostname"), later));
    };
    FileCopier copier(4096);
    const CopyOutcome outcome = copier.copy(dir.filePath(QStringLiteral("tree")), dir.filePath(QStringLiteral("copy")), control);
    QCOMPARE(outcome.status, CopyOutcome::Failed);
    QCOMPARE(outcome.reason, reason);
    // The part of the folder that was already copied must go as well: a new folder appears
    // complete or not at all.
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("copy"))));
    QCOMPARE(leftovers(dir.path()), QStringList{});
}

void tst_FileCopier::deviceRemovedMidCopy_data()
{
    QTest::addColumn<bool>("folder");
    // Sending or receiving, the reason and the cleaning up are expected to be the same.
    QTest::addColumn<QString>("gone");   // which stick goes
    QTest::newRow("file, sending stick") << false << "stick1";
    QTest::newRow("file, receiving stick") << false << "stick2";
    QTest::newRow("folder, sending stick") << true << "stick1";
    QTest::newRow("folder, receiving stick") << true << "stick2";
}

void tst_FileCopier::deviceRemovedMidCopy()
{
    // The window learns that a stick went: the copy on it stops at its next block,
    // says so in the operator's words and leaves nothing behind; once the stick is
    // back, copies go through again.
    QFETCH(bool, folder);
    QFETCH(QString, gone);
    QTemporaryDir dir;
    QDir top(dir.path());
    QVERIFY(top.mkpath(QStringLiteral("stick1/tree")) && top.mkpath(QStringLiteral("stick2")));
    writeFile(dir.filePath(QStringLiteral("stick1/tree/a.bin")), randomBytes(64 * 1024));
    writeFile(dir.filePath(QStringLiteral("stick1/tree/b.bin")), randomBytes(64 * 1024));
    const QString source = dir.filePath(folder ? QStringLiteral("stick1/tree") : QStringLiteral("stick1/tree/a.bin"));
    const QString target = dir.filePath(folder ? QStringLiteral("stick2/tree") : QStringLiteral("stick2/a.bin"));
    const QString goneDir = dir.filePath(gone);
    RecordingControl control;
    // The directory stays on disk and readable; the copier is merely told that it went. The copy
    // therefore has to stop because of the notice, not because a read or write failed.
    control.onProceed = [&](int call) {
        if (call == 3)
            FileCopier::deviceRemoved(goneDir);
    };
    FileCopier copier(4096);
    const CopyOutcome outcome = copier.copy(source, target, control, dir.filePath(QStringLiteral("stick2")));
    QCOMPARE(outcome.status, CopyOutcome::Failed);
    QCOMPARE(outcome.reason, FileCopier::kDeviceRemoved);
    // The target was new in each row, so nothing may be there, neither under its own name nor
    // under a temporary one.
    QVERIFY(!QFileInfo::exists(target));
    QCOMPARE(leftovers(dir.path()), QStringList{});
    // Another stick's copies are not concerned.
    QVERIFY(top.mkpath(QStringLiteral("stick3")));
    writeFile(dir.filePath(QStringLiteral("stick3/c.bin")), randomBytes(10000));
    RecordingControl other;
    // Runs while the first stick still counts as removed, with the same copier, to show that the
    // notice applies to paths below that stick alone.
    QCOMPARE(copier.copy(dir.filePath(QStringLiteral("stick3/c.bin")), dir.filePath(QStringLiteral("stick3/d.bin")), other).status,
             CopyOutcome::Finished);
    // Takes the notice back. The very same copy must then finish, to the same target.
    FileCopier::deviceBack(goneDir);
    RecordingControl again;
    QCOMPARE(copier.copy(source, target, again, dir.filePath(QStringLiteral("stick2"))).status, CopyOutcome::Finished);
}

void tst_FileCopier::sourceChangesMidCopy_data()
{
    // What happens to the source (or, for the folder rows, to one of its files) at
    // the copy's third pass between blocks of 4 KiB.
    QTest::addColumn<bool>("folder");
    QTest::addColumn<QString>("change");
    QTest::newRow("shrinks") << false << "truncate";
    QTest::newRow("grows") << false << "append";
    QTest::newRow("rewritten in place") << false << "rewrite";
    QTest::newRow("folder: file being copied shrinks") << true << "truncate";
    QTest::newRow("folder: later file grows before its turn") << true << "append later";
    QTest::newRow("folder: later file rewritten before its turn") << true << "rewrite later";
}

// Changes a source file at a known point of the copy and expects the copy to fail, rather than to
// deliver a mixture of old and new contents.
void tst_FileCopier::sourceChangesMidCopy()
{
    QFETCH(bool, folder);
    QFETCH(QString, change);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("tree")));
    const QString first = dir.filePath(QStringLiteral("tree/a.bin"));
    const QString later = dir.filePath(QStringLiteral("tree/b.bin"));
    writeFile(first, randomBytes(64 * 1024));
    writeFile(later, randomBytes(64 * 1024));
    // An old modification time, so that any write moves it whatever the clock's grain.
    for (const QString &file : {first, later}) {
        // Access and modification time, each as seconds and nanoseconds.
        const struct timespec old[2] = {{1600000000, 0}, {1600000000, 0}};
        QCOMPARE(::utimensat(AT_FDCWD, QFile::encodeName(file).constData(), old, 0), 0);
    }
    const QString source = folder ? dir.filePath(QStringLiteral("tree")) : first;
    // The folder rows copy to a name that does not exist, while the file rows replace an older
    // file; the two checks at the end follow from that.
    const QString target = dir.filePath(folder ? QStringLiteral("copy") : QStringLiteral("copy.bin"));
    if (!folder)
        writeFile(target, "previous");
    // In the rows ending in "later" the change hits b.bin while a.bin is still being copied.
    // Finding it means comparing b.bin with what was known of it before its turn.
    const QString victim = change.endsWith(QLatin1String("later")) ? later : first;
    RecordingControl control;
    // The third call comes after two blocks, that is 8,192 of 65,536 bytes.
    control.onProceed = [&](int call) {
        if (call != 3)
            return;
        QFile file(victim);
        if (change.startsWith(QLatin1String("truncate"))) {
            // Shorter than what was already read, so the next read meets the end of the file too
            // early.
            QVERIFY(file.resize(2048));
        } else if (change.startsWith(QLatin1String("append"))) {
            QVERIFY(file.open(QIODevice::Append));
            file.write("more");
        } else {
            // ReadWrite does not empty the file: the first bytes are overwritten and the size
            // stays at 65,536, so checking the size alone would miss this change. The modification
            // time does move.
            QVERIFY(file.open(QIODevice::ReadWrite));
            // The bytes reach the file when it is closed at the end of the hook, which is before
            // the copier reads on.
            file.write("same size, other bytes");
        }
    };
    FileCopier copier(4096);
    const CopyOutcome outcome = copier.copy(source, target, control);
    QCOMPARE(outcome.status, CopyOutcome::Failed);
    QCOMPARE(outcome.reason, QStringLiteral("복사 중에 보내는 파일이 바뀌었습니다"));
    // A new folder must be gone altogether, while a file target still holds its previous contents.
    if (folder)
        QVERIFY(!QFileInfo::exists(target));
    else
        QCOMPARE(readFile(target), QByteArray("previous"));
    QCOMPARE(leftovers(dir.path()), QStringList{});
}

void tst_FileCopier::verifiedFolder_data()
{
    QTest::addColumn<bool>("merge");
    QTest::newRow("new folder") << false;
    QTest::newRow("into an existing folder") << true;
}

void tst_FileCopier::verifiedFolder()
{
    QFETCH(bool, merge);
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("stick1/Photos"));
    QVERIFY(QDir().mkpath(source + QStringLiteral("/2024/empty")));
    const QStringList names{"/a.jpg", "/2024/b.jpg", "/2024/zero"};
    // Gives 100,000, 200,000 and 0 bytes, in the order of the names; the counters below add up to
    // 300,000.
    for (int i = 0; i < names.size(); ++i)
        writeFile(source + names[i], randomBytes(i == 2 ? 0 : 100000 * (i + 1)));
    const QString target = dir.filePath(QStringLiteral("stick2/Photos"));
    // Merging starts with "Photos/2024" in place; otherwise only the stick's folder exists and the
    // copier makes "Photos".
    QVERIFY(QDir().mkpath(merge ? target + QStringLiteral("/2024") : dir.filePath(QStringLiteral("stick2"))));
    RecordingControl control;
    FileCopier copier(65536);
    copier.setVerify(true);
    CopyCounters counters;
    // The copier gets the address and fills the counters during copy(), so they have to live at
    // least that long.
    copier.setCounters(&counters);
    const CopyOutcome outcome = copier.copy(source, target, control);
    QCOMPARE(outcome.status, CopyOutcome::Finished);
    QVERIFY(outcome.verified);
    for (const QString &name : names)
        QCOMPARE(readFile(target + name), readFile(source + name));
    // Every file was read back under its temporary name, after the flush.
    QCOMPARE(control.readBacks.size(), names.size());
    // Looks at the whole path because the temporary name may belong to the new folder above the
    // file rather than to the file itself, as it does in a merge.
    for (const QString &path : std::as_const(control.readBacks))
        QVERIFY2(QFileInfo(path).path().contains(QLatin1String("stick2")) && path.contains(QLatin1String(".filehub-")),
                 qPrintable(path));
    // Each phase is told once for the whole folder, not once per file, and the data is flushed
    // before anything is read back.
    QCOMPARE(control.phases, (QList<CopyPhase>{CopyPhase::Copying, CopyPhase::Flushing, CopyPhase::Verifying}));
    // Counts files alone: the subfolders, including the empty one, do not add to the total.
    QCOMPARE(counters.filesTotal.load(), 3);
    QCOMPARE(counters.filesDone.load(), 3);
    QCOMPARE(counters.bytesDone.load(), 300000);
    QCOMPARE(counters.bytesTotal.load(), 300000);
    // Kept apart from bytesDone, as each byte is handled a second time when it is read back.
    QCOMPARE(counters.bytesVerified.load(), 300000);
    QCOMPARE(leftovers(dir.path()), QStringList{});
}

void tst_FileCopier::verifyMismatch_data()
{
    // A stand-in for a stick that does not keep what it was given: the file is
    // changed between the flush and the read-back.
    QTest::addColumn<QString>("kind");
    QTest::newRow("file over an older one") << "file";
    QTest::newRow("new folder") << "new folder";
    QTest::newRow("into an existing folder") << "merge";
}

void tst_FileCopier::verifyMismatch()
{
    QFETCH(QString, kind);
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("src/sub")));
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("dst")));
    writeFile(dir.filePath(QStringLiteral("src/sub/a.bin")), randomBytes(300000));
    writeFile(dir.filePath(QStringLiteral("src/sub/b.bin")), randomBytes(1000));
    QString source = dir.filePath(QStringLiteral("src/sub"));
    QString target = dir.filePath(QStringLiteral("dst/sub"));
    // Stays empty for a new folder, where there is no older file to protect.
    QString kept;   // a file the failed copy must leave as it was
    if (kind == QLatin1String("file")) {
        source += QStringLiteral("/a.bin");
        target = dir.filePath(QStringLiteral("dst/a.bin"));
        kept = target;
    } else if (kind == QLatin1String("merge")) {
        // The folder and one older file in it exist, so the merge would replace a.bin and add
        // b.bin.
        QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("dst/sub")));
        kept = target + QStringLiteral("/a.bin");
    }
    if (!kept.isEmpty())
        writeFile(kept, "the old, good version");
    RecordingControl control;
    control.onReadBack = [](const QString &path) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        // Halfway into the file, for example at byte 150,000 of a.bin. The size stays the same, so
        // only comparing contents can find the damage.
        QVERIFY(file.seek(file.size() / 2));
        // peek() leaves the position where it is, so the write replaces the byte just looked at.
        // Flipping one bit makes it differ whatever its value was.
        const char c = file.peek(1).at(0);
        file.write(QByteArray(1, char(c ^ 0x20)));
    };
    FileCopier copier(65536);
    copier.setVerify(true);
    const CopyOutcome outcome = copier.copy(source, target, control);
    QCOMPARE(outcome.status, CopyOutcome::Failed);
    // The reason says that the check failed because the contents differ.
    QCOMPARE(outcome.reason, QStringLiteral("확인 실패: 내용이 다릅니다"));
    QVERIFY(!control.readBacks.isEmpty());   // the first bad file stops the copy
    if (kind == QLatin1String("new folder"))
        QVERIFY(!QFileInfo::exists(target));
    else
        QCOMPARE(readFile(kept), QByteArray("the old, good version"));
    // A file that is new to the folder must not appear either when the check of the merge fails.
    if (kind == QLatin1String("merge"))
        QVERIFY(!QFileInfo::exists(target + QStringLiteral("/b.bin")));
    QCOMPARE(leftovers(dir.path()), QStringList{});
}

// Several files in one batch: each fails alone, the others land verified, and
// each result is told once, in the items' order.
void tst_FileCopier::batchFailsFilesAlone()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("src")));
    // Creates a folder with the name of a file in the batch, which makes that one item fail.
    QVERIFY(QDir(dir.path()).mkpath(QStringLiteral("dst/sub/folder.bin")));
    const QByteArray good = randomBytes(300000);
    writeFile(dir.filePath(QStringLiteral("src/good.bin")), good);
    // The only file of 5,000 bytes; the hook below knows it by this size.
    writeFile(dir.filePath(QStringLiteral("src/flipped.bin")), randomBytes(5000));
    writeFile(dir.filePath(QStringLiteral("src/folder.bin")), "x");
    writeFile(dir.filePath(QStringLiteral("src/empty.bin")), QByteArray());
    writeFile(dir.filePath(QStringLiteral("dst/flipped.bin")), "the old, good version");
    // Two items should land and three should fail, each for its own reason: no source, contents
    // changed, a folder in the way. They go to two receiving folders, dst and dst/sub.
    const std::vector<FileCopyItem> items{
            {dir.filePath(QStringLiteral("src/good.bin")), dir.filePath(QStringLiteral("dst/good.bin"))},
            {dir.filePath(QStringLiteral("src/missing.bin")), dir.filePath(QStringLiteral("dst/missing.bin"))},
            {dir.filePath(QStringLiteral("src/flipped.bin")), dir.filePath(QStringLiteral("dst/flipped.bin"))},
            {dir.filePath(QStringLiteral("src/folder.bin")), dir.filePath(QStringLiteral("dst/sub/folder.bin"))},
            {dir.filePath(QStringLiteral("src/empty.bin")), dir.filePath(QStringLiteral("dst/sub/empty.bin"))},
    };
    RecordingControl control;
    control.onReadBack = [](const QString &path) {
        // The path handed over is a temporary name, so the file is recognised by its folder and
        // its size instead.
        if (!QFileInfo(path).dir().path().endsWith(QLatin1String("/dst")) || QFileInfo(path).size() != 5000)
            return;
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.seek(100));
        file.write("!");
    };
    FileCopier copier(65536);
    copier.setVerify(true);
    std::vector<size_t> told;
    const std::vector<FileCopyResult> results = copier.copyFiles(
            items, control, dir.path(), [&](size_t index, const FileCopyResult &) { told.push_back(index); });
    // Told once for each item and in order, failed ones included, although the items fail at
    // different stages.
    QCOMPARE(told, (std::vector<size_t>{0, 1, 2, 3, 4}));
    QCOMPARE(results.size(), items.size());
    QCOMPARE(results[0].outcome.status, CopyOutcome::Finished);
    QVERIFY(results[0].outcome.verified);
    ContentDigest digest;
    // Added here in one piece, while the copier reads the 300,000 bytes in blocks of 65,536; the
    // digest must not depend on how the data was divided.
    digest.add(good.constData(), size_t(good.size()));
    QVERIFY(results[0].digest == digest.value());
    QCOMPARE(readFile(dir.filePath(QStringLiteral("dst/good.bin"))), good);
    QCOMPARE(results[1].outcome.reason, QStringLiteral("보내는 곳을 열 수 없습니다"));
    QCOMPARE(results[2].outcome.reason, QStringLiteral("확인 실패: 내용이 다릅니다"));
    // The damaged copy must not have replaced the older file.
    QCOMPARE(readFile(dir.filePath(QStringLiteral("dst/flipped.bin"))), QByteArray("the old, good version"));
    QCOMPARE(results[3].outcome.reason, QStringLiteral("받는 곳에 같은 이름의 폴더가 있습니다"));
    QCOMPARE(results[4].outcome.status, CopyOutcome::Finished);
    QCOMPARE(readFile(dir.filePath(QStringLiteral("dst/sub/empty.bin"))), QByteArray());
    // The item without a source and the one blocked by a folder never get as far as a read-back,
    // which leaves three of five.
    QCOMPARE(control.readBacks.size(), 3);   // good, flipped, empty: each read back
    QCOMPARE(leftovers(dir.path()), QStringList{});
}

void tst_FileCopier::removeLeftovers()
{
    // What an interrupted copy leaves: a temporary file beside a file target, a
    // temporary folder beside a new folder, temporary files inside a merged folder.
    QTemporaryDir dir;
    QDir top(dir.path());
    QVERIFY(top.mkpath(QStringLiteral("stick/merged/sub")));
    QVERIFY(top.mkpath(QStringLiteral("stick/.filehub-77-3-1/inner")));
    QVERIFY(top.mkpath(QStringLiteral("outside")));
    // The prefix belongs to one copy, here "77-3"; the number at the end of each name tells its
    // temporary files apart.
    const QByteArray prefix = FileCopier::temporaryPrefix("77-3");
    for (const char *name : {"stick/.filehub-77-3-0", "stick/.filehub-77-3-1/inner/x", "stick/merged/.filehub-77-3-2",
                             "stick/merged/sub/.filehub-77-3-3", "stick/.filehub-77-4-0", "stick/keep.txt",
                             "outside/.filehub-77-3-9"})
        writeFile(dir.filePath(QString::fromLatin1(name)), "x");
    QCOMPARE(::symlink("../outside", QFile::encodeName(dir.filePath(QStringLiteral("stick/merged/link"))).constData()), 0);
    // Given the target of the interrupted copy, it has to clear both the folder beside the target
    // and the target itself, with its subfolders.
    QVERIFY(FileCopier::removeLeftovers(dir.filePath(QStringLiteral("stick/merged")), prefix,
                                        dir.filePath(QStringLiteral("stick"))));
    // The one left has the mark "77-4" and belongs to another copy, which may still be running.
    QCOMPARE(leftovers(dir.filePath(QStringLiteral("stick"))),
             QStringList{dir.filePath(QStringLiteral("stick/.filehub-77-4-0"))});
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("stick/keep.txt"))));
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("outside/.filehub-77-3-9"))));   // behind a link
    // A prefix that does not have the form made by temporaryPrefix() is answered with false.
    QVERIFY(!FileCopier::removeLeftovers(dir.filePath(QStringLiteral("stick/x")), "not-ours",
                                         dir.filePath(QStringLiteral("stick"))));
}

void tst_FileCopier::cancelKeepsTheOldTarget()
{
    QTemporaryDir dir;
    const QString source = dir.filePath(QStringLiteral("big.bin"));
    const QString target = dir.filePath(QStringLiteral("copy.bin"));
    // 1 MiB makes 16 blocks of 64 KiB, so the stop comes after a quarter of the file.
    writeFile(source, randomBytes(1 << 20));
    writeFile(target, "old contents");
    RecordingControl control;
    control.stopAt = 5;   // stop after four blocks
    FileCopier copier(65536);
    const CopyOutcome outcome = copier.copy(source, target, control);
    // Being stopped by the control is an outcome of its own and not a failure.
    QCOMPARE(outcome.status, CopyOutcome::Cancelled);
    QCOMPARE(readFile(target), QByteArray("old contents"));
    QCOMPARE(leftovers(dir.path()), QStringList{});
    QVERIFY(!control.reports.isEmpty());
    // Some progress was told, but never 100, as the copy did not get to its end.
    QVERIFY(control.reports.back() < 100);

    // A cancelled folder copy removes the folders it made.
    const QString folder = dir.filePath(QStringLiteral("tree"));
    QVERIFY(QDir().mkpath(folder + QStringLiteral("/sub")));
    writeFile(folder + QStringLiteral("/sub/x"), randomBytes(200000));
    RecordingControl folderControl;
    // The file takes four blocks, so the second call falls in the middle of it, when the folders
    // have already been made.
    folderControl.stopAt = 2;
    QCOMPARE(copier.copy(folder, dir.filePath(QStringLiteral("tree2")), folderControl).status,
             CopyOutcome::Cancelled);
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("tree2"))));
}

void tst_FileCopier::acrossFileSystems()
{
    // /dev/shm is a tmpfs: the kernel's in-place copy may refuse, plain reads take over.
    QTemporaryDir shm(QStringLiteral("/dev/shm/tst_filecopier-XXXXXX"));
    // Stops the test at once if no directory could be made there, since the rest depends on it.
    QVERIFY(shm.isValid());
    QTemporaryDir disk;
    const QByteArray data = randomBytes(300000);
    writeFile(shm.filePath(QStringLiteral("s")), data);
    RecordingControl control;
    FileCopier copier(65536);
    QCOMPARE(copier.copy(shm.filePath(QStringLiteral("s")), disk.filePath(QStringLiteral("t")), control).status,
             CopyOutcome::Finished);
    QCOMPARE(readFile(disk.filePath(QStringLiteral("t"))), data);
    // Progress must reach 100 whichever way the bytes were moved.
    QCOMPARE(control.reports.back(), 100);
}

// Runs without an application object: the tests call the copier directly and wait for no events.
QTEST_APPLESS_MAIN(tst_FileCopier)
#include "tst_filecopier.moc"
