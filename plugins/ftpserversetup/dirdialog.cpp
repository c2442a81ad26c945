#include "dirdialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QFileSystemModel>
#include <QHeaderView>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QStyledItemDelegate>
#include <QTreeView>
#include <QVBoxLayout>

namespace {

// Rows a finger can hit: at least kRowHeight pixels tall.
class TallRowDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(qMax(size.height(), DirDialog::kRowHeight));
        return size;
    }
};

// The hints above the tree. The chooser is modal: the language cannot change while it is open.
QString chooseText()
{
    return DirDialog::tr("공유할 파일/폴더를 선택해 주세요.");
}
QString placeGoneText()
{
    return DirDialog::tr("보던 장치가 빠졌습니다: 공유할 파일/폴더를 다시 선택해 주세요.");
}
QString chooseFirstText()
{
    return DirDialog::tr("먼저 목록에서 공유할 폴더(또는 파일)를 누른 뒤 \"추가\"를 누르세요.");
}

} // namespace

DirDialog::DirDialog(QWidget *parent, const QString &rootPath, const QStringList &storageFolders)
    : QDialog(parent)
    , rootPlace(QDir::cleanPath(rootPath))
    , dirModel(new QFileSystemModel(this))
    , dirView(new QTreeView(this))
    , placeBox(new QComboBox(this))
    , hintLabel(new QLabel(chooseText(), this))
{
    // Within the 320 by 480 screen.
    resize(300, 440);

    // Read-only: on a touch screen a double tap would otherwise rename files on disk.
    // The model lists folders before files and ignores letter case when sorting.
    dirModel->setReadOnly(true);
    const QString &root = rootPlace;
    // Every place lies below "/": the model serves them all.
    dirModel->setRootPath(QStringLiteral("/"));

    // The mount point, then each stick's mount folder that does not lie inside it.
    placeBox->setObjectName(QStringLiteral("placeBox"));
    // A long mount folder must not widen the dialog beyond the screen.
    placeBox->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    placeBox->setMinimumContentsLength(12);
    placeBox->setMinimumHeight(kRowHeight);
    // Its drop-down list has rows a finger can hit, too.
    auto *placeList = new QListView(placeBox);
    placeList->setItemDelegate(new TallRowDelegate(placeList));
    placeBox->setView(placeList);
    placeBox->addItems(placesFor(storageFolders));

    hintLabel->setObjectName(QStringLiteral("hintLabel"));
    hintLabel->setWordWrap(true);

    dirView->setModel(dirModel);
    dirView->setObjectName(QStringLiteral("dirView"));
    dirView->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // Without focus the view never makes its first entry current on its own, so
    // only an entry the operator touched is chosen.
    dirView->setFocusPolicy(Qt::NoFocus);
    dirView->setItemDelegate(new TallRowDelegate(dirView));
    dirView->setUniformRowHeights(true);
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
    addButton = buttonBox->addButton(tr("추가"), QDialogButtonBox::ActionRole);
    addButton->setObjectName(QStringLiteral("addButton"));
    QPushButton *cancelButton = buttonBox->addButton(tr("취소"), QDialogButtonBox::RejectRole);
    cancelButton->setObjectName(QStringLiteral("cancelButton"));
    addButton->setMinimumHeight(kRowHeight);
    cancelButton->setMinimumHeight(kRowHeight);

    // AddDir records the choice and only then closes the dialog.
    connect(addButton, &QPushButton::clicked, this, &DirDialog::AddDir);
    connect(buttonBox, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttonBox, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(hintLabel);
    layout->addWidget(placeBox);
    layout->addWidget(dirView);
    layout->addWidget(buttonBox);
    setWindowTitle(tr("Directory Viewer"));
}

QStringList DirDialog::placesFor(const QStringList &storageFolders) const
{
    const QString &root = rootPlace;
    QStringList out{root};
    for (const QString &folder : storageFolders) {
        const QString place = QDir::cleanPath(folder);
        const bool inside = place == root || place.startsWith(root == QLatin1String("/") ? root : root + u'/');
        if (!folder.isEmpty() && !inside && !out.contains(place))
            out << place;
    }
    return out;
}

void DirDialog::setStorageFolders(const QStringList &storageFolders)
{
    const QStringList wanted = placesFor(storageFolders);
    if (wanted == places())
        return;
    const QString shown = placeBox->currentText();
    {
        // Rebuilt without passing through showPlace, which would drop the touched entry.
        const QSignalBlocker quiet(placeBox);
        placeBox->clear();
        placeBox->addItems(wanted);
        placeBox->setCurrentIndex(qMax(0, wanted.indexOf(shown)));
    }
    if (!wanted.contains(shown)) {
        showPlace(0);
        hintLabel->setText(placeGoneText());
    }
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
    hintLabel->setText(chooseText());
    dirView->setCurrentIndex(QModelIndex());
    dirView->setRootIndex(dirModel->index(placeBox->itemText(index)));
}

void DirDialog::AddDir()
{
    const QModelIndex index = dirView->currentIndex();
    if (!index.isValid()) {
        // Nothing touched: an empty choice would share nothing, so say what to do.
        hintLabel->setText(chooseFirstText());
        return;
    }
    chosenPath = dirModel->filePath(index);
    chosenName = dirModel->fileName(index);
    accept();
}

void DirDialog::fitInto(const QRect &area)
{
    const QRect inside = area.adjusted(4, 4, -4, -4);
    setMaximumSize(inside.size());
    const QSize size = this->size().boundedTo(inside.size());
    QRect placed(QPoint(0, 0), size);
    placed.moveCenter(inside.center());
    setGeometry(placed);
}
