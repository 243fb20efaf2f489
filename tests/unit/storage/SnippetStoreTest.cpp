/*
 * Tests SnippetStore over a real Vault in a temporary data folder: folder and snippet edits, the
 * drag rule for reordering, and the delayed save that runs off the main thread. Each test edits
 * through the store, then checks both the in-memory folders and what the vault decrypts from the
 * snippets file. The constructor's delay sets when a save fires; with an hour, nothing is written
 * unless flushPendingSave is called. hasPendingSave stays true until the main loop has taken a
 * finished write back. QSignalSpy counts are used to prove that edits which change nothing publish
 * nothing.
 */
#include "storage/SnippetStore.h"
#include "storage/StoredForms.h"
#include "storage/Vault.h"
#include "support/StorageTestSupport.h"

#include <QSignalSpy>
#include <QTest>
#include <gtest/gtest.h>

using namespace tessarin;
using namespace tessarin::test;
using namespace std::chrono_literals;

namespace {

// The content is derived from the title, so snippets with different titles differ in both fields;
// the id is left as Snippet's default, which the tests compare with what addSnippet returns.
Snippet snippet(const QString& title) {
    Snippet s;
    s.title = title;
    s.content = title + QStringLiteral(" content");
    return s;
}

// Titles in stored order, so moves and reorders can be checked against plain lists.
QStringList titlesIn(const SnippetFolder& folder) {
    QStringList list;
    for (const Snippet& s : folder.snippets)
        list.append(s.title);
    return list;
}

// Every test gets a fresh data folder and a Vault over it with the test key.
struct SnippetFixture : testing::Test {
    TemporaryDataFolder data;
    Vault vault{data.path(), testKey()};
    QString file() const { return vault.path(SnippetStore::fileName()); }
    // Decrypts and decodes the snippets file as it is on disk; value_or yields an empty list when
    // load gives nothing.
    QList<SnippetFolder> saved() {
        return vault.load<QList<SnippetFolder>>(SnippetStore::fileName())
            .value_or(QList<SnippetFolder>{});
    }
};

} // namespace

TEST_F(SnippetFixture, FolderAndSnippetOperations) {
    SnippetStore store(vault);
    QSignalSpy changes(&store, &SnippetStore::foldersChanged);

    const QUuid work = store.addFolder(QStringLiteral("Work"));
    const Snippet a = snippet(QStringLiteral("A"));
    EXPECT_EQ(store.addSnippet(a, work), a.id);
    EXPECT_EQ(store.folders().first().isEnabled, true);
    EXPECT_EQ(store.snippet(a.id), a);
    EXPECT_EQ(store.folderID(a.id), work);
    EXPECT_FALSE(store.snippet(QUuid::createUuid()).has_value());
    // One signal from addFolder and one from addSnippet.
    EXPECT_EQ(changes.count(), 2);

    // By title: exact match appends, a case variant makes a new folder at the end.
    const Snippet b = snippet(QStringLiteral("B"));
    EXPECT_EQ(store.addSnippet(b, QStringLiteral("Work")), b.id);
    const Snippet c = snippet(QStringLiteral("C"));
    // "work" differs from "Work" only in case, so the title match is case-sensitive and a second
    // folder is appended.
    store.addSnippet(c, QStringLiteral("work"));
    ASSERT_EQ(store.folders().size(), 2);
    EXPECT_EQ(titlesIn(store.folders()[0]), (QStringList{"A", "B"}));
    EXPECT_EQ(store.folders()[1].title, QStringLiteral("work"));
    EXPECT_EQ(titlesIn(store.folders()[1]), QStringList{"C"});
    const QUuid other = store.folders()[1].id;

    // Unknown ids change nothing and publish nothing.
    store.flushPendingSave();
    // The flush just above clears the save left by the adds, so the hasPendingSave check below
    // shows that none of the calls with unknown ids scheduled a save.
    changes.clear();
    EXPECT_FALSE(store.addSnippet(snippet(QStringLiteral("X")), QUuid::createUuid()).has_value());
    store.deleteSnippet(QUuid::createUuid());
    store.deleteFolder(QUuid::createUuid());
    store.moveSnippet(QUuid::createUuid(), work);
    store.moveSnippet(a.id, QUuid::createUuid());
    store.moveSnippet(a.id, work); // already there
    EXPECT_EQ(changes.count(), 0);
    EXPECT_FALSE(store.hasPendingSave());

    // Moving to another folder keeps id and fields, appended last.
    store.moveSnippet(a.id, other);
    EXPECT_EQ(titlesIn(store.folders()[0]), QStringList{"B"});
    EXPECT_EQ(titlesIn(store.folders()[1]), (QStringList{"C", "A"}));
    EXPECT_EQ(store.folders()[1].snippets.last(), a);
    // The move publishes exactly once.
    EXPECT_EQ(changes.count(), 1);

    store.deleteSnippet(c.id);
    EXPECT_EQ(titlesIn(store.folders()[1]), QStringList{"A"});
    store.deleteFolder(work);
    ASSERT_EQ(store.folders().size(), 1);
    EXPECT_FALSE(store.snippet(b.id).has_value());
    // Deleting folder Work takes snippet B with it; nothing has been flushed since the move, so a
    // save is still pending.
    EXPECT_TRUE(store.hasPendingSave());
}

