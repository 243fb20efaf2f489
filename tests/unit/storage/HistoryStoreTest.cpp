/*
 * Tests HistoryStore, the clipboard history kept in a Vault as an encrypted index plus one item
 * file per entry under history/items. The fixture drives the vault and each store through a
 * ManualClock, so lastUsed times can be compared exactly. Most checks confirm three things agree:
 * the records in memory, the index saved in the vault, and the item files named after record ids.
 * Later tests damage, remove or lock files between launches. They check that a new store prunes
 * stray files, rebuilds a lost index from item files, or stops without changing anything, and that
 * failed writes are logged to stderr while the store stays usable.
 */
#include "storage/HistoryStore.h"
#include "storage/StoredForms.h"
#include "storage/Vault.h"
#include "support/StorageTestSupport.h"

#include <QCoreApplication>
#include <QDirIterator>
#include <QProcess>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>

using namespace tessarin;
using namespace tessarin::test;
using namespace std::chrono_literals;

namespace {

// Wraps a string as content with one UTF-8 plain-text flavour.
ClipContent text(const QString& s) {
    return ClipContent({{{QStringLiteral("public.utf8-plain-text"), s.toUtf8()}}});
}

// Item file names in sorted order, for comparison with expectedFiles.
QStringList itemFiles(Vault& vault) {
    QStringList files = vault.contents(QStringLiteral("history/items"));
    files.sort();
    return files;
}

// Names the item file each record should have: its id in upper case without braces, followed by
// .enc. The names are sorted to match itemFiles.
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

// The vault and every store made here share one manual clock, so record times follow
// clock.advance.
struct HistoryFixture : testing::Test {
    TemporaryDataFolder data;
    ManualClock clock;
    Vault vault{data.path(), testKey(), clock.clock()};

    // Reads the saved index back with the vault's key. An empty list stands for a failed load.
    QList<ClipRecord> savedIndex() {
        return vault.load<QList<ClipRecord>>(HistoryStore::indexName())
            .value_or(QList<ClipRecord>{});
    }
    // Each call builds a new store over the same vault, as a later launch would.
    std::unique_ptr<HistoryStore> makeStore() {
        return std::make_unique<HistoryStore>(vault, clock.clock());
    }
};

} // namespace

TEST_F(HistoryFixture, AddRecordsContentAndIndexNewestFirst) {
    auto store = makeStore();
    const ClipContent html({{{QStringLiteral("public.utf8-plain-text"), "hello"},
                             {QStringLiteral("public.html"), "<b>hello</b>"}}});
    // 300 is the history limit passed to add.
    store->add(text(QStringLiteral("one")), 300);
    clock.advance(1s);
    store->add(html, 300);

    ASSERT_EQ(store->records().size(), 2);
    const ClipRecord& newest = store->records().first();
    // Plain text plus HTML counts as rich text and takes its title from the plain text.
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

// Capturing the same content again moves the existing record to the front with a new lastUsed. The
// id stays the same and no second item file is written.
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
    // Unchanged bytes show the item file was not rewritten.
    EXPECT_EQ(readAll(vault.path(HistoryStore::itemName(first.id))), fileBefore); // not rewritten
    EXPECT_EQ(savedIndex(), store->records());
    EXPECT_EQ(itemFiles(vault).size(), 2);
}

TEST_F(HistoryFixture, LimitTrimsOldestEntriesAndTheirFiles) {
    auto store = makeStore();
    // Twelve captures at limit 10 keep titles 11 down to 2. The records and files of 0 and 1 are
    // deleted.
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
    // Limits at or above the current count of 10 leave the index bytes unchanged.
    store->applyLimit(10);
    store->applyLimit(300);
    EXPECT_EQ(readAll(vault.path(HistoryStore::indexName())), index);
    // Limit 3 keeps the three newest entries and deletes the other seven files.
    store->applyLimit(3);
    EXPECT_EQ(titles(*store),
              (QStringList{QStringLiteral("11"), QStringLiteral("10"), QStringLiteral("9")}));
    EXPECT_EQ(itemFiles(vault), expectedFiles(*store));
    EXPECT_EQ(savedIndex(), store->records());
}

