// The directory chooser: what it lists, in which order, and what it hands back.
#include "dirdialog.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFile>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTreeView>

// Runs DirDialog against a temporary directory that init() fills anew for each test, and reaches
// its model, view and buttons through partsOf(). The file system model lists asynchronously, so
// tests that use an entry first wait in waitForListing() until the directory's five entries are
// there. They then select an entry, press a button, and check the dialog's result together with
// getName() and getPath(). The remaining tests cover the starting directory, the read-only model
// and the extra places offered beside the root.
class tst_DirDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void showsNamesOnlyFoldersFirstCaseIgnored();
    void choose_data();
    void choose();
    void addWithoutSelectionSaysWhatToChoose();
    void cancelAfterSelecting();
    void doubleTapDoesNotRename();
    void defaultRootIsMnt();
    void offersTheSticksMountFolders();

private:
    struct Parts
    {
        QFileSystemModel *model;
        QTreeView *view;
        QPushButton *add;
        QPushButton *cancel;
    };
    Parts partsOf(DirDialog &dialog);
    QStringList shownNames(const Parts &parts);
    bool waitForListing(const Parts &parts);

    std::unique_ptr<QTemporaryDir> root;
};

void tst_DirDialog::init()
{
    // Assigning a new object deletes the previous test's directory, so no test sees files left by
    // another.
    root = std::make_unique<QTemporaryDir>();
    QVERIFY(root->isValid());
    QDir dir(root->path());
    // The mixed case makes the sort order visible: a case-sensitive sort would put "Beta" before
    // "alpha", and one that ignores folders would put "Apple.txt" before "usb".
    for (const char *folder : {"usb", "alpha", "Beta"})
        QVERIFY(dir.mkdir(folder));
    for (const char *file : {"zeta.txt", "Apple.txt"}) {
        QFile f(dir.filePath(file));
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
}

// Looks the children up by type or object name; one that is not found comes back as nullptr. The
// first test checks all four pointers, the others use them directly.
tst_DirDialog::Parts tst_DirDialog::partsOf(DirDialog &dialog)
{
    Parts parts{dialog.findChild<QFileSystemModel *>(), dialog.findChild<QTreeView *>("dirView"),
                dialog.findChild<QPushButton *>("addButton"), dialog.findChild<QPushButton *>("cancelButton")};
    return parts;
}

// Reads the top-level rows in the model's current order, so the result shows the sorting as well
// as the content.
QStringList tst_DirDialog::shownNames(const Parts &parts)
{
    QStringList names;
    const QModelIndex rootIndex = parts.view->rootIndex();
    for (int row = 0; row < parts.model->rowCount(rootIndex); ++row)
        names << parts.model->index(row, 0, rootIndex).data().toString();
    return names;
}

// Five is init()'s three folders plus two files; change the two together. qWaitFor keeps the event
// loop running, which the model needs to deliver its rows, and gives up after 5 seconds.
bool tst_DirDialog::waitForListing(const Parts &parts)
{
    return QTest::qWaitFor([&] { return parts.model->rowCount(parts.view->rootIndex()) == 5; }, 5000);
}

void tst_DirDialog::showsNamesOnlyFoldersFirstCaseIgnored()
{
    DirDialog dialog(nullptr, root->path());
    dialog.show();
    const Parts parts = partsOf(dialog);
    QVERIFY(parts.model && parts.view && parts.add && parts.cancel);
    QCOMPARE(dialog.windowTitle(), QStringLiteral("Directory Viewer"));
    QVERIFY(QRect(0, 0, 320, 480).contains(QRect(QPoint(0, 0), dialog.size())));
    QVERIFY(dialog.findChild<QLabel *>()->text() == QStringLiteral("공유할 파일/폴더를 선택해 주세요."));
    QCOMPARE(parts.model->filePath(parts.view->rootIndex()), root->path());
    QVERIFY(waitForListing(parts));
    // Retried because all rows can be present before they have reached their sorted order.
    QTRY_COMPARE(shownNames(parts), (QStringList{"alpha", "Beta", "usb", "Apple.txt", "zeta.txt"}));
    QVERIFY(!parts.view->isColumnHidden(0));
    // Columns 1 to 3 of QFileSystemModel hold size, type and date; only the name is to be seen.
    for (int column = 1; column <= 3; ++column)
        QVERIFY(parts.view->isColumnHidden(column));
    QCOMPARE(parts.add->text(), QStringLiteral("추가"));
    QCOMPARE(parts.cancel->text(), QStringLiteral("취소"));
}

void tst_DirDialog::choose_data()
{
    QTest::addColumn<QString>("entry");
    QTest::newRow("folder") << "usb";
    QTest::newRow("file") << "Apple.txt";
}

void tst_DirDialog::choose()
{
    QFETCH(QString, entry);
    DirDialog dialog(nullptr, root->path());
    dialog.show();
    const Parts parts = partsOf(dialog);
    QVERIFY(waitForListing(parts));
    const QModelIndex index = parts.model->index(root->filePath(entry));
    QVERIFY(index.isValid());
    // A touch on the name makes it current.
    parts.view->scrollTo(index);
    // Clicks go to the viewport because visualRect() is given in its coordinates and it receives
    // the view's mouse events.
    QTest::mouseClick(parts.view->viewport(), Qt::LeftButton, {}, parts.view->visualRect(index).center());
    QCOMPARE(parts.view->currentIndex(), index);

    QSignalSpy accepted(&dialog, &QDialog::accepted);
    QTest::mouseClick(parts.add, Qt::LeftButton);
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.getName(), entry);
    QCOMPARE(dialog.getPath(), root->filePath(entry));
}

