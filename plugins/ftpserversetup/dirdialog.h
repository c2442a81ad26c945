// The modal chooser of a file or folder to share, below the storage mount point.
#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QLabel;
class QFileSystemModel;
class QPushButton;
class QRect;
class QTreeView;

class DirDialog : public QDialog
{
    Q_OBJECT
public:
    // rootPath is where the storage devices are mounted; the tree starts there.
    // storageFolders are further places to offer: the mount folders of the sticks.
    explicit DirDialog(QWidget *parent = nullptr, const QString &rootPath = QStringLiteral("/mnt"),
                       const QStringList &storageFolders = {});

    // The places the chooser offers, the first shown at start.
    QStringList places() const;
    // Shows the tree of place `index`.
    void showPlace(int index);
    // The sticks' mount folders changed (a device scan): the places follow while the
    // chooser is open. The place shown and the entry touched stay where they remain;
    // when the shown place went, the first place is shown and the hint says why.
    void setStorageFolders(const QStringList &storageFolders);

    QString getName() const { return chosenName; }
    QString getPath() const { return chosenPath; }

    // Places the dialog inside `area` (the window, in global coordinates), so that
    // nothing of it, "취소" included, lies outside the screen.
    void fitInto(const QRect &area);

    // Every row of the tree and of the place box's list is a finger's height.
    static constexpr int kRowHeight = 48;

public slots:
    // Records the view's current entry and accepts the dialog; with no entry touched
    // it says what to choose and stays open.
    void AddDir();

private:
    // The mount point, then each stick's mount folder that does not lie inside it.
    QStringList placesFor(const QStringList &storageFolders) const;

    QString rootPlace;
    QFileSystemModel *dirModel;
    QTreeView *dirView;
    QComboBox *placeBox;
    QLabel *hintLabel;
    QPushButton *addButton;
    QString chosenPath;
    QString chosenName;
};
