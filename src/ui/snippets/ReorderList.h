#pragma once

#include <QHash>
#include <QIcon>
#include <QListWidget>
#include <QSet>
#include <QUuid>
#include <optional>

namespace tessarin {

// A single-selection list of records shown by id, whose rows the user reorders by dragging
// and deletes with the Delete key. It never changes its rows itself: it asks for the move or
// the deletion, and whoever owns the records sets the new rows.
class ReorderList : public QListWidget {
    Q_OBJECT
public:
    struct Row {
        QUuid id;
        QString text;
        QString symbol;
        bool dimmed = false; // shown in the secondary text colour
        friend bool operator==(const Row&, const Row&) = default;
    };

    explicit ReorderList(QWidget* parent = nullptr);

    // Rebuilds the rows when they differ from the shown ones; keeps the selection otherwise.
    void setRows(const QList<Row>& rows);
    // Redraws the one row with this row's id, if there is one.
    void updateRow(const Row& row);
    // Highlights the row with this id, or none (also for an id that has no row). Emits nothing.
    void setCurrentId(std::optional<QUuid> id);
    std::optional<QUuid> currentId() const;

    // Where rows dropped at this point of the viewport go: the row under the point, or the
    // one after it when the point is in its lower half; the row count below the last row.
    int destinationRow(QPoint point) const;
    // Drops the selected rows at the point: asks for the move.
    void dropSelectionAt(QPoint point);

Q_SIGNALS:
    // The user chose a row (none when the selection was cleared).
    void idChosen(std::optional<QUuid> id);
    // Rows at `from` (positions before the move) should go before the row at `to`.
    void moveRequested(const QSet<int>& from, int to);
    void deleteRequested();

protected:
    void startDrag(Qt::DropActions supportedActions) override;
    void dropEvent(QDropEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QSet<int> selectedRows() const;
    // The position of the row with this id, or -1.
    int rowOf(QUuid id) const;
    void showRow(QListWidgetItem* item, const Row& row);
    // The size the rows' icons are drawn at.
    QSize rowIconSize() const;

    QList<Row> rows_;
    mutable QHash<QUuid, int> rowOfId_; // made when first asked for after the rows changed
    // One icon per symbol, shared by all rows: thousands of rows draw two symbols.
    QHash<QString, QIcon> icons_;
};

} // namespace tessarin