TEST_F(SnippetFixture, ReorderingFollowsTheDragRule) {
    struct Case {
        QSet<int> from;
        int to;
        QStringList expected;
    };
    // `from` holds source indices and `to` is an insertion index in the list before the move. With
    // {0} to 3, A lands before D: B C A D. With {1,2} to 4, B and C go to the end in order: A D B
    // C. Dropping B at 1 or 2 puts it next to itself, so the order is unchanged.
    const Case cases[] = {
        {{0}, 3, {"B", "C", "A", "D"}},    {{3}, 0, {"D", "A", "B", "C"}},
        {{0}, 4, {"B", "C", "D", "A"}},    {{1, 2}, 4, {"A", "D", "B", "C"}},
        {{0, 2}, 1, {"A", "C", "B", "D"}}, {{1}, 1, {"A", "B", "C", "D"}},
        {{1}, 2, {"A", "B", "C", "D"}},    {{1, 3}, 0, {"B", "D", "A", "C"}},
    };
    for (const Case& c : cases) {
        SnippetStore store(vault);
        const QUuid folder = store.addFolder(QStringLiteral("F"));
        for (const char* t : {"A", "B", "C", "D"})
            store.addSnippet(snippet(QString::fromLatin1(t)), folder);
        const QList<Snippet> before = store.folders().first().snippets;
        // The moved rows keep their relative order, as {1,3} to 0 gives B D A C.
        store.moveSnippets(folder, c.from, c.to);
        EXPECT_EQ(titlesIn(store.folders().first()), c.expected) << c.to;
        // Same snippets, ids kept.
        EXPECT_EQ(QSet<Snippet>(store.folders().first().snippets.cbegin(),
                                store.folders().first().snippets.cend()),
                  QSet<Snippet>(before.cbegin(), before.cend()));
    }
}

// A burst of edits is written once, a delay after the last edit; the timer restarts on
// every edit.
TEST_F(SnippetFixture, DebouncedSaveWritesOnceAfterTheLastEdit) {
    // A 400 ms delay, so the timing below can be observed.
    SnippetStore store(vault, nullptr, 400ms);
    const QUuid folder = store.addFolder(QStringLiteral("F"));
    for (int i = 0; i < 10; ++i)
        store.addSnippet(snippet(QString::number(i)), folder);
    // Ten quick edits have not yet waited out the delay, so nothing is on disk.
    EXPECT_FALSE(QFile::exists(file()));

    QTest::qWait(250);
    store.addSnippet(snippet(QStringLiteral("late")), folder);
    QTest::qWait(250); // 500 ms after the first edit, 250 ms after the last
    EXPECT_FALSE(QFile::exists(file()));
    EXPECT_TRUE(store.hasPendingSave());

    // Written off the main thread: done once the store has taken the write back.
    EXPECT_TRUE(QTest::qWaitFor([&] { return !store.hasPendingSave(); }, 5000));
    const QByteArray written = readAll(file());
    EXPECT_EQ(saved(), store.folders());
    // Waiting past the delay again shows the timer does not fire a second time once the write is
    // taken back.
    QTest::qWait(500);
    EXPECT_EQ(readAll(file()), written); // no second write
}

