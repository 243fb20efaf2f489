/*
 * Tests for Vault, which seals each value into its own file under a data folder with a 32-byte key
 * and opens it again into the requested type. A save writes nonce, ciphertext and tag under the
 * final name and leaves no temporary file. A load of a file that exists but fails to open renames
 * it aside with a seconds suffix taken from the vault's clock, logs one line on standard error and
 * throws. A file that cannot be read at all is left in place and nothing is logged. The tests also
 * fix the folder and file permissions, the size bounds on load and save, and what sealOf reports
 * without moving anything.
 */
#include "storage/Vault.h"
#include "storage/StoredForms.h"
#include "support/StorageTestSupport.h"

#include <QFileInfo>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace tessarin;
using namespace tessarin::test;
using namespace std::chrono_literals;

namespace {

// One folder with a non-ASCII title and one snippet, so a search of the sealed file for the
// title's UTF-8 bytes checks real text rather than ASCII.
QList<SnippetFolder> sampleFolders() {
    SnippetFolder folder;
    folder.title = QStringLiteral("工作");
    folder.snippets = {
        Snippet{QUuid::createUuid(), QStringLiteral("a"), QStringLiteral("b"), true, true}};
    return {folder};
}

} // namespace

// Two saves of the same value give files of equal length whose leading nonceLength bytes differ,
// so the nonce is drawn anew for each save, not reused.
TEST(Vault, SaveAndLoadWithFreshNonceEachTime) {
    TemporaryDataFolder data;
    Vault vault(data.path(), testKey());
    const QList<SnippetFolder> folders = sampleFolders();

    vault.save(folders, QStringLiteral("snippets.enc"));
    const QByteArray first = readAll(data.file(QStringLiteral("snippets.enc")));
    vault.save(folders, QStringLiteral("snippets.enc"));
    const QByteArray second = readAll(data.file(QStringLiteral("snippets.enc")));

    EXPECT_EQ(first.size(), second.size());
    EXPECT_NE(first.left(Vault::nonceLength), second.left(Vault::nonceLength));
    EXPECT_NE(first, second);
    EXPECT_EQ(vault.load<QList<SnippetFolder>>(QStringLiteral("snippets.enc")), folders);
    // nonce ‖ ciphertext ‖ tag around the bplist00 plaintext, nothing else.
    const QByteArray plaintext = vault.open(second);
    EXPECT_TRUE(plaintext.startsWith("bplist00"));
    EXPECT_EQ(second.size(), plaintext.size() + 28);
    // Nothing of the plaintext shows in the file.
    EXPECT_FALSE(second.contains(QStringLiteral("工作").toUtf8()));
    // No temporary file is left behind.
    EXPECT_EQ(vault.contents(QString()), QStringList{QStringLiteral("snippets.enc")});
}

// Loose modes set beforehand (0755 folder, 0777 subfolder, 0644 file) must be narrowed, not kept
// because the paths already existed.
TEST(Vault, PrivateFoldersAndFilesAlsoWhenTheyExistedOpen) {
    TemporaryDataFolder data;
    QDir().mkpath(data.file(QStringLiteral("history")));
    ::chmod(QFile::encodeName(data.path()).constData(), 0755);
    ::chmod(QFile::encodeName(data.file(QStringLiteral("history"))).constData(), 0777);
    writeAll(data.file(QStringLiteral("history/index.enc")), "old");
    ::chmod(QFile::encodeName(data.file(QStringLiteral("history/index.enc"))).constData(), 0644);

    Vault vault(data.path(), testKey());
    // Construction alone narrows the data folder; the history subfolder and its file are only
    // narrowed once a save goes through them.
    EXPECT_EQ(modeOf(data.path()), 0700);

    vault.save(QList<ClipRecord>{}, QStringLiteral("history/index.enc"));
    EXPECT_EQ(modeOf(data.file(QStringLiteral("history"))), 0700);
    EXPECT_EQ(modeOf(data.file(QStringLiteral("history/index.enc"))), 0600);

    // A new subfolder on first use.
    const ClipContent content({{{QStringLiteral("public.utf8-plain-text"), "x"}}});
    // A path two levels deep creates the items folder on demand, private like the folders above
    // it.
    vault.save(content, QStringLiteral("history/items/A.enc"));
    EXPECT_EQ(modeOf(data.file(QStringLiteral("history/items"))), 0700);
    EXPECT_EQ(modeOf(data.file(QStringLiteral("history/items/A.enc"))), 0600);
    EXPECT_EQ(vault.load<ClipContent>(QStringLiteral("history/items/A.enc")), content);
}