// removeRecords drops entries whose lastUsed is strictly before the cutoff. When nothing is
// removed, the index is not written.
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

    // One millisecond past the old time removes "old" but not "new", which is 60 s later.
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
    // "a" was the oldest; after markUsed it leads and the order becomes a, c, b.
    store->markUsed(a);
    EXPECT_EQ(titles(*store), (QStringList{"a", "c", "b"}));
    EXPECT_EQ(store->records().first().lastUsed, clock.now());
    store->markUsed(QUuid::createUuid()); // unknown: nothing
    EXPECT_EQ(savedIndex(), store->records());

    // Index 1 is "c". Removing it also deletes its item file and saves the index.
    store->remove(store->records()[1].id);
    EXPECT_EQ(titles(*store), (QStringList{"a", "b"}));
    EXPECT_EQ(itemFiles(vault), expectedFiles(*store));
    EXPECT_EQ(savedIndex(), store->records());

    store->removeAll();
    EXPECT_TRUE(store->records().isEmpty());
    EXPECT_TRUE(itemFiles(vault).isEmpty());

    // An empty history still writes an empty index.
    QFile::remove(vault.path(HistoryStore::indexName()));
    // removeAll writes the index even when memory is already empty, so a missing index file is
    // recreated.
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
    // 40 bytes of x in place of the encrypted item make that file fail to open.
    writeAll(vault.path(HistoryStore::itemName(damaged)), QByteArray(40, 'x'));

    // A missing file yields nullopt and takes its record out of the history.
    EXPECT_FALSE(store->content(gone).has_value());
    // The damaged file also yields nullopt, and the path it could not open is logged.
    testing::internal::CaptureStderr();
    EXPECT_FALSE(store->content(damaged).has_value());
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("Tessarin: could not open history/items/"), std::string::npos) << log;

    // Only "fine" remains, and the shortened history has been saved.
    EXPECT_EQ(titles(*store), QStringList{QStringLiteral("fine")});
    EXPECT_EQ(savedIndex(), store->records());
    EXPECT_TRUE(store->content(store->records().first().id).has_value());
}

