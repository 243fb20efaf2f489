#pragma once

#include "models/SnippetFolder.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include <chrono>
#include <optional>

namespace tessarin {

class Vault;

// The snippet folders, kept in "snippets.enc". Every change of `folders` is published through
// foldersChanged() and written 0.5 s after the last change of a burst, on the main loop.
// Main thread only.
class SnippetStore : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultSaveDelay{500};

    // Loads the folders; a missing or damaged file gives none. A file that is there but
    // cannot be read raises Vault::Unreadable.
    explicit SnippetStore(Vault& vault, QObject* parent = nullptr,
                          std::chrono::milliseconds saveDelay = defaultSaveDelay);
    ~SnippetStore() override;

    static QString fileName();

    const QList<SnippetFolder>& folders() const { return folders_; }
    // Publishes the new folders and schedules a save.
    void setFolders(QList<SnippetFolder> folders);

    // Ids are taken by value: callers pass ids out of folders(), which these replace.

    // The first snippet with this id, folders and snippets in order.
    std::optional<Snippet> snippet(QUuid id) const;
    // The first folder holding a snippet with this id.
    std::optional<QUuid> folderID(QUuid containing) const;

    // Appends an enabled, empty folder; returns its id.
    QUuid addFolder(const QString& title);
    // Removes every folder with this id, with its snippets.
    void deleteFolder(QUuid id);
    // Appends the snippet to the first folder with this id; nothing when there is none.
    std::optional<QUuid> addSnippet(Snippet snippet, QUuid to);
    // Appends to the first folder titled exactly so, made (last) when there is none.
    QUuid addSnippet(Snippet snippet, QString toFolderTitled);
    // Removes every snippet with this id from every folder.
    void deleteSnippet(QUuid id);
    // Moves the snippet (same id and fields) to the end of another folder.
    void moveSnippet(QUuid id, QUuid to);
    // Drag-reordering within a folder: the snippets at positions `from` (counted before the
    // move) end up, in their relative order, just before the one that stood at `to`
    // (`to` == count: at the end).
    void moveSnippets(QUuid in, const QSet<int>& from, int to);

    // Writes a pending save now; nothing when none is pending.
    void flushPendingSave();
    bool hasPendingSave() const { return saveTimer_.isActive(); }

Q_SIGNALS:
    void foldersChanged();

private:
    void scheduleSave();
    void save();

    Vault& vault_;
    QList<SnippetFolder> folders_;
    QTimer saveTimer_;
};

} // namespace tessarin
