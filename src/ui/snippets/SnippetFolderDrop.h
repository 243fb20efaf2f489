#pragma once

#include <QObject>
#include <functional>

class QListWidget;

namespace tessarin {

// Lets snippets dragged out of the snippet list be dropped onto a row of the folder list:
// the folder's row is told once the drag is over. Drags within the folder list (reordering
// folders) are left to that list.
class SnippetFolderDrop : public QObject {
    Q_OBJECT
public:
    SnippetFolderDrop(QListWidget* folders, QListWidget* snippets,
                      std::function<void(int folderRow)> onDrop);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    // The folder row under a point of the folder list's viewport, or -1.
    int folderRowAt(QPoint point) const;

    QListWidget* folders_;
    QListWidget* snippets_;
    std::function<void(int)> onDrop_;
};

} // namespace tessarin