// A missing file is not an error: load gives an empty optional, and remove and contents of an
// absent folder do nothing and log nothing.
TEST(Vault, MissingFilesAreSilent) {
    TemporaryDataFolder data;
    Vault vault(data.path(), testKey());
    testing::internal::CaptureStderr();
    EXPECT_FALSE(vault.load<ClipContent>(QStringLiteral("history/items/none.enc")).has_value());
    vault.remove(QStringLiteral("history/items/none.enc"));
    EXPECT_TRUE(vault.contents(QStringLiteral("history/items")).isEmpty());
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // The data folder is still empty, so neither the load nor the remove created the history
    // folders on the way.
    EXPECT_TRUE(vault.contents(QString()).isEmpty());
}

// A file that is there but cannot be opened is moved aside, logged once, and its error raised.
TEST(Vault, UnopenableFilesAreSetAsideLoggedAndRaised) {
    TemporaryDataFolder data;
    ManualClock clock;
    // The manual clock makes the seconds suffix of each set-aside name predictable; otherKey
    // shares the folder but uses a different key.
    Vault vault(data.path(), testKey(), clock.clock());
    Vault otherKey(data.path(), testKey('o'));
    const QString name = QStringLiteral("history/index.enc");

    vault.save(QList<ClipRecord>{}, name);
    const QByteArray good = readAll(data.file(name));
    QByteArray flipped = good;
    // One bit flipped in the middle of the file, then the top bit of the last byte, which lies
    // inside the tag.
    flipped[flipped.size() / 2] = char(flipped[flipped.size() / 2] ^ 0x01);
    QByteArray flippedTag = good;
    flippedTag[flippedTag.size() - 1] = char(flippedTag[flippedTag.size() - 1] ^ 0x80);
    // Sealed correctly but not the requested type or not a property list.
    const QByteArray wrongType = vault.seal(PropertyList::toBinary(PropertyList::dictionary()));
    const QByteArray notPlist = vault.seal("just some text");

    // 27 bytes is one short of the 28-byte overhead, and 28 bytes is an empty plaintext with a
    // wrong tag; the last two cases fail only at decoding.
    const QByteArray cases[] = {
        QByteArray(), QByteArray(27, 'x'),        QByteArray(28, 'x'), flipped,
        flippedTag,   good.left(good.size() - 1), wrongType,           notPlist};
    for (const QByteArray& bytes : cases) {
        // Seven seconds per case gives each set-aside file its own timestamp, so no numbered
        // suffix is needed.
        clock.advance(7s);
        const QString setAside =
            QStringLiteral("index.enc.unreadable-%1").arg(clock.now().toSecsSinceEpoch());
        writeAll(data.file(name), bytes);
        testing::internal::CaptureStderr();
        EXPECT_THROW(vault.load<QList<ClipRecord>>(name), std::runtime_error);
        const std::string log = testing::internal::GetCapturedStderr();
        EXPECT_TRUE(QString::fromStdString(log).startsWith(
            QStringLiteral("Tessarin: could not open history/index.enc, moved to %1: ")
                .arg(setAside)))
            << log;
        // Exactly one log line per failure, however the opening failed.
        EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1) << log;
        // The original name is gone, and the copy set aside in the same folder holds exactly the
        // bytes that were written.
        EXPECT_FALSE(QFile::exists(data.file(name)));
        EXPECT_EQ(readAll(data.file(QStringLiteral("history/") + setAside)), bytes);
    }

    // Another key cannot open a good file either.
    writeAll(data.file(name), good);
    // The log line this load writes is captured and dropped only to keep the test output quiet.
    testing::internal::CaptureStderr();
    EXPECT_THROW(otherKey.load<QList<ClipRecord>>(name), Vault::Error);
    testing::internal::GetCapturedStderr();
}

