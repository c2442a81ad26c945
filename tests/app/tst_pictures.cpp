// Every picture the program and the plug-ins load lies in the run directory under
// its fixed name and is a readable image.
#include <QDir>
#include <QImage>
#include <QTest>

// Checks a fixed table of image files against the run directory. The data function pairs each
// relative path with an expected size, and the test loads that file and compares. Rows are
// separate, so one bad picture does not hide the others. QImage needs no window system, so the
// test runs without a GUI application.
class tst_Pictures : public QObject
{
    Q_OBJECT
private slots:
    void pictureInRunDirectory_data();
    void pictureInRunDirectory();
};

void tst_Pictures::pictureInRunDirectory_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QSize>("size");
    const QSize icon(32, 32);
    QTest::newRow("home page") << "image/in_this_wolrd.png" << QSize(324, 484);
    QTest::newRow("keypad") << "number.png" << QSize(240, 240);
    // These all share the 32 by 32 size. Spelling includes letter case where the file system
    // distinguishes it: usb1.PNG and image/usb1.png are separate entries.
    const char *const icons[] = {
        "image/Home.png", "image/custo.png", "image/Connect_To.png", "image/Downloads.png",
        "image/Desk.png", "image/Shutdown.png", "image/Drive.png", "image/Delete2.png",
        "image/up.png", "usb1.PNG", "usb2.PNG", "image/usb1.png", "image/usb2.png",
        "image/file.png", "image/folder.png", "image/93.png", "image/98.png", "image/126.png",
        "image/128.png", "image/91.png", "image/6.png", "image/Connect.png",
        "image/NetworkSettings.png", "image/Search.png", "image/Delete.png",
        "image/NetworkConnections.png", "image/+.png", "image/Desktop_Folder.png", "image/D1.png",
        "image/Blue.png", "image/Light.png", "image/New.png", "image/Haven.png", "image/Wrong.png",
        "image/Workgroup.png", "image/WorkgroupNetwork.png"};
    for (const char *file : icons)
        QTest::newRow(file) << QString::fromLatin1(file) << icon;
}

void tst_Pictures::pictureInRunDirectory()
{
    QFETCH(QString, file);
    QFETCH(QSize, size);
    const QImage image(QDir(QStringLiteral(FILEHUB_RUN_DIR)).filePath(file));
    QVERIFY2(!image.isNull(), qPrintable(file));
    QCOMPARE(image.size(), size);
    // Only the icons must have an alpha channel; the home page and keypad pictures are exempt by
    // their size.
    if (size == QSize(32, 32))
        QVERIFY(image.hasAlphaChannel());
}

QTEST_GUILESS_MAIN(tst_Pictures)
#include "tst_pictures.moc"
