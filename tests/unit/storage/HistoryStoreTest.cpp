#include "storage/HistoryStore.h"
#include "storage/StoredForms.h"
#include "storage/Vault.h"
#include "support/StorageTestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>

using namespace tessarin;
using namespace tessarin::test;
using namespace std::chrono_literals;

namespace {

ClipContent text(const QString& s) {
    return ClipContent({{{QStringLiteral("public.utf8-plain-text"), s.toUtf8()}}});
}

QStringList itemFiles(Vault& vault) {
    QStringList files = vault.contents(QStringLiteral("history/items"));
    files.sort();
    return files;
}

QStringList expectedFiles(const HistoryStore& store) {
    QStringList files;
    for (const ClipRecord& r : store.records())
        files.append(r.id.toString(QUuid::WithoutBraces).toUpper() + QStringLiteral(".enc"));
    files.sort();
    return files;
}

QStringList titles(const HistoryStore& store) {
    QStringList list;
    for (const ClipRecord& r : store.records())
        list.append(r.title);
    return list;
}

struct HistoryFixture : testing::Test {
    TemporaryDataFolder data;
    ManualClock clock;
    Vault vault{data.path(), testKey(), clock.clock()};

    QList<ClipRecord> savedIndex() {
        return vault.load<QList<ClipRecord>>(HistoryStore::indexName())
            .value_or(QList<ClipRecord>{});
    }
    std::unique_ptr<HistoryStore> makeStore() {
        return std::make_unique<HistoryStore>(vault, clock.clock());
    }
};

} // namespace

TEST_F(HistoryFixture, AddRecordsContentAndIndexNewestFirst) {
    auto store = makeStore();
    const ClipContent html({{{QStringLiteral("public.utf8-plain-text"), "hello"},
                             {QStringLiteral("public.html"), "<b>hello</b>"}}});
    store->add(text(QStringLiteral("one")), 300);
    clock.advance(1s);
    store->add(html, 300);

    ASSERT_EQ(store->records().size(), 2);
    const ClipRecord& newest = store->records().first();
    EXPECT_EQ(newest.kind, ClipKind::richText);
    EXPECT_EQ(newest.title, QStringLiteral("hello"));
    EXPECT_EQ(newest.fingerprint, html.fingerprint());
    EXPECT_TRUE(newest.hasPlainText);
    EXPECT_EQ(newest.lastUsed, clock.now());
    EXPECT_EQ(store->content(newest.id), html);
    EXPECT_EQ(savedIndex(), store->records());
    EXPECT_EQ(itemFiles(vault), expectedFiles(*store));

    // A later launch sees the same history.
    EXPECT_EQ(makeStore()->records(), store->records());
}

