// The modal chooser of a file or folder to share, below the storage mount point.
#pragma once

#include <QDialog>
#include <QString>

class QFileSystemModel;
class QPushButton;
class QTreeView;

class DirDialog : public QDialog
{
    Q_OBJECT
public:
    // rootPath is where the storage devices are mounted; the tree starts there.
    explicit DirDialog(QWidget *parent = nullptr, const QString &rootPath = QStringLiteral("/mnt"));

    QString getName() const { return chosenName; }
    QString getPath() const { return chosenPath; }

public slots:
    // Records the view's current entry (empty when there is none).
    void AddDir();

private:
    QFileSystemModel *dirModel;
    QTreeView *dirView;
    QPushButton *addButton;
    QString chosenPath;
    QString chosenName;
};
