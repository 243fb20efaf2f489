#include "storage/KeychainKey.h"
#include "support/FakeSecretStore.h"
#include "support/StorageTestSupport.h"

#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tessarin;
using tessarin::test::FakeSecretStore;

namespace {
const QString entry =
    FakeSecretStore::entryName(QStringLiteral("Tessarin.vault-key"), QStringLiteral("aes-gcm-256"));

// A data folder that does not exist yet: a first start.
QString noData() {
    static const QTemporaryDir root;
    return root.filePath(QStringLiteral("Tessarin"));
}

// A store whose entry cannot be read back after a write (a keyring that drops what it is given).
struct ForgetfulStore : FakeSecretStore {
    std::optional<Result> readBack;
    Result read(const QString& service, const QString& key) override {
        if (writes > 0 && readBack) return *readBack;
        return FakeSecretStore::read(service, key);
    }
};
} // namespace

TEST(KeychainKey, FirstStartCreatesTheKeyAndLaterStartsReadIt) {
    FakeSecretStore store;
    const QByteArray first = KeychainKey::loadOrCreate(store, noData());
    EXPECT_EQ(first.size(), 32);
    EXPECT_EQ(store.entries.value(entry), first);
    EXPECT_NE(first, QByteArray(32, '\0'));

    EXPECT_EQ(store.reads, 2); // the new key was read back before it was used
    EXPECT_EQ(KeychainKey::loadOrCreate(store, noData()), first);
    EXPECT_EQ(store.writes, 1);

    FakeSecretStore other;
    EXPECT_NE(KeychainKey::loadOrCreate(other, noData()), first);
}

TEST(KeychainKey, FailuresCarryStatusAndDescription) {
    struct Case {
        std::optional<SecretStore::Result> readFailure;
        std::optional<SecretStore::Result> writeFailure;
        int status;
        QString description;
    };
    const Case cases[] = {
        {SecretStore::Result{7, QStringLiteral("No Secret Service"), {}},
         {},
         7,
         QStringLiteral("Keychain error 7: No Secret Service")},
        {SecretStore::Result{4, QString(), {}},
         {},
         4,
         QStringLiteral("Keychain error 4: unknown error")},
        {{},
         SecretStore::Result{3, QStringLiteral("Denied by the user"), {}},
         3,
         QStringLiteral("Keychain error 3: Denied by the user")},
    };
    for (const Case& c : cases) {
        FakeSecretStore store;
        store.readFailure = c.readFailure;
        store.writeFailure = c.writeFailure;
        try {
            KeychainKey::loadOrCreate(store, noData());
            ADD_FAILURE() << "no failure for status " << c.status;
        } catch (const KeychainKey::Failure& failure) {
            EXPECT_EQ(failure.status(), c.status);
            EXPECT_EQ(failure.description(), c.description);
        }
        if (c.writeFailure) {
            EXPECT_EQ(store.writes, 1);
        }
    }
}

// A stored value of any other length must never reach the cipher.
TEST(KeychainKey, StoredKeyOfWrongLengthIsAFailure) {
    for (int length : {0, 1, 16, 31, 33, 64}) {
        FakeSecretStore store;
        store.entries.insert(entry, QByteArray(length, 'x'));
        try {
            KeychainKey::loadOrCreate(store, noData());
            ADD_FAILURE() << "accepted a key of " << length << " bytes";
        } catch (const KeychainKey::Failure& failure) {
            EXPECT_EQ(failure.status(), 0);
            EXPECT_TRUE(failure.description().startsWith(QStringLiteral("Keychain error 0: ")))
                << failure.what();
        }
        EXPECT_EQ(store.entries.value(entry), QByteArray(length, 'x')); // left alone
        EXPECT_EQ(store.writes, 0);
    }
}

