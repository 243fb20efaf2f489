/*
 * Keeps the snippet folders in memory, loaded from the vault at construction, and writes them back
 * after changes. Every change replaces or edits folders_, bumps revision_, emits a signal and
 * restarts a single-shot timer; when that fires, save copies the folders into one background
 * thread that writes them through the vault. A save asked for while that thread runs only sets
 * writeAgain_; the thread posts collectWrite back to the main thread, which joins it and starts
 * the next write. flushPendingSave instead joins any write and saves synchronously, and a
 * generation number lets a late collectWrite see that it was overtaken.
 */
#include "storage/SnippetStore.h"

#include "storage/StoredForms.h"
#include "storage/Vault.h"
#include "support/BackgroundPriority.h"
#include "support/FreedMemory.h"
#include "support/ListReorder.h"
#include "support/Log.h"

#include <algorithm>
#include <utility>

namespace tessarin {

QString SnippetStore::fileName() {
    return QStringLiteral("snippets.enc");
}

SnippetStore::SnippetStore(Vault& vault, QObject* parent, std::chrono::milliseconds saveDelay)
    : QObject(parent), vault_(vault) {
    // Single-shot and restarted by every change, so a burst of edits closer together than
    // saveDelay leads to one save after the last.
    saveTimer_.setSingleShot(true);
    saveTimer_.setInterval(saveDelay);
    // The timer belongs to the store: once the store is gone, no save runs.
    connect(&saveTimer_, &QTimer::timeout, this, &SnippetStore::save);
    try {
        // An empty optional from the vault leaves the store with no folders.
        folders_ = vault_.load<QList<SnippetFolder>>(fileName()).value_or(QList<SnippetFolder>());
    } catch (const Vault::Unreadable&) {
        throw; // not damaged: a save now would replace it
    } catch (const std::exception&) {
        // Set aside and logged by the vault; the next change writes a fresh file.
    }
}

SnippetStore::~SnippetStore() {
    // The vault outlives the store; the write in flight must not outlive either.
    if (writer_.joinable()) writer_.join();
}

void SnippetStore::setFolders(QList<SnippetFolder> folders) {
    // Every structural edit builds a changed copy and ends here, so the signal fires once per
    // edit, before the save is scheduled.
    folders_ = std::move(folders);
    ++revision_;
    Q_EMIT foldersChanged();
    scheduleSave();
}

void SnippetStore::updateSnippet(const Snippet& snippet) {
    // Replaces the first snippet with the same id; an unknown id changes, emits and saves nothing.
    for (qsizetype f = 0; f < folders_.size(); ++f) {
        // Read through as_const so the search itself copies no list that a running write still
        // shares.
        const QList<Snippet>& snippets = std::as_const(folders_)[f].snippets;
        for (qsizetype i = 0; i < snippets.size(); ++i) {
            if (snippets[i].id != snippet.id) continue;
            // In place: only a list a running write still shares is copied, and only once.
            folders_[f].snippets[i] = snippet;
            ++revision_;
            Q_EMIT snippetChanged(snippet.id);
            scheduleSave();
            return;
        }
    }
}

std::optional<Snippet> SnippetStore::snippet(QUuid id) const {
    for (const SnippetFolder& folder : folders_) {
        for (const Snippet& s : folder.snippets) {
            if (s.id == id) return s;
        }
    }
    return std::nullopt;
}

std::optional<QUuid> SnippetStore::folderID(QUuid containing) const {
    for (const SnippetFolder& folder : folders_) {
        for (const Snippet& s : folder.snippets) {
            if (s.id == containing) return folder.id;
        }
    }
    return std::nullopt;
}

// The folder goes to the end, and the id it carries is returned.
QUuid SnippetStore::addFolder(const QString& title) {
    SnippetFolder folder;
    folder.title = title;
    QList<SnippetFolder> changed = folders_;
    changed.append(folder);
    setFolders(std::move(changed));
    return folder.id;
}

void SnippetStore::deleteFolder(QUuid id) {
    QList<SnippetFolder> changed = folders_;
    // An id that matches no folder leaves everything unchanged, the revision included.
    if (changed.removeIf([&](const SnippetFolder& f) { return f.id == id; }) == 0) return;
    setFolders(std::move(changed));
}

// Appends to the folder with id `to`; when there is none, the store stays unchanged and the answer
// is nullopt.
std::optional<QUuid> SnippetStore::addSnippet(Snippet snippet, QUuid to) {
    QList<SnippetFolder> changed = folders_;
    for (SnippetFolder& folder : changed) {
        if (folder.id != to) continue;
        folder.snippets.append(snippet);
        setFolders(std::move(changed));
        return snippet.id;
    }
    return std::nullopt;
}

// Uses the first folder with exactly that title, creating one when none exists, so the inner
// addSnippet finds a folder with that id.
QUuid SnippetStore::addSnippet(Snippet snippet, QString toFolderTitled) {
    QUuid folderId;
    for (const SnippetFolder& folder : folders_) {
        if (folder.title == toFolderTitled) {
            folderId = folder.id;
            break;
        }
    }
    if (folderId.isNull()) folderId = addFolder(toFolderTitled);
    addSnippet(snippet, folderId);
    return snippet.id;
}

void SnippetStore::deleteSnippet(QUuid id) {
    QList<SnippetFolder> changed = folders_;
    qsizetype removed = 0;
    for (SnippetFolder& folder : changed)
        removed += folder.snippets.removeIf([&](const Snippet& s) { return s.id == id; });
    if (removed == 0) return;
    setFolders(std::move(changed));
}

void SnippetStore::moveSnippet(QUuid id, QUuid to) {
    const std::optional<Snippet> moving = snippet(id);
    if (!moving) return;
    const bool targetExists = std::any_of(folders_.cbegin(), folders_.cend(),
                                          [&](const SnippetFolder& f) { return f.id == to; });
    // Nothing happens when the target folder is missing or already holds the snippet.
    if (!targetExists || folderID(id) == to) return;
    // One change, so observers never see the snippet missing from both folders.
    QList<SnippetFolder> changed = folders_;
    bool added = false;
    for (SnippetFolder& folder : changed) {
        // Removing from every folder, the target included, before appending leaves a single copy
        // at the end of the target.
        folder.snippets.removeIf([&](const Snippet& s) { return s.id == id; });
        if (folder.id == to && !added) {
            folder.snippets.append(*moving);
            added = true;
        }
    }
    setFolders(std::move(changed));
}

void SnippetStore::moveSnippets(QUuid in, const QSet<int>& from, int to) {
    QList<SnippetFolder> changed = folders_;
    for (SnippetFolder& folder : changed) {
        if (folder.id != in) continue;
        const int count = int(folder.snippets.size());
        // The reorder runs only when at least one index lies inside the folder; otherwise nothing
        // changes or is signalled.
        if (std::none_of(from.begin(), from.end(), [count](int i) { return i >= 0 && i < count; }))
            return;
        folder.snippets = reordered(folder.snippets, from, to);
        setFolders(std::move(changed));
        return;
    }
}

void SnippetStore::flushPendingSave() {
    // Emitted first, with pending read after it, so edits that its receivers commit in response
    // are part of this save.
    Q_EMIT editsWanted();
    const bool pending = saveTimer_.isActive() || writeAgain_;
    // Joining first keeps two writes of the same file from overlapping and makes the synchronous
    // save the last one.
    waitForWrite();
    if (!pending) return;
    saveTimer_.stop();
    writeAgain_ = false;
    try {
        vault_.save(folders_, fileName());
    } catch (const std::exception& error) {
        logLine(QStringLiteral("failed to save snippets: %1").arg(QString::fromUtf8(error.what())));
    }
    returnMemoryOnceShrunk();
}

void SnippetStore::startPendingSave() {
    Q_EMIT editsWanted();
    // Only a save still waiting on the timer is started early; otherwise nothing runs.
    if (!saveTimer_.isActive()) return;
    saveTimer_.stop();
    save();
}

void SnippetStore::scheduleSave() {
    saveTimer_.start();
}

void SnippetStore::save() {
    // One writer at a time: a request during a write is remembered and served by collectWrite once
    // that write ends.
    if (writer_.joinable()) {
        writeAgain_ = true;
        return;
    }
    // A copy costs nothing: the lists and texts are shared until the main thread changes
    // them, and each change then makes its own.
    const quint64 generation = ++writeGeneration_;
    writer_ = std::thread([this, generation, folders = folders_] {
        lowerThisThreadsPriority();
        try {
            vault_.save(folders, fileName());
        } catch (const std::exception& error) {
            writeError_ = QString::fromUtf8(error.what());
        }
        // Dropped unread when the store is gone by then.
        QMetaObject::invokeMethod(
            this, [this, generation] { collectWrite(generation); }, Qt::QueuedConnection);
    });
}

// Joins the background write, then logs its error on the main thread; writeError_ is read only
// after the join, when the thread no longer writes it.
void SnippetStore::waitForWrite() {
    if (!writer_.joinable()) return;
    writer_.join();
    if (!writeError_.isEmpty())
        logLine(QStringLiteral("failed to save snippets: %1").arg(writeError_));
    writeError_.clear();
    returnMemoryOnceShrunk();
}

void SnippetStore::returnMemoryOnceShrunk() {
    // Once the write that still held them is done, the texts of deleted snippets are free.
    qint64 size = 0;
    // Counting two bytes per UTF-16 unit of titles and contents estimates the memory the texts
    // take.
    for (const SnippetFolder& folder : std::as_const(folders_))
        for (const Snippet& s : folder.snippets)
            size += 2 * (s.title.size() + s.content.size());
    constexpr qint64 worthReturning = 16 * 1024 * 1024;
    // largestSize_ tracks the peak, and memory is handed back only after the texts shrink by 16
    // MiB from it: going from 40 MiB to 20 MiB returns memory and resets the peak to 20 MiB.
    if (size >= largestSize_) {
        largestSize_ = size;
    } else if (largestSize_ - size >= worthReturning) {
        largestSize_ = size;
        returnFreedMemory();
    }
}

void SnippetStore::collectWrite(quint64 generation) {
    // Already taken back by a flush (and perhaps followed by another write).
    if (generation != writeGeneration_ || !writer_.joinable()) return;
    waitForWrite();
    // Requests that arrived during the write are all served by one new write of the current
    // folders.
    if (writeAgain_) {
        writeAgain_ = false;
        save();
    }
}

} // namespace tessarin
