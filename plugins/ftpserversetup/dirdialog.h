// The modal chooser of a file or folder to share, below the storage mount point.
#pragma once

#include <QDialog>
#include <QString>

class QComboBox;
class QFileSystemModel;
class QPushButton;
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

    QString getName() const { return chosenName; }
    QString getPath() const { return chosenPath; }

public slots:
    // Records the view's current entry (empty when there is none).
    void AddDir();

private:
    QFileSystemModel *dirModel;
    QTreeView *dirView;
    QComboBox *placeBox;
    QPushButton *addButton;
    QString chosenPath;
    QString chosenName;
};