// A file larger than its kind allows is refused before it is read (a sparse 1.5 GB index
// would otherwise take gigabytes) and set aside like a damaged one; nothing larger is written.
TEST(Vault, FilesBeyondTheirBoundAreRefusedUnreadAndNeverWritten) {
    TemporaryDataFolder data;
    ManualClock clock;
    Vault vault(data.path(), testKey(), clock.clock());
    const QString name = QStringLiteral("history/index.enc");
    vault.save(QList<ClipRecord>{}, name);
    const QString path = data.file(name);
    // truncate grows the file sparsely to 1536 MiB, three times the index bound of 536870912 bytes
    // (512 × 1024 × 1024), while the disk holds almost nothing.
    ASSERT_EQ(::truncate(QFile::encodeName(path).constData(), 1536LL * 1024 * 1024), 0);
    // For the oversized file sealOf reports other, not failsAuthentication.
    EXPECT_EQ(vault.sealOf(name), Vault::Seal::other);

    testing::internal::CaptureStderr();
    EXPECT_THROW(vault.load<QList<ClipRecord>>(name), Vault::Error);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_NE(log.find("more than the 536870912 bytes"), std::string::npos) << log;
    const QString setAside =
        name + QStringLiteral(".unreadable-%1").arg(clock.now().toSecsSinceEpoch());
    EXPECT_FALSE(QFile::exists(path));
    EXPECT_EQ(QFileInfo(data.file(setAside)).size(), 1536LL * 1024 * 1024);
    // wasSetAside accepts the relative name built from the clock, the same one the log reports.
    EXPECT_TRUE(vault.wasSetAside(setAside));

    // Exactly at the bound is read; one byte more is not written, and the old file stays.
    vault.save(sampleFolders(), QStringLiteral("snippets.enc"));
    const QByteArray stored = readAll(data.file(QStringLiteral("snippets.enc")));
    // load's second argument is the size bound; a bound equal to the file's size still loads.
    EXPECT_EQ(
        vault.load<QList<SnippetFolder>>(QStringLiteral("snippets.enc"), stored.size())->size(), 1);
    QList<SnippetFolder> more = sampleFolders();
    more.first().title += u'x';
    // One more character makes the sealed form larger than stored.size(), so the save throws and
    // the file keeps its old bytes.
    EXPECT_THROW(vault.save(more, QStringLiteral("snippets.enc"), stored.size()), Vault::Error);
    EXPECT_EQ(readAll(data.file(QStringLiteral("snippets.enc"))), stored);
}

// What the key makes of a file, without moving or decoding it.
TEST(Vault, SealOfTellsOpenFromForeignWithoutTouching) {
    TemporaryDataFolder data;
    Vault vault(data.path(), testKey());
    Vault otherKey(data.path(), testKey('o'));
    vault.save(sampleFolders(), QStringLiteral("ours.enc"));
    // Sealed with the other key, so this vault cannot authenticate it even though the contents are
    // the same.
    otherKey.save(sampleFolders(), QStringLiteral("theirs.enc"));
    // A one-byte file is too short to hold a nonce and a tag, and is classed the same as a foreign
    // one.
    writeAll(data.file(QStringLiteral("short.enc")), "x");
    EXPECT_EQ(vault.sealOf(QStringLiteral("ours.enc")), Vault::Seal::opens);
    EXPECT_EQ(vault.sealOf(QStringLiteral("theirs.enc")), Vault::Seal::failsAuthentication);
    EXPECT_EQ(vault.sealOf(QStringLiteral("short.enc")), Vault::Seal::failsAuthentication);
    EXPECT_EQ(vault.sealOf(QStringLiteral("none.enc")), Vault::Seal::absent);
    // All three files are still there under their own names, so sealOf set nothing aside.
    QStringList files = vault.contents(QString());
    files.sort();
    EXPECT_EQ(files, (QStringList{QStringLiteral("ours.enc"), QStringLiteral("short.enc"),
                                  QStringLiteral("theirs.enc")}));
}

