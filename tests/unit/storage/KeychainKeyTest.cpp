#include "storage/KeychainKey.h"
#include "support/FakeSecretStore.h"

#include <gtest/gtest.h>

using namespace tessarin;
using tessarin::test::FakeSecretStore;

namespace {
const QString entry =
    FakeSecretStore::entryName(QStringLiteral("Tessarin.vault-key"), QStringLiteral("aes-gcm-256"));
}

TEST(KeychainKey, FirstStartCreatesTheKeyAndLaterStartsReadIt) {
    FakeSecretStore store;
    const QByteArray first = KeychainKey::loadOrCreate(store);
    EXPECT_EQ(first.size(), 32);
    EXPECT_EQ(store.entries.value(entry), first);
    EXPECT_NE(first, QByteArray(32, '\0'));

    EXPECT_EQ(KeychainKey::loadOrCreate(store), first);
    EXPECT_EQ(store.writes, 1);

    FakeSecretStore other;
    EXPECT_NE(KeychainKey::loadOrCreate(other), first);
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
            KeychainKey::loadOrCreate(store);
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
            KeychainKey::loadOrCreate(store);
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
