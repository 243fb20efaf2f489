/*
 * Counts the stored files that open or fail authentication under the vault's key, and stops as
 * soon as the index or the snippets file opens. It then samples item files whose names parse as an
 * id, and compares the two totals.
 */
#include "storage/ForeignKey.h"

#include "storage/HistoryStore.h"
#include "storage/SnippetStore.h"
#include "storage/Vault.h"

#include <QDir>

namespace tessarin::ForeignKey {

std::optional<QString> detect(const Vault& vault, int sampledItems) {
    int opened = 0;
    int failed = 0;
    // Any other seal counts toward neither total.
    auto count = [&](Vault::Seal seal) {
        if (seal == Vault::Seal::opens) ++opened;
        if (seal == Vault::Seal::failsAuthentication) ++failed;
    };
    // The index is small and nearly always there: usually the only file read twice.
    count(vault.sealOf(HistoryStore::indexName(), HistoryStore::maxIndexBytes));
    if (opened > 0) return std::nullopt;
    count(vault.sealOf(SnippetStore::fileName()));
    if (opened > 0) return std::nullopt;

    int sampled = 0;
    for (const QString& name : vault.contents(HistoryStore::itemsFolderName())) {
        if (sampled >= sampledItems) break;
        const std::optional<QUuid> id = HistoryStore::itemID(name);
        if (!id) continue;
        ++sampled;
        count(vault.sealOf(HistoryStore::itemName(*id), HistoryStore::maxItemBytes));
    }
    // For example, 3 failed and 1 opened gives the message, while 2 failed and 2 opened, or 1
    // failed alone, gives nothing.
    if (failed < 2 || failed <= opened) return std::nullopt;
    return QStringLiteral("%1 of the %2 stored files checked in %3 fail authentication under the "
                          "key in the keyring")
        .arg(failed)
        .arg(failed + opened)
        .arg(QDir::toNativeSeparators(vault.directory()));
}

} // namespace tessarin::ForeignKey