TEST_F(SnippetFixture, FlushWritesAPendingSaveAtOnce) {
    // An hour's delay means only an explicit flush writes. The store is held in a unique_ptr so it
    // can be destroyed before the file is reloaded.
    auto store = std::make_unique<SnippetStore>(vault, nullptr, 1h);
    store->flushPendingSave(); // nothing pending: nothing written
    EXPECT_FALSE(QFile::exists(file()));

    store->addSnippet(snippet(QStringLiteral("A")), QStringLiteral("F"));
    store->flushPendingSave();
    EXPECT_FALSE(store->hasPendingSave());
    EXPECT_EQ(saved(), store->folders());

    // Assignment through folders publishes and saves too.
    QList<SnippetFolder> edited = store->folders();
    edited.first().snippets.first().content = QStringLiteral("edited in the editor");
    QSignalSpy changes(store.get(), &SnippetStore::foldersChanged);
    // Replacing all folders publishes one foldersChanged.
    store->setFolders(edited);
    EXPECT_EQ(changes.count(), 1);
    store->flushPendingSave();

    // The first store is destroyed before a second one reads the same file.
    store.reset();
    SnippetStore reloaded(vault);
    EXPECT_EQ(reloaded.folders(), edited);
}

TEST_F(SnippetFixture, UpdatingOneSnippetPublishesItAloneAndSaves) {
    auto store = std::make_unique<SnippetStore>(vault, nullptr, 1h);
    store->addSnippet(snippet(QStringLiteral("A")), QStringLiteral("F"));
    const Snippet b = snippet(QStringLiteral("B"));
    store->addSnippet(b, QStringLiteral("G"));
    store->flushPendingSave();
    // A write still holding the folders must keep the ones it was given.
    const QList<SnippetFolder> before = store->folders();
    QSignalSpy folderChanges(store.get(), &SnippetStore::foldersChanged);
    QSignalSpy snippetChanges(store.get(), &SnippetStore::snippetChanged);
    // Taken before the update to show that updateSnippet raises the revision.
    const quint64 revision = store->revision();

    Snippet edited = b;
    edited.title = QStringLiteral("B2");
    edited.isSecret = true;
    store->updateSnippet(edited);
    EXPECT_EQ(store->snippet(b.id), edited);
    EXPECT_EQ(store->folders()[1].snippets.size(), 1);
    EXPECT_EQ(before[1].snippets.first(), b);
    EXPECT_EQ(folderChanges.count(), 0);
    ASSERT_EQ(snippetChanges.count(), 1);
    // The signal carries the id of the snippet that was updated.
    EXPECT_EQ(snippetChanges.first().first().toUuid(), b.id);
    EXPECT_GT(store->revision(), revision);
    EXPECT_TRUE(store->hasPendingSave());

    store->updateSnippet(snippet(QStringLiteral("unknown"))); // no such id: nothing
    EXPECT_EQ(snippetChanges.count(), 1);
    store->flushPendingSave();
    EXPECT_EQ(saved(), store->folders());
}

