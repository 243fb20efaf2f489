/*
 * Implements the list that never reorders or deletes its own items. setRows rebuilds the items
 * from Row values and restores the current id. updateRow and showRow redraw a single item. rowOf
 * finds positions through a hash built lazily from rows_. Drags, drops, dropSelectionAt and the
 * Delete key leave the items as they are: they emit moveRequested or deleteRequested, using
 * positions from selectedRows and destinationRow. Only selection changes made by the user emit
 * idChosen, because setRows and setCurrentId block the list's signals.
 */
#include "ui/snippets/ReorderList.h"

#include "ui/PlainToolTip.h"
#include "ui/SymbolImages.h"
#include "ui/Tones.h"

#include <QDrag>
#include <QDropEvent>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QStyledItemDelegate>
#include <QTimer>

namespace tessarin {

namespace {

// Each item carries its record's id under this role, and currentId reads it back from the selected
// item.
constexpr int idRole = Qt::UserRole;

// Rows as wide as the list, never wider: a long title ends in "…" instead of widening the
// list under a horizontal scroll bar.
class ElidingDelegate : public QStyledItemDelegate {
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    // Only the height of the base hint is kept. A width of 1 never asks for more than the
    // viewport, and the elide mode set in the constructor cuts the text.
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setWidth(1);
        return size;
    }
};

} // namespace

// Drag and drop is limited to moves inside this list. With uniform sizes the view can size rows
// without measuring each of thousands of items.
ReorderList::ReorderList(QWidget* parent) : QListWidget(parent) {
    setItemDelegate(new ElidingDelegate(this));
    setTextElideMode(Qt::ElideRight);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setDropIndicatorShown(true);
    setUniformItemSizes(true);
    connect(this, &QListWidget::itemSelectionChanged, this,
            [this] { Q_EMIT idChosen(currentId()); });
}

void ReorderList::setRows(const QList<Row>& rows) {
    // Row's defaulted == compares all four fields, so unchanged rows return here with the
    // selection and scroll position untouched.
    if (rows == rows_) return;
    // Read before clear() and restored by id afterwards, so a row that moved stays selected. If
    // its id is gone, setCurrentId clears the selection.
    const std::optional<QUuid> current = currentId();
    // Blocked so that neither clear() nor the restore emits idChosen.
    const QSignalBlocker blocker(this);
    rows_ = rows;
    // Emptied so rowOf rebuilds the map from the new rows on its next call.
    rowOfId_.clear();
    clear();
    for (const Row& row : rows) {
        auto* item = new QListWidgetItem;
        // Without ItemIsDropEnabled an item is dragged, never dropped onto; drops land between
        // rows.
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        showRow(item, row);
        addItem(item);
    }
    setCurrentId(current);
}

void ReorderList::updateRow(const Row& row) {
    const int i = rowOf(row.id);
    // An unknown id or an unchanged row does nothing. The id is the same, so rowOfId_ stays valid.
    if (i < 0 || rows_[i] == row) return;
    rows_[i] = row;
    showRow(item(i), row);
}

void ReorderList::showRow(QListWidgetItem* item, const Row& row) {
    // The first row with a symbol builds its icon in the palette's highlighted-text colour at
    // rowIconSize; later rows reuse it.
    auto icon = icons_.constFind(row.symbol);
    if (icon == icons_.cend())
        icon = icons_.insert(row.symbol,
                             SymbolImages::selectable(SymbolImages::image(row.symbol),
                                                      palette().color(QPalette::HighlightedText),
                                                      rowIconSize()));
    item->setIcon(*icon);
    item->setText(row.text);
    item->setData(idRole, row.id);
    item->setToolTip(plainToolTip(row.text));
    // Cleared, not set to the normal colour: the list's own palette draws undimmed rows.
    item->setData(Qt::ForegroundRole,
                  row.dimmed ? QVariant(QBrush(Tones::secondaryText(palette(), QPalette::Base)))
                             : QVariant());
}