// A "not found" while encrypted files exist is a keyring that is locked or not started, not a
// first start: a new key would orphan every file.
TEST(KeychainKey, MissingKeyWithStoredFilesIsAFailureAndCreatesNothing) {
    for (const char* name : {"history/index.enc", "snippets.enc",
                             "history/items/0D6B3C2E-7E4A-4F7B-9D7C-1B1C2F3A4B5C.enc"}) {
        const QTemporaryDir root;
        const QString folder = root.filePath(QStringLiteral("Tessarin"));
        test::writeAll(folder + u'/' + QLatin1String(name), QByteArray("sealed bytes"));
        FakeSecretStore store;
        try {
            KeychainKey::loadOrCreate(store, folder);
            ADD_FAILURE() << "created a key beside " << name;
        } catch (const KeychainKey::Failure& failure) {
            EXPECT_EQ(failure.status(), SecretStore::entryNotFound);
            EXPECT_TRUE(failure.description().contains(QStringLiteral("key is missing")))
                << failure.what();
        }
        EXPECT_EQ(store.writes, 0) << name;
        EXPECT_EQ(test::readAll(folder + u'/' + QLatin1String(name)), QByteArray("sealed bytes"));
    }

    // Set-aside files and an empty items folder are no stored data: the key is created.
    const QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("Tessarin"));
    test::writeAll(folder + QStringLiteral("/snippets.enc.unreadable-1700000000"), "x");
    QDir().mkpath(folder + QStringLiteral("/history/items"));
    FakeSecretStore store;
    EXPECT_EQ(KeychainKey::loadOrCreate(store, folder).size(), 32);
    EXPECT_EQ(store.writes, 1);
}

TEST(KeychainKey, NewKeyThatDoesNotReadBackIsAFailure) {
    struct Case {
        SecretStore::Result readBack;
        int status;
    };
    const Case cases[] = {
        {{SecretStore::entryNotFound, QStringLiteral("Entry not found"), {}},
         SecretStore::entryNotFound},
        {{SecretStore::noError, {}, QByteArray(32, 'z')}, SecretStore::otherError},
    };
    for (const Case& c : cases) {
        ForgetfulStore store;
        store.readBack = c.readBack;
        try {
            KeychainKey::loadOrCreate(store, noData());
            ADD_FAILURE() << "used a key the store did not give back";
        } catch (const KeychainKey::Failure& failure) {
            EXPECT_EQ(failure.status(), c.status);
        }
    }
}

// A store still asking its user (KWallet's first-start wizard, an unanswered password prompt)
// lets each call time out after 25 s: it is asked again until it answers, the user is told
// once what Tessarin waits for, and nothing is created before the answer. A refusal ends it.
TEST(KeychainKey, WaitsForAStoreThatIsStillAskingAndStopsAtARefusal) {
    struct Case {
        const char* name;
        double answersAt;
        bool storedBefore;
        std::optional<SecretStore::Result> refusal;
    };
    const Case cases[] = {
        {"first start, wizard done after 70 s", 70, false, {}},
        {"stored key, prompt answered after 26 s", 26, true, {}},
        {"answered within the first call", 10, true, {}},
        {"refused after 40 s", 40, false,
         SecretStore::Result{SecretStore::otherError, QStringLiteral("Cancelled"), {}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeSecretStore store;
        store.answersAt = c.answersAt;
        store.readFailure = c.refusal;
        const QByteArray stored(32, 's');
        if (c.storedBefore) store.entries.insert(entry, stored);
        int told = 0;
        try {
            const QByteArray key = KeychainKey::loadOrCreate(store, noData(), [&] { ++told; });
            ASSERT_FALSE(c.refusal);
            EXPECT_EQ(key.size(), 32);
            if (c.storedBefore) {
                EXPECT_EQ(key, stored);
            }
            EXPECT_EQ(store.entries.value(entry), key);
            EXPECT_EQ(store.writes, c.storedBefore ? 0 : 1);
        } catch (const KeychainKey::Failure& failure) {
            ASSERT_TRUE(c.refusal) << failure.what();
            EXPECT_EQ(failure.status(), SecretStore::otherError);
            EXPECT_EQ(store.writes, 0);
        }
        EXPECT_EQ(store.clock, c.answersAt);
        EXPECT_EQ(told, store.unanswered > 0 ? 1 : 0);
        EXPECT_EQ(store.unanswered, int(c.answersAt / store.replyTimeout - 1e-9));
    }
}

// Every failure tells the user in Chinese what to do; the raw text stays in the description.
TEST(KeychainKey, FailuresAdviseInChinese) {
    struct Case {
        int status;
        QString words;
    };
    const Case cases[] = {
        {SecretStore::noBackend, QStringLiteral("gnome-keyring")},
        {SecretStore::otherError, QStringLiteral("解锁密钥环")},
        {SecretStore::entryNotFound, QStringLiteral("没有改动任何文件")},
        {SecretStore::noError, QStringLiteral("无法使用")},
    };
    for (const Case& c : cases) {
        const KeychainKey::Failure failure(c.status, QStringLiteral("raw"));
        EXPECT_TRUE(failure.advice().contains(c.words)) << c.status;
        EXPECT_TRUE(failure.advice().contains(QStringLiteral("Tessarin"))) << c.status;
    }
}
