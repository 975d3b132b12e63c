// SPDX-License-Identifier: GPL-3.0-or-later
#include "browser/FolderList.h"

#include "browser/FolderListModel.h"

#include <QKeyEvent>
#include <QStyle>
#include <QStyledItemDelegate>

namespace {

// Indents each row by its depth in the tree.
class IndentDelegate : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    static constexpr int Step = 8;

    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override
    {
        QStyleOptionViewItem indented = option;
        // Only the left edge moves, so the right edges stay aligned: a row at depth 3 starts 24
        // pixels further in.
        indented.rect.adjust(Step * index.data(FolderListModel::DepthRole).toInt(), 0, 0, 0);
        QStyledItemDelegate::paint(painter, indented, index);
    }
};

} // namespace

FolderList::FolderList(QWidget* parent) : QListView(parent), model_(new FolderListModel(this))
{
    model_->setIcons(style()->standardIcon(QStyle::SP_DirOpenIcon),
                     style()->standardIcon(QStyle::SP_DirClosedIcon));
    setModel(model_);
    setItemDelegate(new IndentDelegate(this));
    // Rows of one height keep a list of a hundred thousand folders quick.
    setUniformItemSizes(true);
    setEditTriggers(NoEditTriggers);
    setSelectionMode(SingleSelection);
    connect(this, &QAbstractItemView::doubleClicked, this,
            [this](const QModelIndex& index) { OpenRow(index.row()); });
}

// The model does the reading and refuses before it changes anything, so on failure the rows, the
// highlight and the listeners are all left alone.
bool FolderList::Open(const QByteArray& path)
{
    if (!model_->Open(path))
        return false;
    // The model's reset has dropped the current index, so the open folder's row has to be
    // highlighted again.
    setCurrentIndex(model_->index(model_->OpenRow()));
    scrollTo(currentIndex());
    // Listeners get the path as the model cleaned it, which may differ from `path`.
    emit folderOpened(model_->OpenPath());
    return true;
}

QByteArray FolderList::OpenPath() const
{
    return model_->OpenPath();
}

bool FolderList::OpenRow(int row)
{
    if (row < 0 || row >= model_->rowCount())
        return false;
    // PathAt returns a copy, so the path outlives the reset that replaces the model's lists while
    // it is being opened.
    return Open(model_->PathAt(row));
}

void FolderList::keyPressEvent(QKeyEvent* event)
{
    // Enter opens the highlighted entry here rather than pressing the
    // dialog's default button.
    if ((event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) &&
        currentIndex().isValid()) {
        // The key is used up even when the folder cannot be opened; otherwise it could still reach
        // the dialog's default button.
        OpenRow(currentIndex().row());
        return;
    }
    QListView::keyPressEvent(event);
}
