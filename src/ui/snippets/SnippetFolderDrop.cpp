#include "ui/snippets/SnippetFolderDrop.h"

#include <QDropEvent>
#include <QListWidget>
#include <QTimer>

namespace tessarin {

SnippetFolderDrop::SnippetFolderDrop(QListWidget* folders, QListWidget* snippets,
                                     std::function<void(int)> onDrop)
    : QObject(folders), folders_(folders), snippets_(snippets), onDrop_(std::move(onDrop)) {
    folders_->viewport()->installEventFilter(this);
}

int SnippetFolderDrop::folderRowAt(QPoint point) const {
    const QModelIndex under = folders_->indexAt(point);
    return under.isValid() ? under.row() : -1;
}

bool SnippetFolderDrop::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove:
    case QEvent::Drop:
        break;
    default:
        return false;
    }
    auto* drag = static_cast<QDropEvent*>(event);
    if (drag->source() != snippets_) return false;
    const int row = folderRowAt(drag->position().toPoint());
    // Entering counts anywhere over the list, so that moving on to a row is followed.
    if (event->type() == QEvent::DragEnter || row >= 0) {
        drag->setDropAction(Qt::MoveAction);
        drag->accept();
    } else {
        drag->ignore();
    }
    if (event->type() == QEvent::Drop && row >= 0)
        // Once the drag is over: the move rebuilds the list the drag came from.
        QTimer::singleShot(0, this, [this, row] { onDrop_(row); });
    return true;
}

} // namespace tessarin