// A new store deletes item files that no record names, set-aside .unreadable files and temporary
// leftovers. The files of indexed records stay and still open.
TEST_F(HistoryFixture, LaunchDeletesOrphansAndSetAsideItemFiles) {
    {
        auto store = makeStore();
        store->add(text(QStringLiteral("kept")), 300);
    }
    // Item files are written here directly, between launches, with no store open.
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

// An index that is damaged (one flipped byte) or gone is rebuilt from the item files that
// still open: kind, title and fingerprint from the content, lastUsed from the file's time.
// No item file of an entry is deleted; damaged and stray ones go as before.
TEST_F(HistoryFixture, DamagedOrMissingIndexIsRebuiltFromTheItemFiles) {
    const ClipContent html({{{QStringLiteral("public.utf8-plain-text"), "rich"},
                             {QStringLiteral("public.html"), "<b>rich</b>"}}});
    const ClipContent file({{{QStringLiteral("public.file-url"), "file:///tmp/a.txt"}}});
    // Two ways to lose the index: corrupt one byte so it fails to open, or rename it as a
    // set-aside file so that no index exists.
    const struct {
        const char* what;
        std::function<void(const QString& index)> spoil;
    } cases[] = {
        {"a flipped byte",
         [](const QString& index) {
             QByteArray bytes = readAll(index);
             // Flips the lowest bit of the middle byte.
             bytes[bytes.size() / 2] = char(bytes[bytes.size() / 2] ^ 0x01);
             writeAll(index, bytes);
         }},
        {"set aside by an earlier launch",
         [](const QString& index) { QFile::rename(index, index + ".unreadable-1700000000"); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QList<ClipRecord> original;
        {
            auto store = makeStore();
            // Clears the previous case's records and files first.
            store->removeAll();
            for (const ClipContent& content :
                 {text(QStringLiteral("plain")), html, file, text(QStringLiteral("damaged"))}) {
                clock.advance(1s);
                store->add(content, 300);
            }
            // markUsed puts "plain" first in memory. The rebuilt order follows file times, which
            // the loop below sets.
            store->markUsed(store->records().last().id); // reuse is not in the files' times
            original = store->records();
        }
        // Item files carry the time they were written; give each a distinct one.
        QDateTime written = clock.now().addSecs(-100);
        QList<ClipRecord> expected;
        QUuid damagedItem;
        for (const ClipRecord& record : std::as_const(original)) {
            if (record.title == QStringLiteral("damaged")) {
                damagedItem = record.id;
                continue;
            }
            written = written.addSecs(-10);
            QFile item(vault.path(HistoryStore::itemName(record.id)));
            ASSERT_TRUE(item.open(QIODevice::ReadWrite));
            ASSERT_TRUE(item.setFileTime(written, QFileDevice::FileModificationTime));
            ClipRecord rebuilt = record;
            rebuilt.lastUsed = written;
            expected.append(rebuilt);
        }
        // Overwriting the damaged entry's file means only 3 of the 4 item files open.
        writeAll(vault.path(HistoryStore::itemName(damagedItem)), QByteArray(60, 'x'));
        // A temporary file that must be removed along with the rest.
        writeAll(data.file(QStringLiteral("history/items/stray.tmp")), "x");
        c.spoil(vault.path(HistoryStore::indexName()));

        testing::internal::CaptureStderr();
        auto rebuilt = makeStore();
        const std::string log = testing::internal::GetCapturedStderr();
        // The log counts only the files that opened.
        EXPECT_NE(log.find("Tessarin: rebuilt the history index from 3 item files"),
                  std::string::npos)
            << log;
        EXPECT_EQ(rebuilt->records(), expected);
        EXPECT_EQ(savedIndex(), expected);
        // The damaged file stays, set aside, for this launch; the next one deletes it.
        const QString setAside =
            damagedItem.toString(QUuid::WithoutBraces).toUpper() +
            QStringLiteral(".enc.unreadable-%1").arg(clock.now().toSecsSinceEpoch());
        // Files expected now: those of the rebuilt records, plus the damaged one renamed with
        // .enc.unreadable- and the clock's current seconds.
        QStringList files = expectedFiles(*rebuilt) << setAside;
        files.sort();
        EXPECT_EQ(itemFiles(vault), files);
        for (const ClipRecord& record : expected)
            EXPECT_TRUE(rebuilt->content(record.id).has_value()) << record.title.toStdString();
        // Closes the rebuilding store before another launch opens the same folder.
        rebuilt.reset();
        // The next launch (a vault of its own) reads the new index.
        Vault nextLaunch(data.path(), testKey(), clock.clock());
        HistoryStore next(nextLaunch, clock.clock());
        EXPECT_EQ(next.records(), expected);
        // The set-aside file is gone, so the item files match the records exactly.
        EXPECT_EQ(itemFiles(vault), expectedFiles(next));
    }
}

// A rebuilt index holds the history limit: the newest files by their own times (whatever
// order they were written in), the rest leave with their files.
TEST_F(HistoryFixture, RebuiltIndexKeepsTheNewestFilesWithinTheLimit) {
    QList<ClipRecord> records;
    {
        auto store = makeStore();
        for (int i = 0; i < 6; ++i) {
            clock.advance(1s);
            store->add(text(QStringLiteral("item %1").arg(i)), 300);
        }
        records = store->records();
    }
    // File times out of capture order: item 1 newest, then 4, then 2, ...
    const int order[] = {1, 4, 2, 0, 5, 3};
    // order lists capture numbers from newest file time to oldest. Records are newest first, so
    // capture i sits at index size - 1 - i.
    QDateTime written = clock.now();
    for (const int i : order) {
        written = written.addSecs(-10);
        const ClipRecord& record = records[records.size() - 1 - i];
        QFile item(vault.path(HistoryStore::itemName(record.id)));
        ASSERT_TRUE(item.open(QIODevice::ReadWrite));
        ASSERT_TRUE(item.setFileTime(written, QFileDevice::FileModificationTime));
    }
    ::unlink(QFile::encodeName(vault.path(HistoryStore::indexName())).constData());

    // With limit 3 the newest file times belong to items 1, 4 and 2. Items 0, 5 and 3 and their
    // files are deleted.
    HistoryStore rebuilt(vault, clock.clock(), 3);
    EXPECT_EQ(titles(rebuilt), (QStringList{QStringLiteral("item 1"), QStringLiteral("item 4"),
                                            QStringLiteral("item 2")}));
    EXPECT_EQ(savedIndex(), rebuilt.records());
    EXPECT_EQ(itemFiles(vault), expectedFiles(rebuilt));
}

// Reads the index the history fixture left in TESSARIN_NOBODY_DATA as the user running this
// process (not root): mode 000 for one launch stops that launch and changes nothing; the
// next launch has the whole history.
static void expectUnreadableIndexCostsNothing(const QString& folder) {
    Vault vault(folder, testKey());
    const QString index = vault.path(HistoryStore::indexName());
    const QByteArray indexBytes = readAll(index);
    const QStringList items = itemFiles(vault);
    ASSERT_EQ(items.size(), 2);
    // Mode 000 makes the index unreadable to a non-root user. The store constructor must throw
    // Vault::Unreadable rather than rebuild.
    ASSERT_EQ(::chmod(QFile::encodeName(index).constData(), 0), 0);
    EXPECT_THROW(HistoryStore{vault}, Vault::Unreadable);
    QStringList history = vault.contents(QStringLiteral("history"));
    history.sort();
    // Nothing in history was renamed, set aside or deleted by the failed launch.
    EXPECT_EQ(history, (QStringList{QStringLiteral("index.enc"), QStringLiteral("items")}));
    EXPECT_EQ(itemFiles(vault), items);
    // Restores read access; the index bytes must be exactly as before.
    ASSERT_EQ(::chmod(QFile::encodeName(index).constData(), 0600), 0);
    EXPECT_EQ(readAll(index), indexBytes);
    // Two launches in a row both see both records, so the failed launch left no trace.
    for (int launch = 0; launch < 2; ++launch) {
        HistoryStore store(vault);
        EXPECT_EQ(store.records().size(), 2);
        EXPECT_EQ(itemFiles(vault), items);
    }
}

// Disabled so that it runs only when the parent test starts it as nobody with
// --gtest_also_run_disabled_tests. It needs the folder in TESSARIN_NOBODY_DATA and a user other
// than root.
TEST(HistoryNobody, DISABLED_UnreadableIndexCostsNothing) {
    const QString folder = qEnvironmentVariable("TESSARIN_NOBODY_DATA");
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_NE(::geteuid(), 0u);
    expectUnreadableIndexCostsNothing(folder);
}

// Root reads any file, so the case runs as "nobody" in a child process when this one is
// root.
TEST_F(HistoryFixture, UnreadableIndexStopsTheLaunchAndCostsNothing) {
    {
        auto store = makeStore();
        store->add(text(QStringLiteral("a")), 300);
        store->add(text(QStringLiteral("b")), 300);
    }
    // As a non-root user the check runs in this process.
    if (::geteuid() != 0) {
        expectUnreadableIndexCostsNothing(data.path());
        return;
    }
    constexpr uid_t nobody = 65534;
    QDirIterator files(data.root.path(), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                       QDirIterator::Subdirectories);
    // Gives the whole data tree, hidden files included, to nobody so that the child can read and
    // chmod the index.
    ASSERT_EQ(::chown(QFile::encodeName(data.root.path()).constData(), nobody, nobody), 0);
    while (files.hasNext())
        ASSERT_EQ(::chown(QFile::encodeName(files.next()).constData(), nobody, nobody), 0);
    QProcess child;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("TESSARIN_NOBODY_DATA"), data.path());
    env.remove(QStringLiteral("TESSARIN_KEEP_HOME")); // the parent's home is root's
    child.setProcessEnvironment(env);
    child.setProcessChannelMode(QProcess::MergedChannels);
    // setpriv switches to uid and gid 65534 with no supplementary groups, then reruns this test
    // binary limited to HistoryNobody.
    child.start(QStringLiteral("setpriv"),
                {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                 QStringLiteral("--clear-groups"), QCoreApplication::applicationFilePath(),
                 QStringLiteral("--gtest_filter=HistoryNobody.*"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    // Skips when setpriv cannot be started.
    if (!child.waitForStarted(10000)) GTEST_SKIP() << "setpriv is not available";
    ASSERT_TRUE(child.waitForFinished(60000));
    const QByteArray output = child.readAll();
    // Skips when the child never reached the test, for example because it could not drop
    // privileges.
    if (!output.contains("[ RUN      ] HistoryNobody."))
        GTEST_SKIP() << "could not run as nobody: " << output.toStdString();
    EXPECT_EQ(child.exitCode(), 0) << output.toStdString();
    EXPECT_TRUE(output.contains("[  PASSED  ] 1 test")) << output.toStdString();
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
        // rfind at position 0 returning 0 means the log begins with this prefix.
        EXPECT_EQ(log.rfind("Tessarin: failed to save clip content: ", 0), 0u) << log;
        EXPECT_EQ(titles(*store), QStringList{QStringLiteral("a")});
        // The capture was dropped before the index changed.
        EXPECT_EQ(readAll(vault.path(HistoryStore::indexName())), index);
    }
}

TEST_F(HistoryFixture, FailedIndexSaveIsLoggedAndMemoryKept) {
    auto store = makeStore();
    // A folder at the index path makes the index save fail, yet the record stays in memory.
    QDir().mkpath(vault.path(HistoryStore::indexName())); // a folder blocks the index file
    testing::internal::CaptureStderr();
    store->add(text(QStringLiteral("a")), 300);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.rfind("Tessarin: failed to save history index: ", 0), 0u) << log;
    EXPECT_EQ(store->records().size(), 1);
}
