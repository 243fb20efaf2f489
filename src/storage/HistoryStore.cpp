#include "storage/HistoryStore.h"

#include "models/PasteboardType.h"
#include "storage/StoredForms.h"
#include "storage/Vault.h"
#include "support/Log.h"

#include <QSet>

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
    trim(limit);
    saveIndex();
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
        records_.removeAt(i);
        vault_.remove(itemName(id));
        saveIndex();
        return;
    }
}

void HistoryStore::removeAll() {
    for (const ClipRecord& record : std::as_const(records_))
        vault_.remove(itemName(record.id));
    records_.clear();
    saveIndex();
}

void HistoryStore::removeRecords(const QDateTime& lastUsedBefore) {
    QList<ClipRecord> kept;
    bool removed = false;
    for (const ClipRecord& record : std::as_const(records_)) {
        if (record.lastUsed < lastUsedBefore) {
            vault_.remove(itemName(record.id));
            removed = true;
        } else {
            kept.append(record);
        }
    }
    if (!removed) return;
    records_ = std::move(kept);
    saveIndex();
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
    trim(limit);
    saveIndex();
}

void HistoryStore::trim(int limit) {
    const qsizetype keep = qMax(limit, 0);
    if (records_.size() <= keep) return;
    for (qsizetype i = keep; i < records_.size(); ++i)
        vault_.remove(itemName(records_[i].id));
    records_.resize(keep);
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