// "추가" with nothing touched shares nothing: the dialog says what to choose and stays.
void tst_DirDialog::addWithoutSelectionSaysWhatToChoose()
{
    DirDialog dialog(nullptr, root->path());
    dialog.show();
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    const Parts parts = partsOf(dialog);
    QVERIFY(waitForListing(parts));
    QSignalSpy accepted(&dialog, &QDialog::accepted);
    QTest::mouseClick(parts.add, Qt::LeftButton);
    QCOMPARE(accepted.count(), 0);
    QVERIFY(dialog.isVisible());
    QCOMPARE(dialog.findChild<QLabel *>("hintLabel")->text(),
             QStringLiteral("먼저 목록에서 공유할 폴더(또는 파일)를 누른 뒤 \"추가\"를 누르세요."));
    // A refused add must leave the path empty, so a caller cannot take a choice that was never
    // made.
    QCOMPARE(dialog.getPath(), QString());
    // Then touched, it is taken.
    parts.view->setCurrentIndex(parts.model->index(QDir(root->path()).filePath("usb")));
    QTest::mouseClick(parts.add, Qt::LeftButton);
    QCOMPARE(accepted.count(), 1);
    QCOMPARE(dialog.getName(), QStringLiteral("usb"));
}

void tst_DirDialog::cancelAfterSelecting()
{
    DirDialog dialog(nullptr, root->path());
    dialog.show();
    const Parts parts = partsOf(dialog);
    QVERIFY(waitForListing(parts));
    parts.view->setCurrentIndex(parts.model->index(root->filePath("usb")));
    QSignalSpy rejected(&dialog, &QDialog::rejected);
    QTest::mouseClick(parts.cancel, Qt::LeftButton);
    QCOMPARE(rejected.count(), 1);
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
    // "usb" was current when cancel was pressed, so empty results show that rejecting discards the
    // selection.
    QCOMPARE(dialog.getName(), QString());
    QCOMPARE(dialog.getPath(), QString());
}

void tst_DirDialog::doubleTapDoesNotRename()
{
    DirDialog dialog(nullptr, root->path());
    dialog.show();
    const Parts parts = partsOf(dialog);
    QVERIFY(waitForListing(parts));
    QVERIFY(parts.model->isReadOnly());
    const QModelIndex index = parts.model->index(root->filePath("zeta.txt"));
    // Flags and setData() are checked apart: the first keeps the view from offering an editor, the
    // second refuses a rename made directly through the model.
    QVERIFY(!(parts.model->flags(index) & Qt::ItemIsEditable));
    QVERIFY(!parts.model->setData(index, "renamed.txt"));

    const QPoint centre = parts.view->visualRect(index).center();
    QTest::mouseDClick(parts.view->viewport(), Qt::LeftButton, {}, centre);
    // An open item editor would be a QLineEdit below the view, so finding none means the double
    // click started no rename.
    QVERIFY(!parts.view->findChild<QLineEdit *>()); // no name editor opened
    QVERIFY(QFile::exists(root->filePath("zeta.txt")));
    QVERIFY(!QFile::exists(root->filePath("renamed.txt")));
}

void tst_DirDialog::defaultRootIsMnt()
{
    DirDialog dialog;
    const Parts parts = partsOf(dialog);
    // The dialog is never shown here: the root index is set by construction, and no listing has to
    // be awaited.
    QCOMPARE(parts.model->filePath(parts.view->rootIndex()), QStringLiteral("/mnt"));
}

// The sticks' mount folders found by the device scan are offered beside the mount
// point; a folder inside it is there already.
void tst_DirDialog::offersTheSticksMountFolders()
{
    QTemporaryDir stick;
    QVERIFY(stick.isValid());
    QVERIFY(QDir(stick.path()).mkdir("photos"));
    // Of the four folders passed, only one is a new place: "usb" already lies inside the root, the
    // empty string names nothing, and the last is the first again with a trailing slash.
    DirDialog dialog(nullptr, root->path(), {stick.path(), root->filePath("usb"), QString(), stick.path() + "/"});
    QCOMPARE(dialog.places(), (QStringList{root->path(), stick.path()}));
    dialog.show();
    const Parts parts = partsOf(dialog);
    // The number is an index into places(), where 0 is the root and 1 the stick.
    dialog.showPlace(1);
    QCOMPARE(parts.model->filePath(parts.view->rootIndex()), stick.path());
    const QModelIndex photos = parts.model->index(stick.filePath("photos"));
    // The stick's rows arrive only after the switch, so the row has no valid rectangle to click
    // until the model has listed it.
    QTRY_VERIFY(parts.view->visualRect(photos).isValid());
    QTest::mouseClick(parts.view->viewport(), Qt::LeftButton, {}, parts.view->visualRect(photos).center());
    QTest::mouseClick(parts.add, Qt::LeftButton);
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    QCOMPARE(dialog.getPath(), stick.filePath("photos"));
    QCOMPARE(dialog.getName(), QStringLiteral("photos"));
}

// QTEST_MAIN creates the QApplication that widgets need.
QTEST_MAIN(tst_DirDialog)
#include "tst_dirdialog.moc"
