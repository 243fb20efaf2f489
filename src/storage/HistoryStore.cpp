#include "storage/HistoryStore.h"

#include "models/PasteboardType.h"
#include "storage/StoredForms.h"
#include "storage/Vault.h"
#include "support/Log.h"

#include <QFileInfo>
#include <QSet>

#include <algorithm>
#include <utility>
#include <vector>

namespace tessarin {

namespace {

const QString itemsFolder = QStringLiteral("history/items");
const QString textsFolder = QStringLiteral("history/texts");

QString itemFileName(const QUuid& id) {
    return id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".enc");
}

// The words recognised in an image, in a file of their own beside the item file.
struct StoredImageText {
    QString text;
};

} // namespace

// {"text": string}
template <> struct PropertyList::Coding<StoredImageText> {
    static Value encode(const StoredImageText& value) {
        Value node = dictionary();
        set(node, "text", string(value.text));
        return node;
    }
    static StoredImageText decode(const Value& node) {
        return {Dictionary(node, "the image text").string("text")};
    }
};

QString HistoryStore::indexName() {
    return QStringLiteral("history/index.enc");
}

QString HistoryStore::itemName(const QUuid& id) {
    return itemsFolder + u'/' + itemFileName(id);
}

QString HistoryStore::imageTextName(const QUuid& id) {
    return textsFolder + u'/' + itemFileName(id);
}

QString HistoryStore::itemsFolderName() {
    return itemsFolder;
}

std::optional<QUuid> HistoryStore::itemID(const QString& fileName) {
    if (!fileName.endsWith(QStringLiteral(".enc"))) return std::nullopt;
    const QUuid id = QUuid::fromString(QStringView(fileName).chopped(4));
    if (id.isNull() || itemFileName(id) != fileName) return std::nullopt;
    return id;
}

HistoryStore::HistoryStore(Vault& vault, Clock now, int limit, QObject* parent)
    : QObject(parent), vault_(vault), now_(std::move(now)) {
    if (!now_) now_ = [] { return QDateTime::currentDateTimeUtc(); };
    std::optional<QList<ClipRecord>> index;
    try {
        index = vault_.load<QList<ClipRecord>>(indexName(), maxIndexBytes);
    } catch (const Vault::Unreadable&) {
        throw; // not damaged: nothing may be rebuilt over it or deleted
    } catch (const std::exception&) {
        // Damaged: the vault has set it aside and logged. Rebuilt below.
    }
    if (index) {
        records_ = std::move(*index);
        removeOrphanedContent();
        loadImageTexts();
        return;
    }
    // Without a usable index the item files are all the history there is.
    QSet<QString> spared;
    records_ = recordsFromItemFiles(limit, spared);
    if (!records_.isEmpty()) {
        logLine(
            QStringLiteral("rebuilt the history index from %1 item files").arg(records_.size()));
        saveIndex();
    }
    removeOrphanedContent(spared);
    loadImageTexts();
}

void HistoryStore::loadImageTexts() {
    QSet<QString> present;
    for (const QString& name : vault_.contents(textsFolder))
        present.insert(name);
    for (const ClipRecord& record : std::as_const(records_)) {
        if (record.kind != ClipKind::image || !present.contains(itemFileName(record.id))) continue;
        try {
            if (auto stored = vault_.load<StoredImageText>(imageTextName(record.id)))
                imageTexts_.insert(record.id, stored->text);
        } catch (const std::exception&) {
            // Set aside or unreadable, and logged by the vault: the image is read again.
        }
    }
}

void HistoryStore::setImageText(QUuid id, const QString& text) {
    const bool present = std::any_of(records_.cbegin(), records_.cend(),
                                     [&](const ClipRecord& record) { return record.id == id; });
    if (!present) return;
    try {
        vault_.save(StoredImageText{text}, imageTextName(id));
    } catch (const std::exception& error) {
        logLine(QStringLiteral("failed to save the text of an image: %1")
                    .arg(QString::fromUtf8(error.what())));
        return;
    }
    imageTexts_.insert(id, text);
}

