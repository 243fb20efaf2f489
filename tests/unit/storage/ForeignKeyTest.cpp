/*
 * Tests ForeignKey::detect, which tells a data folder written under another key apart from one
 * that is merely damaged. Each case writes the history index, the snippets file and some history
 * items, each sealed with either the test key (ours) or a second key (theirs). It then asks detect
 * through the vault holding our key. For example, "mostly theirs" has the index and 6 items
 * failing against 2 that open, 7 to 2, so it is foreign. "a damaged index among our items" has 1
 * failing file against 5 that open, so it is not.
 */
#include "storage/ForeignKey.h"
#include "storage/HistoryStore.h"
#include "storage/SnippetStore.h"
#include "storage/StoredForms.h"
#include "storage/Vault.h"
#include "support/StorageTestSupport.h"

#include <gtest/gtest.h>

using namespace tessarin;
using namespace tessarin::test;

// Another key is told from damage by numbers: two or more files that fail authentication,
// outnumbering those that open. A file that opens in the index's or the snippets' place
// settles it at once; one failing file alone is damage.
TEST(ForeignKey, TwoOrMoreFailingFilesOutnumberingTheOpenOnesMeanAnotherKey) {
    // none leaves that file unwritten; ours and theirs choose which vault writes it.
    enum Seal { none, ours, theirs };
    const struct {
        const char* what;
        Seal index;
        Seal snippets;
        // Numbers of item files written with each key.
        int ourItems;
        int theirItems;
        // The expected answer: true when detect should report another key.
        bool foreign;
    } cases[] = {
        {"an empty folder", none, none, 0, 0, false},
        {"one index alone", theirs, none, 0, 0, false},
        {"one item alone", none, none, 0, 1, false},
        {"index and snippets", theirs, theirs, 0, 0, true},
        {"a whole history", theirs, theirs, 0, 20, true},
        {"items without an index", none, none, 0, 3, true},
        {"our snippets beside", theirs, ours, 0, 20, false},
        {"a damaged index among our items", theirs, none, 5, 0, false},
        {"our index, items of another key", ours, none, 0, 20, false},
        {"mostly theirs", theirs, none, 2, 6, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // A fresh folder for each case, so files from earlier cases never count.
        TemporaryDataFolder data;
        Vault vault(data.path(), testKey());
        Vault other(data.path(), testKey('o'));
        // Picks the writer: vault holds the key that detect checks with, and other holds a
        // different key.
        auto vaultOf = [&](Seal seal) -> Vault& { return seal == ours ? vault : other; };
        if (c.index != none) vaultOf(c.index).save(QList<ClipRecord>{}, HistoryStore::indexName());
        if (c.snippets != none)
            vaultOf(c.snippets).save(QList<SnippetFolder>{}, SnippetStore::fileName());
        // Every item shares this one content; only the key and the file name differ.
        const ClipContent content({{{QStringLiteral("text/plain"), "x"}}});
        for (int i = 0; i < c.ourItems + c.theirItems; ++i)
            (i < c.ourItems ? vault : other)
                .save(content, HistoryStore::itemName(QUuid::createUuid()));
        // detect has a value only when another key is concluded. The value is printed if the
        // expectation fails.
        const std::optional<QString> found = ForeignKey::detect(vault);
        EXPECT_EQ(found.has_value(), c.foreign) << (found ? found->toStdString() : "");
    }
}
