// The vault key in the real Secret Service (gnome-keyring inside scripts/headless-session).
// Each "start" is a child process running the helper KeychainChild.DISABLED_LoadOrCreate, like a
// launch would.
#include "platform/freedesktop/QtKeychainSecretStore.h"
#include "storage/KeychainKey.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tessarin;

namespace {

struct Outcome {
    QString key; // hex, on success
    int status = -1;
    QString description;
};

// Runs one start in a child process with extra environment.
Outcome start(const QProcessEnvironment& extra = {}) {
    QTemporaryDir dir;
    const QString out = dir.path() + QStringLiteral("/outcome");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(extra);
    environment.insert(QStringLiteral("TESSARIN_KEYCHAIN_CHILD_OUT"), out);
    QProcess child;
    child.setProcessEnvironment(environment);
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=KeychainChild.DISABLED_LoadOrCreate"),
                 QStringLiteral("--gtest_also_run_disabled_tests")});
    EXPECT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    QFile file(out);
    Outcome outcome;
    if (!file.open(QIODevice::ReadOnly)) return outcome;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    if (lines.value(0) == QStringLiteral("key")) {
        outcome.key = lines.value(1);
    } else {
        outcome.status = lines.value(1).toInt();
        outcome.description = lines.value(2);
    }
    return outcome;
}

// Never touch a real user's keyring.
bool inHeadlessSession() {
    return !qEnvironmentVariableIsEmpty("TESSARIN_HEADLESS_LEADER");
}

} // namespace

// A helper, not a test: the tests above run it as a child process.
TEST(KeychainChild, DISABLED_LoadOrCreate) {
    const QString out = qEnvironmentVariable("TESSARIN_KEYCHAIN_CHILD_OUT");
    if (out.isEmpty()) GTEST_FAIL() << "run by the Keychain tests only";
    QString result;
    try {
        QtKeychainSecretStore store;
        const QTemporaryDir emptyDataFolder;
        result =
            QStringLiteral("key\n") +
            QString::fromLatin1(KeychainKey::loadOrCreate(store, emptyDataFolder.path()).toHex());
    } catch (const KeychainKey::Failure& failure) {
        result = QStringLiteral("failure\n%1\n%2").arg(failure.status()).arg(failure.description());
    }
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(result.toUtf8());
}

TEST(Keychain, FirstStartCreatesTheKeyAndTheSecondReadsIt) {
    if (!inHeadlessSession()) GTEST_SKIP() << "runs only inside scripts/headless-session";
    QtKeychainSecretStore store;
    const SecretStore::Result before = store.read(KeychainKey::service, KeychainKey::account);
    ASSERT_EQ(before.status, SecretStore::entryNotFound) << before.message.toStdString();

    const Outcome first = start();
    ASSERT_EQ(first.key.size(), 64) << first.description.toStdString();
    const Outcome second = start();
    EXPECT_EQ(second.key, first.key);

    const SecretStore::Result stored = store.read(KeychainKey::service, KeychainKey::account);
    EXPECT_EQ(stored.status, SecretStore::noError);
    EXPECT_EQ(QString::fromLatin1(stored.data.toHex()), first.key);
}

TEST(Keychain, WithoutSecretServiceTheFailureCarriesStatusAndText) {
    if (!inHeadlessSession()) GTEST_SKIP() << "runs only inside scripts/headless-session";
    QTemporaryDir nowhere;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + nowhere.path() + QStringLiteral("/no-bus"));
    const Outcome outcome = start(environment);
    EXPECT_TRUE(outcome.key.isEmpty());
    EXPECT_NE(outcome.status, SecretStore::noError);
    EXPECT_NE(outcome.status, SecretStore::entryNotFound); // must not create a key
    const QString prefix = QStringLiteral("Keychain error %1: ").arg(outcome.status);
    EXPECT_TRUE(outcome.description.startsWith(prefix)) << outcome.description.toStdString();
    EXPECT_GT(outcome.description.size(), prefix.size() + 3) << outcome.description.toStdString();
    std::printf("without a Secret Service: %s\n", qPrintable(outcome.description));
}