TEST_F(HistoryFixture, DuplicateCaptureMovesTheEntryKeepingIdAndFile) {
    auto store = makeStore();
    store->add(text(QStringLiteral("a")), 300);
    const ClipRecord first = store->records().first();
    const QByteArray fileBefore = readAll(vault.path(HistoryStore::itemName(first.id)));
    clock.advance(5s);
    store->add(text(QStringLiteral("b")), 300);
    clock.advance(5s);
    store->add(text(QStringLiteral("a")), 300);

    ASSERT_EQ(store->records().size(), 2);
    const ClipRecord moved = store->records().first();
    EXPECT_EQ(moved.id, first.id);
    EXPECT_EQ(moved.lastUsed, clock.now());
    EXPECT_EQ(titles(*store), (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
    EXPECT_EQ(readAll(vault.path(HistoryStore::itemName(first.id))), fileBefore); // not rewritten
    EXPECT_EQ(savedIndex(), store->records());
    EXPECT_EQ(itemFiles(vault).size(), 2);
}

TEST_F(HistoryFixture, LimitTrimsOldestEntriesAndTheirFiles) {
    auto store = makeStore();
    for (int i = 0; i < 12; ++i) {
        clock.advance(1s);
        store->add(text(QString::number(i)), 10);
    }
    EXPECT_EQ(store->records().size(), 10);
    EXPECT_EQ(store->records().first().title, QStringLiteral("11"));
    EXPECT_EQ(store->records().last().title, QStringLiteral("2"));
    EXPECT_EQ(itemFiles(vault), expectedFiles(*store));

    // The same or a higher limit writes nothing; a lower one trims and saves.
    const QByteArray index = readAll(vault.path(HistoryStore::indexName()));
    store->applyLimit(10);
    store->applyLimit(300);
    EXPECT_EQ(readAll(vault.path(HistoryStore::indexName())), index);
    store->applyLimit(3);
    EXPECT_EQ(titles(*store),
              (QStringList{QStringLiteral("11"), QStringLiteral("10"), QStringLiteral("9")}));
    EXPECT_EQ(itemFiles(vault), expectedFiles(*store));
    EXPECT_EQ(savedIndex(), store->records());
}

TEST_F(HistoryFixture, RemoveRecordsLastUsedStrictlyBefore) {
    auto store = makeStore();
    store->add(text(QStringLiteral("old")), 300);
    const QDateTime oldTime = clock.now();
    clock.advance(60s);
    store->add(text(QStringLiteral("new")), 300);

    const QByteArray index = readAll(vault.path(HistoryStore::indexName()));
    store->removeRecords(oldTime); // equal is not earlier
    EXPECT_EQ(store->records().size(), 2);
    EXPECT_EQ(readAll(vault.path(HistoryStore::indexName())), index); // nothing written

    store->removeRecords(oldTime.addMSecs(1));
    EXPECT_EQ(titles(*store), QStringList{QStringLiteral("new")});
    EXPECT_EQ(itemFiles(vault), expectedFiles(*store));
    EXPECT_EQ(savedIndex(), store->records());
}

TEST_F(HistoryFixture, MarkUsedRemoveAndRemoveAll) {
    auto store = makeStore();
    for (const char* s : {"a", "b", "c"}) {
        clock.advance(1s);
        store->add(text(QString::fromLatin1(s)), 300);
    }
    const QUuid a = store->records().last().id;
    clock.advance(10s);
    store->markUsed(a);
    EXPECT_EQ(titles(*store), (QStringList{"a", "c", "b"}));
    EXPECT_EQ(store->records().first().lastUsed, clock.now());
    store->markUsed(QUuid::createUuid()); // unknown: nothing
    EXPECT_EQ(savedIndex(), store->records());

    store->remove(store->records()[1].id);
    EXPECT_EQ(titles(*store), (QStringList{"a", "b"}));
    EXPECT_EQ(itemFiles(vault), expectedFiles(*store));
    EXPECT_EQ(savedIndex(), store->records());

    store->removeAll();
    EXPECT_TRUE(store->records().isEmpty());
    EXPECT_TRUE(itemFiles(vault).isEmpty());

    // An empty history still writes an empty index.
    QFile::remove(vault.path(HistoryStore::indexName()));
    store->removeAll();
    EXPECT_TRUE(QFile::exists(vault.path(HistoryStore::indexName())));
    EXPECT_TRUE(savedIndex().isEmpty());
}

// An entry whose file vanished or was damaged leaves the history when it is asked for.
TEST_F(HistoryFixture, ContentSelfRepairsMissingAndUnreadableFiles) {
    auto store = makeStore();
    store->add(text(QStringLiteral("gone")), 300);
    store->add(text(QStringLiteral("damaged")), 300);
    store->add(text(QStringLiteral("fine")), 300);
    const QUuid damaged = store->records()[1].id;
    const QUuid gone = store->records()[2].id;
    QFile::remove(vault.path(HistoryStore::itemName(gone)));
    writeAll(vault.path(HistoryStore::itemName(damaged)), QByteArray(40, 'x'));

    EXPECT_FALSE(store->content(gone).has_value());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(store->content(damaged).has_value());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Tessarin: could not open history/items/"), std::string::npos) << log;

    EXPECT_EQ(titles(*store), QStringList{QStringLiteral("fine")});
    EXPECT_EQ(savedIndex(), store->records());
    EXPECT_TRUE(store->content(store->records().first().id).has_value());
}

TEST_F(HistoryFixture, LaunchDeletesOrphansAndSetAsideItemFiles) {
    {
        auto store = makeStore();
        store->add(text(QStringLiteral("kept")), 300);
    }
    const QString items = data.file(QStringLiteral("history/items/"));
    writeAll(items + QUuid::createUuid().toString(QUuid::WithoutBraces).toUpper() + ".enc",
             "orphan");
    writeAll(items + "0A2B.enc.unreadable-1700000000", "set aside");
    writeAll(items + ".stray.tmp", "crash leftover");

    auto store = makeStore();
    ASSERT_EQ(store->records().size(), 1);
    EXPECT_EQ(itemFiles(vault), expectedFiles(*store));
    EXPECT_TRUE(store->content(store->records().first().id).has_value());
}

// A damaged index empties the history for this launch but keeps the item files until the
// next launch, which deletes them as orphans of the new index.
TEST_F(HistoryFixture, DamagedIndexKeepsItemFilesForOneLaunch) {
    {
        auto store = makeStore();
        store->add(text(QStringLiteral("a")), 300);
        store->add(text(QStringLiteral("b")), 300);
    }
    writeAll(vault.path(HistoryStore::indexName()), QByteArray(100, 'x'));
    testing::internal::CaptureStderr();
    auto second = makeStore();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(
        log.find("Tessarin: could not open history/index.enc, moved to index.enc.unreadable-"),
        std::string::npos)
        << log;
    EXPECT_TRUE(second->records().isEmpty());
    EXPECT_EQ(itemFiles(vault).size(), 2);

    second->add(text(QStringLiteral("c")), 300);
    second.reset();
    auto third = makeStore();
    EXPECT_EQ(titles(*third), QStringList{QStringLiteral("c")});
    EXPECT_EQ(itemFiles(vault), expectedFiles(*third));
}

// An index that is there but cannot be read is no empty history: it is set aside like a
// damaged one and no item file is deleted as an orphan.
TEST_F(HistoryFixture, UnreadableIndexKeepsEveryItemFile) {
    {
        auto store = makeStore();
        store->add(text(QStringLiteral("a")), 300);
        store->add(text(QStringLiteral("b")), 300);
    }
    const QStringList before = itemFiles(vault);
    const QByteArray index = QFile::encodeName(vault.path(HistoryStore::indexName()));
    ASSERT_EQ(::chmod(index.constData(), 0), 0);
    std::unique_ptr<HistoryStore> second;
    {
        const FilePermissionsApply permissions;
        const int probe = ::open(index.constData(), O_RDONLY);
        ASSERT_LT(probe, 0) << "mode 000 did not stop reading; the test would prove nothing";
        testing::internal::CaptureStderr();
        second = makeStore();
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_NE(log.find("could not open history/index.enc, moved to index.enc.unreadable-"),
                  std::string::npos)
            << log;
    }
    EXPECT_TRUE(second->records().isEmpty());
    EXPECT_EQ(itemFiles(vault), before);
    EXPECT_FALSE(QFile::exists(QFile::decodeName(index)));
}

// A content that cannot be written never reaches the index.
TEST_F(HistoryFixture, FailedContentSaveDropsTheCapture) {
    auto store = makeStore();
    store->add(text(QStringLiteral("a")), 300);
    const QByteArray index = readAll(vault.path(HistoryStore::indexName()));
    ::chmod(QFile::encodeName(data.file(QStringLiteral("history/items"))).constData(), 0500);

    testing::internal::CaptureStderr();
    store->add(text(QStringLiteral("b")), 300);
    const std::string log = testing::internal::GetCapturedStderr();
    ::chmod(QFile::encodeName(data.file(QStringLiteral("history/items"))).constData(), 0700);

    if (::geteuid() != 0) { // root writes anyway
        EXPECT_EQ(log.rfind("Tessarin: failed to save clip content: ", 0), 0u) << log;
        EXPECT_EQ(titles(*store), QStringList{QStringLiteral("a")});
        EXPECT_EQ(readAll(vault.path(HistoryStore::indexName())), index);
    }
}

TEST_F(HistoryFixture, FailedIndexSaveIsLoggedAndMemoryKept) {
    auto store = makeStore();
    QDir().mkpath(vault.path(HistoryStore::indexName())); // a folder blocks the index file
    testing::internal::CaptureStderr();
    store->add(text(QStringLiteral("a")), 300);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.rfind("Tessarin: failed to save history index: ", 0), 0u) << log;
    EXPECT_EQ(store->records().size(), 1);
}