int ReorderList::rowOf(QUuid id) const {
    // Built only when empty and there are rows. If ids repeat, the last position wins, because
    // QHash::insert replaces.
    if (rowOfId_.isEmpty() && !rows_.isEmpty()) {
        rowOfId_.reserve(rows_.size());
        for (int i = 0; i < rows_.size(); ++i)
            rowOfId_.insert(rows_[i].id, i);
    }
    return rowOfId_.value(id, -1);
}

QSize ReorderList::rowIconSize() const {
    // Unset until someone sets it: the rows then draw at the style's list icon size.
    if (iconSize().isValid()) return iconSize();
    const int extent = style()->pixelMetric(QStyle::PM_ListViewIconSize, nullptr, this);
    return {extent, extent};
}

void ReorderList::setCurrentId(std::optional<QUuid> id) {
    const QSignalBlocker blocker(this);
    // Both nullopt and an unknown id fall through to clearing.
    const int i = id ? rowOf(*id) : -1;
    if (i >= 0) {
        setCurrentRow(i, QItemSelectionModel::ClearAndSelect);
        return;
    }
    clearSelection();
    // The current item is cleared too, so no row keeps a focus frame.
    setCurrentItem(nullptr, QItemSelectionModel::Clear);
}

std::optional<QUuid> ReorderList::currentId() const {
    const QList<QListWidgetItem*> selected = selectedItems();
    if (selected.isEmpty()) return std::nullopt;
    // Single selection leaves at most one item.
    return selected.first()->data(idRole).toUuid();
}

int ReorderList::destinationRow(QPoint point) const {
    const QModelIndex under = indexAt(point);
    // Off every row: a negative y goes to 0, anything else goes after the last row, so with 5 rows
    // a point below them gives 5.
    if (!under.isValid()) return point.y() < 0 ? 0 : count();
    const QRect rect = visualRect(under);
    // For a row spanning y 20 to 39, the centre is (20+39)/2 = 29. A point at y 30 gives row+1; a
    // point at y 29 gives the row itself.
    return point.y() > rect.center().y() ? under.row() + 1 : under.row();
}

QSet<int> ReorderList::selectedRows() const {
    QSet<int> rows;
    for (const QListWidgetItem* selected : selectedItems())
        rows.insert(row(selected));
    return rows;
}

void ReorderList::dropSelectionAt(QPoint point) {
    const QSet<int> from = selectedRows();
    // With nothing selected, nothing is asked.
    if (!from.isEmpty()) Q_EMIT moveRequested(from, destinationRow(point));
}

// supportedActions is ignored: the drag only ever offers a move.
void ReorderList::startDrag(Qt::DropActions) {
    const QList<QListWidgetItem*> dragged = selectedItems();
    if (dragged.isEmpty()) return;
    auto* drag = new QDrag(this);
    drag->setMimeData(mimeData(dragged));
    drag->setPixmap(dragged.first()->icon().pixmap(iconSize()));
    // Unlike the list's own drag, this one removes no rows when it ends: the drop only asks.
    drag->exec(Qt::MoveAction);
}

void ReorderList::dropEvent(QDropEvent* event) {
    // Only drags started in this list count; anything dropped from elsewhere is refused.
    if (event->source() != this) {
        event->ignore();
        return;
    }
    // Accepted as a move so the drag ends as one. The base dropEvent is not called, so the items
    // stay in place until the owner sets new rows.
    event->setDropAction(Qt::MoveAction);
    event->accept();
    const QSet<int> from = selectedRows();
    const int to = destinationRow(event->position().toPoint());
    // Once the drag is over: the new rows must not replace the items of a running drag.
    if (!from.isEmpty())
        QTimer::singleShot(0, this, [this, from, to] { Q_EMIT moveRequested(from, to); });
}

void ReorderList::keyPressEvent(QKeyEvent* event) {
    // Delete only asks the owner. Every other key gets the list's usual handling.
    if (event->matches(QKeySequence::Delete)) {
        Q_EMIT deleteRequested();
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

} // namespace tessarin