// A file that is there but cannot be read is not damaged: the error is raised and the file
// stays exactly where and what it is. (No permission, as a user other than root: the history
// store's test runs that case as "nobody".)
TEST(Vault, FilesThatCannotBeReadAreRaisedAndLeftAlone) {
    TemporaryDataFolder data;
    Vault vault(data.path(), testKey());
    const QString name = QStringLiteral("history/index.enc");
    const QByteArray target = QFile::encodeName(data.file(name));
    // Each case plants something other than a regular file at the index path and returns the POSIX
    // result, 0 on success.
    const struct {
        const char* what;
        std::function<int()> plant;
    } cases[] = {
        // Opening one for reading would wait for a writer; reading one would never end.
        {"a FIFO", [&] { return ::mkfifo(target.constData(), 0600); }},
        {"a link to a device", [&] { return ::symlink("/dev/zero", target.constData()); }},
        {"a folder", [&] { return ::mkdir(target.constData(), 0700); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        QDir().mkpath(data.file(QStringLiteral("history")));
        ASSERT_EQ(c.plant(), 0);
        // lstat does not follow the link, so the inode compared below is that of the planted entry
        // itself.
        struct stat before {};
        ASSERT_EQ(::lstat(target.constData(), &before), 0);
        testing::internal::CaptureStderr();
        // Unreadable, unlike damage, logs nothing and renames nothing.
        EXPECT_THROW(vault.load<QList<ClipRecord>>(name), Vault::Unreadable);
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
        struct stat after {};
        ASSERT_EQ(::lstat(target.constData(), &after), 0);
        // The same inode shows the entry was neither renamed nor replaced by a new one.
        EXPECT_EQ(after.st_ino, before.st_ino);
        EXPECT_EQ(vault.contents(QStringLiteral("history")), QStringList{"index.enc"});
        // Clears the folder so the next case can plant at the same path.
        QDir(data.file(QStringLiteral("history"))).removeRecursively();
    }
}

// Files set aside within one second each keep their own name.
TEST(Vault, SetAsideNeverReplacesAnEarlierOne) {
    TemporaryDataFolder data;
    ManualClock clock;
    Vault vault(data.path(), testKey(), clock.clock());
    const QString name = QStringLiteral("snippets.enc");
    // The clock never advances, so all three failures fall in the same second and get base, base-2
    // and base-3.
    const QString base =
        QStringLiteral("snippets.enc.unreadable-%1").arg(clock.now().toSecsSinceEpoch());
    const QStringList expected{base, base + QStringLiteral("-2"), base + QStringLiteral("-3")};
    for (int i = 0; i < 3; ++i) {
        // 40, 41 and 42 bytes of 'x' each fail authentication, and the differing lengths tell the
        // three set-aside files apart.
        writeAll(data.file(name), QByteArray(40 + i, 'x'));
        testing::internal::CaptureStderr();
        EXPECT_THROW(vault.load<QList<SnippetFolder>>(name), std::runtime_error);
        EXPECT_NE(testing::internal::GetCapturedStderr().find(
                      QStringLiteral("moved to %1: ").arg(expected[i]).toStdString()),
                  std::string::npos);
    }
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(readAll(data.file(expected[i])), QByteArray(40 + i, 'x')) << i;
}

// The program's folders are private; the parents created on the way to them are ordinary.
TEST(Vault, OnlyTheProgramsOwnFoldersArePrivate) {
    // A plain temporary directory puts the vault's folder three levels below a fresh root, so the
    // vault must create the parents too.
    QTemporaryDir root;
    const QString share = root.filePath(QStringLiteral("home/.local/share"));
    const QString folder = share + QStringLiteral("/Tessarin");
    // With umask 022 an ordinary new folder gets 0755, so 0755 on home and share shows they were
    // created with the default mode; the old mask is restored afterwards.
    const mode_t mask = ::umask(022);
    Vault vault(folder, testKey());
    vault.save(ClipContent({}), QStringLiteral("history/items/A.enc"));
    ::umask(mask);
    EXPECT_EQ(modeOf(root.filePath(QStringLiteral("home"))), 0755);
    EXPECT_EQ(modeOf(share), 0755);
    for (const QString& own :
         {folder, folder + QStringLiteral("/history"), folder + QStringLiteral("/history/items")})
        EXPECT_EQ(modeOf(own), 0700) << own.toStdString();
}

TEST(Vault, KeyMustBe32Bytes) {
    TemporaryDataFolder data;
    // Lengths 0, 16, 31 and 33 all throw; only the 32 bytes that testKey gives are accepted.
    for (int length : {0, 16, 31, 33}) {
        EXPECT_THROW(Vault(data.path(), QByteArray(length, 'k')), Vault::Error) << length;
    }
}

TEST(Vault, UncreatableFolderFailsConstruction) {
    TemporaryDataFolder data;
    // A regular file at the data path makes creating the folder fail, and the error message must
    // name that path.
    writeAll(data.path(), "a file where the folder should be");
    try {
        Vault vault(data.path(), testKey());
        ADD_FAILURE() << "constructed";
    } catch (const Vault::Error& error) {
        EXPECT_TRUE(QString::fromUtf8(error.what()).contains(data.path())) << error.what();
    }
}

TEST(Vault, SaveFailuresAreRaised) {
    TemporaryDataFolder data;
    Vault vault(data.path(), testKey());
    // A folder where the file should go.
    QDir().mkpath(data.file(QStringLiteral("snippets.enc")));
    EXPECT_THROW(vault.save(sampleFolders(), QStringLiteral("snippets.enc")), Vault::Error);
    // A file where a folder should go.
    writeAll(data.file(QStringLiteral("history")), "x");
    EXPECT_THROW(vault.save(QList<ClipRecord>{}, QStringLiteral("history/index.enc")),
                 Vault::Error);
    // Two entries, the folder and the file planted above, so neither failed save left a temporary
    // file.
    EXPECT_EQ(vault.contents(QString()).size(), 2); // no temporary files left
}

// The expected path is built from XDG_DATA_HOME read at test time, the same variable
// defaultDirectory uses.
TEST(Vault, DefaultDirectoryIsBelowXdgDataHome) {
    EXPECT_EQ(Vault::defaultDirectory(),
              qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Tessarin"));
}
