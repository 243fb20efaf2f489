#include "storage/HistoryStore.h"

#include "models/PasteboardType.h"
#include "storage/StoredForms.h"
#include "storage/Vault.h"
#include "support/Log.h"

#include <QSet>

#include <utility>

namespace tessarin {

namespace {

const QString itemsFolder = QStringLiteral("history/items");

QString itemFileName(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".enc");
}

} // namespace

QString HistoryStore::indexName() {
    return QStringLiteral("history/index.enc");
}

QString HistoryStore::itemName(const QUuid& id) {
    return itemsFolder + u'/' + itemFileName(id);
}

HistoryStore::HistoryStore(Vault& vault, Clock now, QObject* parent)
    : QObject(parent), vault_(vault), now_(std::move(now)) {
    if (!now_) now_ = [] { return QDateTime::currentDateTimeUtc(); };
    try {
        records_ = vault_.load<QList<ClipRecord>>(indexName()).value_or(QList<ClipRecord>());
    } catch (const std::exception&) {
        // The vault has set the index aside and logged. The item files stay for this
        // launch; the next launch deletes them as orphans of the new index.
        records_.clear();
        return;
    }
    removeOrphanedContent();
}

void HistoryStore::add(const ClipContent& content, int limit) {
    const QString fingerprint = content.fingerprint();
    for (qsizetype i = 0; i < records_.size(); ++i) {
        if (records_[i].fingerprint != fingerprint) continue;
        moveToFront(i);
        return;
    }

    ClipRecord record;
    record.id = QUuid::createUuid();
    record.kind = content.kind();
    record.title = content.title();
    record.fingerprint = fingerprint;
    record.hasPlainText = content.representation(PasteboardType::plainText).has_value();
    record.lastUsed = now_();
    try {
        vault_.save(content, itemName(record.id));
    } catch (const std::exception& error) {
        logLine(
            QStringLiteral("failed to save clip content: %1").arg(QString::fromUtf8(error.what())));
        return;
    }
    records_.prepend(record);
    saveIndexThenRemoveContent(trim(limit));
}

std::optional<ClipContent> HistoryStore::content(QUuid id) {
    std::optional<ClipContent> loaded;
    try {
        loaded = vault_.load<ClipContent>(itemName(id));
    } catch (const std::exception&) {
        // Set aside and logged by the vault; the entry is broken like a missing file.
    }
    if (loaded) return loaded;
    remove(id);
    return std::nullopt;
}

void HistoryStore::remove(QUuid id) {
    for (qsizetype i = 0; i < records_.size(); ++i) {
        if (records_[i].id != id) continue;
        const ClipRecord removed = records_.takeAt(i);
        saveIndexThenRemoveContent({removed});
        return;
    }
}

void HistoryStore::removeAll() {
    saveIndexThenRemoveContent(std::exchange(records_, {}));
}

void HistoryStore::removeRecords(const QDateTime& lastUsedBefore) {
    QList<ClipRecord> kept;
    QList<ClipRecord> removed;
    for (const ClipRecord& record : std::as_const(records_))
        (record.lastUsed < lastUsedBefore ? removed : kept).append(record);
    if (removed.isEmpty()) return;
    records_ = std::move(kept);
    saveIndexThenRemoveContent(removed);
}

void HistoryStore::markUsed(QUuid id) {
    for (qsizetype i = 0; i < records_.size(); ++i) {
        if (records_[i].id != id) continue;
        moveToFront(i);
        return;
    }
}

void HistoryStore::moveToFront(qsizetype index) {
    ClipRecord record = records_.takeAt(index);
    record.lastUsed = now_();
    records_.prepend(std::move(record));
    saveIndex();
}

void HistoryStore::applyLimit(int limit) {
    if (records_.size() <= qMax(limit, 0)) return;
    saveIndexThenRemoveContent(trim(limit));
}

QList<ClipRecord> HistoryStore::trim(int limit) {
    const qsizetype keep = qMax(limit, 0);
    if (records_.size() <= keep) return {};
    const QList<ClipRecord> removed = records_.mid(keep);
    records_.resize(keep);
    return removed;
}

void HistoryStore::saveIndexThenRemoveContent(const QList<ClipRecord>& removed) {
    // In this order a crash between the two steps leaves content files no record names,
    // which the next launch deletes, never a record whose content is gone.
    saveIndex();
    for (const ClipRecord& record : removed)
        vault_.remove(itemName(record.id));
}

void HistoryStore::saveIndex() {
    try {
        vault_.save(records_, indexName());
    } catch (const std::exception& error) {
        logLine(QStringLiteral("failed to save history index: %1")
                    .arg(QString::fromUtf8(error.what())));
    }
}

void HistoryStore::removeOrphanedContent() {
    QSet<QString> expected;
    for (const ClipRecord& record : std::as_const(records_))
        expected.insert(itemFileName(record.id));
    for (const QString& name : vault_.contents(itemsFolder)) {
        if (!expected.contains(name)) vault_.remove(itemsFolder + u'/' + name);
    }
}

} // namespace tessarin