namespace {

ClipRecord recordOf(const ClipContent& content, const QString& fingerprint, QUuid id,
                    const QDateTime& lastUsed) {
    ClipRecord record;
    record.id = id;
    record.kind = content.kind();
    record.title = content.title();
    record.fingerprint = fingerprint;
    record.hasPlainText = content.representation(PasteboardType::plainText).has_value();
    record.lastUsed = lastUsed;
    return record;
}

} // namespace

QList<ClipRecord> HistoryStore::recordsFromItemFiles(int limit, QSet<QString>& spared) {
    // Item files are written once, at capture: their times order them, newest first, and
    // only the newest `limit` distinct contents are opened at all.
    struct Candidate {
        QUuid id;
        QDateTime written;
    };
    std::vector<Candidate> candidates;
    for (const QString& name : vault_.contents(itemsFolder)) {
        const std::optional<QUuid> id = itemID(name);
        if (!id) continue; // a stray file
        candidates.push_back({*id, QFileInfo(vault_.path(itemName(*id))).lastModified().toUTC()});
    }
    std::ranges::sort(candidates, [](const Candidate& a, const Candidate& b) {
        return a.written != b.written ? a.written > b.written : a.id < b.id;
    });
    QList<ClipRecord> rebuilt;
    QSet<QString> fingerprints;
    for (const Candidate& candidate : candidates) {
        if (rebuilt.size() >= qMax(limit, 0)) break;
        std::optional<ClipContent> content;
        try {
            content = vault_.load<ClipContent>(itemName(candidate.id), maxItemBytes);
        } catch (const Vault::Unreadable& error) {
            logLine(QString::fromUtf8(error.what()));
            spared.insert(itemFileName(candidate.id));
            continue;
        } catch (const std::exception&) {
            continue; // damaged: set aside and logged by the vault
        }
        if (!content) continue;
        // One entry per content, as captures keep it: the newest file stays.
        const QString fingerprint = content->fingerprint();
        if (fingerprints.contains(fingerprint)) continue;
        fingerprints.insert(fingerprint);
        rebuilt.append(recordOf(*content, fingerprint, candidate.id, candidate.written));
    }
    return rebuilt;
}

void HistoryStore::add(const ClipContent& content, int limit) {
    const QString fingerprint = content.fingerprint();
    for (qsizetype i = 0; i < records_.size(); ++i) {
        if (records_[i].fingerprint != fingerprint) continue;
        moveToFront(i);
        return;
    }

    const ClipRecord record = recordOf(content, fingerprint, QUuid::createUuid(), now_());
    try {
        vault_.save(content, itemName(record.id), maxItemBytes);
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
        loaded = vault_.load<ClipContent>(itemName(id), maxItemBytes);
    } catch (const Vault::Unreadable& error) {
        // Not damaged: the entry and its file stay for when the storage reads again.
        logLine(QString::fromUtf8(error.what()));
        return std::nullopt;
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
    for (const ClipRecord& record : removed) {
        vault_.remove(itemName(record.id));
        if (record.kind != ClipKind::image) continue;
        vault_.remove(imageTextName(record.id));
        imageTexts_.remove(record.id);
    }
}

void HistoryStore::saveIndex() {
    try {
        vault_.save(records_, indexName(), maxIndexBytes);
    } catch (const std::exception& error) {
        logLine(QStringLiteral("failed to save history index: %1")
                    .arg(QString::fromUtf8(error.what())));
    }
}

void HistoryStore::removeOrphanedContent(const QSet<QString>& spared) {
    QSet<QString> expected = spared;
    for (const ClipRecord& record : std::as_const(records_))
        expected.insert(itemFileName(record.id));
    for (const QString& name : vault_.contents(itemsFolder)) {
        const QString relative = itemsFolder + u'/' + name;
        // Set aside a moment ago: kept for one launch, for whoever looks into why.
        if (!expected.contains(name) && !vault_.wasSetAside(relative)) vault_.remove(relative);
    }
    // A text belongs to an item file that stays; set-aside texts go too.
    for (const QString& name : vault_.contents(textsFolder)) {
        if (!expected.contains(name)) vault_.remove(textsFolder + u'/' + name);
    }
}

} // namespace tessarin
