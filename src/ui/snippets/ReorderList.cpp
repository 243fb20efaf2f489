#include "ui/snippets/ReorderList.h"

#include "ui/SymbolImages.h"

#include <QDropEvent>
#include <QKeyEvent>
#include <QSignalBlocker>
#include <QTimer>

namespace tessarin {

namespace {
constexpr int idRole = Qt::UserRole;
}

ReorderList::ReorderList(QWidget* parent) : QListWidget(parent) {
    setSelectionMode(QAbstractItemView::SingleSelection);
    setDragDropMode(QAbstractItemView::InternalMove);
    setDefaultDropAction(Qt::MoveAction);
    setDropIndicatorShown(true);
    setUniformItemSizes(true);
    connect(this, &QListWidget::itemSelectionChanged, this,
            [this] { Q_EMIT idChosen(currentId()); });
}

void ReorderList::setRows(const QList<Row>& rows) {
    if (rows == rows_) return;
    const std::optional<QUuid> current = currentId();
    const QSignalBlocker blocker(this);
    rows_ = rows;
    clear();
    for (const Row& row : rows) {
        auto* item = new QListWidgetItem(SymbolImages::image(row.symbol), row.text);
        item->setData(idRole, row.id);
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
        if (row.dimmed) item->setForeground(palette().brush(QPalette::PlaceholderText));
        addItem(item);
    }
    setCurrentId(current);
}

void ReorderList::setCurrentId(std::optional<QUuid> id) {
    const QSignalBlocker blocker(this);
    for (int i = 0; id && i < count(); ++i) {
        if (item(i)->data(idRole).toUuid() == *id) {
            setCurrentRow(i, QItemSelectionModel::ClearAndSelect);
            return;
        }
    }
    clearSelection();
    setCurrentItem(nullptr, QItemSelectionModel::Clear);
}

std::optional<QUuid> ReorderList::currentId() const {
    const QList<QListWidgetItem*> selected = selectedItems();
    if (selected.isEmpty()) return std::nullopt;
    return selected.first()->data(idRole).toUuid();
}

int ReorderList::destinationRow(QPoint point) const {
    const QModelIndex under = indexAt(point);
    if (!under.isValid()) return point.y() < 0 ? 0 : count();
    const QRect rect = visualRect(under);
    return point.y() > rect.center().y() ? under.row() + 1 : under.row();
}

void ReorderList::dropSelectionAt(QPoint point) {
    QSet<int> from;
    for (const QListWidgetItem* selected : selectedItems())
        from.insert(row(selected));
    if (from.isEmpty()) return;
    Q_EMIT moveRequested(from, destinationRow(point));
}

void ReorderList::dropEvent(QDropEvent* event) {
    if (event->source() != this) {
        event->ignore();
        return;
    }
    // Copy, not move: the drag must not remove rows itself once the owner has set new ones.
    event->setDropAction(Qt::CopyAction);
    event->accept();
    const QPoint point = event->position().toPoint();
    // After the drag has ended: the owner's new rows replace the items being dragged.
    QTimer::singleShot(0, this, [this, point] { dropSelectionAt(point); });
}

void ReorderList::keyPressEvent(QKeyEvent* event) {
    if (event->matches(QKeySequence::Delete)) {
        Q_EMIT deleteRequested();
        event->accept();
        return;
    }
    QListWidget::keyPressEvent(event);
}

} // namespace tessarin
