#include "dirdialog.h"

#include <QComboBox>
#include <QDebug>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTreeView>
#include <QVBoxLayout>

DirDialog::DirDialog(QWidget *parent, const QString &rootPath, const QStringList &storageFolders)
    : QDialog(parent)
    , dirModel(new QFileSystemModel(this))
    , dirView(new QTreeView(this))
    , placeBox(new QComboBox(this))
{
    // Within the 320 by 480 screen.
    resize(300, 440);

    // Read-only: on a touch screen a double tap would otherwise rename files on disk.
    // The model lists folders before files and ignores letter case when sorting.
    dirModel->setReadOnly(true);
    const QString root = QDir::cleanPath(rootPath);
    // Every place lies below "/": the model serves them all.
    dirModel->setRootPath(QStringLiteral("/"));

    // The mount point, then each stick's mount folder that does not lie inside it.
    placeBox->setObjectName(QStringLiteral("placeBox"));
    // A long mount folder must not widen the dialog beyond the screen.
    placeBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    placeBox->setMinimumContentsLength(12);
    placeBox->addItem(root);
    for (const QString &folder : storageFolders) {
        const QString place = QDir::cleanPath(folder);
        const bool inside = place == root || place.startsWith(root == QLatin1String("/") ? root : root + u'/');
        if (!folder.isEmpty() && !inside && placeBox->findText(place) < 0)
            placeBox->addItem(place);
    }

    auto *label = new QLabel(QStringLiteral("공유할 파일/폴더를 선택해 주세요."), this);
    label->setWordWrap(true);

    dirView->setModel(dirModel);
    dirView->setObjectName(QStringLiteral("dirView"));
    dirView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without focus the view never makes its first entry current on its own, so
    // only an entry the operator touched is chosen.
    dirView->setFocusPolicy(Qt::NoFocus);
    dirView->header()->setStretchLastSection(true);
    dirView->header()->setSortIndicator(0, Qt::AscendingOrder);
    dirView->header()->setSortIndicatorShown(true);
    dirView->header()->setSectionsClickable(true);
    dirView->setSortingEnabled(true);
    for (int column = 1; column <= 3; ++column)
        dirView->hideColumn(column);

    const QModelIndex current = dirModel->index(QDir::currentPath());
    dirView->expand(current);
    dirView->resizeColumnToContents(0);
    dirView->setRootIndex(dirModel->index(root));
    connect(placeBox, &QComboBox::currentIndexChanged, this, &DirDialog::showPlace);

    auto *buttonBox = new QDialogButtonBox(Qt::Horizontal, this);
    addButton = buttonBox->addButton(QStringLiteral("추가"), QDialogButtonBox::ActionRole);
    addButton->setObjectName(QStringLiteral("addButton"));
    QPushButton *cancelButton = buttonBox->addButton(QStringLiteral("취소"), QDialogButtonBox::RejectRole);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));

    // AddDir runs first, so the choice is recorded before the dialog closes.
    connect(addButton, &QPushButton::clicked, this, &DirDialog::AddDir);
    connect(addButton, &QPushButton::clicked, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(placeBox);
    layout->addWidget(dirView);
    layout->addWidget(buttonBox);
    setWindowTitle(tr("Directory Viewer"));
}

QStringList DirDialog::places() const
{
    QStringList out;
    for (int i = 0; i < placeBox->count(); ++i)
        out << placeBox->itemText(i);
    return out;
}

void DirDialog::showPlace(int index)
{
    if (index < 0 || index >= placeBox->count())
        return;
    if (placeBox->currentIndex() != index)
        placeBox->setCurrentIndex(index);   // comes back here through the signal
    dirView->setCurrentIndex(QModelIndex());
    dirView->setRootIndex(dirModel->index(placeBox->itemText(index)));
}

void DirDialog::AddDir()
{
    qDebug("Add");
    const QModelIndex index = dirView->currentIndex();
    chosenPath = index.isValid() ? dirModel->filePath(index) : QString();
    chosenName = index.isValid() ? dirModel->fileName(index) : QString();
}