TEST_F(SnippetFixture, UnreadableFileStartsEmptyAndIsSetAside) {
    // One snippet lacks "isEnabled".
    PropertyList::Value folders = PropertyList::Coding<QList<SnippetFolder>>::encode(
        {SnippetFolder{QUuid::createUuid(),
                       QStringLiteral("F"),
                       true,
                       {snippet(QStringLiteral("A")), snippet(QStringLiteral("B"))}}});
    // Snippet B loses a required key, so the whole list fails to decode and folder F is not kept
    // either.
    folders.elements()[0].find(u"snippets")->elements()[1].remove(u"isEnabled");
    // Sealed with the vault's own key, so the failure comes from decoding rather than decryption.
    writeAll(file(), vault.seal(PropertyList::toBinary(folders)));

    testing::internal::CaptureStderr();
    SnippetStore store(vault, nullptr, 1h);
    const std::string log = testing::internal::GetCapturedStderr();
    // rfind with position 0 checks that the log starts with this text; the suffix after the dash
    // varies.
    EXPECT_EQ(
        log.rfind("Tessarin: could not open snippets.enc, moved to snippets.enc.unreadable-", 0),
        0u)
        << log;
    EXPECT_TRUE(store.folders().isEmpty());
    // Exactly one set-aside copy is left in the vault's root folder.
    EXPECT_EQ(vault.contents(QString()).filter(QStringLiteral("snippets.enc.unreadable-")).size(),
              1);

    store.addFolder(QStringLiteral("new"));
    store.flushPendingSave();
    // After the bad file is set aside, the next save writes a new readable file.
    EXPECT_EQ(saved(), store.folders());
}

TEST_F(SnippetFixture, FailedSaveIsLoggedAndTheNextChangeRetries) {
    SnippetStore store(vault, nullptr, 1h);
    // A directory at the file's path makes the write fail.
    QDir().mkpath(file()); // a folder where the file belongs
    store.addFolder(QStringLiteral("F"));
    testing::internal::CaptureStderr();
    store.flushPendingSave();
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_EQ(log.rfind("Tessarin: failed to save snippets: ", 0), 0u) << log;
    // A failed save leaves the in-memory folders untouched.
    EXPECT_EQ(store.folders().size(), 1);

    QDir(file()).removeRecursively();
    store.addFolder(QStringLiteral("G"));
    store.flushPendingSave();
    // Both F and G are written, so the retry saves the whole current state, not just the latest
    // change.
    EXPECT_EQ(saved().size(), 2);
}

// Changes made while a write runs are written right after it, never lost and never written
// by two threads at once; a flush waits for the running write and then writes the newest.
TEST_F(SnippetFixture, ChangesDuringAWriteAreWrittenAfterIt) {
    // The two ways of finishing: a flush, or a second background save followed by a wait.
    for (const bool flush : {false, true}) {
        SnippetStore store(vault, nullptr, 1h);
        SnippetFolder big{QUuid::createUuid(), QStringLiteral("big"), true, {}};
        // Forty snippets of 25,000 characters each make a large first write.
        for (int i = 0; i < 40; ++i)
            big.snippets.append(Snippet{QUuid::createUuid(), QString::number(i),
                                        QString(25'000, QChar(u'a' + i % 26)), false, true});
        store.setFolders({big});
        // Starts the write at once instead of waiting for the timer.
        store.startPendingSave();
        // Taken back on the main loop, so it counts as pending until then.
        EXPECT_TRUE(store.hasPendingSave());
        store.addFolder(QStringLiteral("during"));
        if (flush) {
            store.flushPendingSave();
        } else {
            // Asked while the first write is still pending; the end state must still include
            // "during".
            store.startPendingSave();
            EXPECT_TRUE(QTest::qWaitFor([&] { return !store.hasPendingSave(); }, 60000));
        }
        EXPECT_FALSE(store.hasPendingSave()) << flush;
        // The file matches the current folders, including the one added during the write.
        EXPECT_EQ(saved(), store.folders()) << flush;
    }
}

TEST_F(SnippetFixture, PendingSaveDiesWithTheStore) {
    {
        // A 50 ms delay, and the store goes out of scope before it can fire.
        SnippetStore store(vault, nullptr, 50ms);
        store.addFolder(QStringLiteral("F"));
    }
    // Waiting three times the delay: no file shows the pending save was dropped with the store,
    // not written.
    QTest::qWait(150);
    EXPECT_FALSE(QFile::exists(file()));
}
