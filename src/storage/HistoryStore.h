#pragma once

#include "models/ClipContent.h"
#include "models/ClipRecord.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QSet>
#include <QUuid>
#include <functional>
#include <limits>
#include <optional>

namespace tessarin {

class Vault;

// The clipboard history: an index of records, newest or most recently used first, kept in
// "history/index.enc", and one encrypted content file per record in
// "history/items/<ID>.enc". Captures are de-duplicated by fingerprint. The words recognised in
// an image entry live beside it in "history/texts/<ID>.enc", outside the index, and go with
// the entry. Main thread only.
class HistoryStore : public QObject {
    Q_OBJECT
public:
    using Clock = std::function<QDateTime()>;

    // The largest index and item files read or written; far beyond what the history limit
    // and the capture limit let them reach.
    static constexpr qint64 maxIndexBytes = 16LL * 1024 * 1024;
    static constexpr qint64 maxItemBytes = 3 * ClipContent::maxTotalBytes;

    // Loads the index and deletes item files that belong to no record. A missing or damaged
    // index is rebuilt from the item files that still open: the newest `limit` by the files'
    // own times. An index that is there but cannot be read raises Vault::Unreadable and
    // nothing is changed. Item files the vault set aside meanwhile stay until a later launch.
    explicit HistoryStore(Vault& vault, Clock now = {}, int limit = std::numeric_limits<int>::max(),
                          QObject* parent = nullptr);

    const QList<ClipRecord>& records() const { return records_; }

    // A content equal to a recorded one moves that record to the front with a fresh
    // lastUsed; otherwise its file is written first, then the new record enters the index,
    // which is trimmed to `limit` entries.
    void add(const ClipContent& content, int limit);
    // Ids are taken by value: callers pass ids out of records(), which these change.

    // The stored content; an entry whose file is missing or cannot be opened leaves the
    // history and nothing is returned.
    std::optional<ClipContent> content(QUuid id);
    void remove(QUuid id);
    void removeAll();
    // Removes the entries last used strictly before `date`.
    void removeRecords(const QDateTime& lastUsedBefore);
    void markUsed(QUuid id);
    // Shrinks the history to `limit` entries when it is longer.
    void applyLimit(int limit);

    // The words recognised in image entries, by id; an entry not read yet has none. Loaded
    // with the index, kept in memory for the menus' search.
    const QHash<QUuid, QString>& imageTexts() const { return imageTexts_; }
    // Keeps the words recognised in the image of entry `id` (empty when it shows none), unless
    // the entry has gone meanwhile. A failed write is logged without the words.
    void setImageText(QUuid id, const QString& text);

    static QString indexName();
    static QString itemName(const QUuid& id);
    // "history/items", and the id an entry there is named after (nothing for a stray file).
    static QString itemsFolderName();
    static std::optional<QUuid> itemID(const QString& fileName);
    static QString imageTextName(const QUuid& id);

private:
    void saveIndex();
    // Gives the record at `index` a fresh lastUsed and makes it the newest.
    void moveToFront(qsizetype index);
    // Drops the entries beyond `limit` from memory and returns them.
    QList<ClipRecord> trim(int limit);
    void saveIndexThenRemoveContent(const QList<ClipRecord>& removed);
    // The records of the item files that open, newest file first, at most `limit`; the names
    // of those that cannot be read are added to `spared`.
    QList<ClipRecord> recordsFromItemFiles(int limit, QSet<QString>& spared);
    void removeOrphanedContent(const QSet<QString>& spared = {});
    void loadImageTexts();

    Vault& vault_;
    Clock now_;
    QList<ClipRecord> records_;
    QHash<QUuid, QString> imageTexts_;
};

} // namespace tessarin
