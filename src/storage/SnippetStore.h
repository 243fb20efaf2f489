#pragma once

#include "models/SnippetFolder.h"

#include <QList>
#include <QObject>
#include <QSet>
#include <QTimer>
#include <QUuid>
#include <chrono>
#include <optional>
#include <thread>

namespace tessarin {

class Vault;

// The snippet folders, kept in "snippets.enc". Every change of `folders` is published through
// foldersChanged() and written 0.5 s after the last change of a burst. The write (encoding,
// sealing, write-then-rename) runs on a thread of its own over a copy of the folders, so tens
// of megabytes of snippets never stall typing; one write runs at a time, and changes made
// meanwhile are written right after it. Main thread only.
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
    // Replaces the first snippet with this one's id, where it stands, and schedules a save.
    // Published as snippetChanged alone: the folders keep their shape, so a window redraws
    // the one row instead of every list (a keystroke in a title must not cost the library).
    // Nothing when no snippet has that id.
    void updateSnippet(const Snippet& snippet);
    // Counts every change: what was derived from the folders at one count still holds.
    quint64 revision() const { return revision_; }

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

    // Writes a pending save now and returns once it is on disk (waiting for a write still
    // running); nothing when none is pending. For quitting.
    void flushPendingSave();
    // Starts a pending save now, off the main thread, without waiting; nothing when none is
    // pending. For a window that closes.
    void startPendingSave();
    // A change not yet on disk: scheduled, being written, or waiting for the running write.
    bool hasPendingSave() const { return saveTimer_.isActive() || writer_.joinable(); }

Q_SIGNALS:
    void foldersChanged();
    // The snippet with this id changed its fields (updateSnippet); nothing else changed.
    void snippetChanged(QUuid id);
    // A save is asked for now (flushPendingSave, startPendingSave): an editor that holds an
    // edit back while the user types hands it over in reply, so it is part of the save.
    void editsWanted();

private:
    void scheduleSave();
    // Starts writing the folders as they are now, or marks them for the write after the
    // running one.
    void save();
    // Takes back the finished write thread, logs its failure, and starts the write that
    // waited for it.
    void collectWrite(quint64 generation);
    // Waits for the running write, if any, and takes it back.
    void waitForWrite();
    // Gives freed memory back to the system once the texts held have shrunk by many
    // megabytes since the most they were (a big folder deleted).
    void returnMemoryOnceShrunk();

    Vault& vault_;
    QList<SnippetFolder> folders_;
    QTimer saveTimer_;
    std::thread writer_;
    QString writeError_;          // set by the writer, read once it has been joined
    bool writeAgain_ = false;     // changed while a write ran
    quint64 writeGeneration_ = 0; // which write a finished notice is about
    quint64 revision_ = 0;
    qint64 largestSize_ = 0; // bytes of text, the most since memory was last given back
};

} // namespace tessarin
