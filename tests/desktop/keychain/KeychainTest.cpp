// The vault key in the real Secret Service (gnome-keyring inside scripts/headless-session).
// Each "start" is a child process running KeychainChild.LoadOrCreate, like a launch would.
#include "platform/QtKeychainSecretStore.h"
#include "storage/KeychainKey.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace tessarin;

namespace {

// The result of one child start: the hex key on success, or the failure's status and description;
// a start whose outcome file cannot be read keeps key empty, status -1 and elapsedMs -1.
struct Outcome {
    QString key; // hex, on success
    int status = -1;
    QString description;
    qint64 elapsedMs = -1; // how long the start waited for the keyring
};

// Runs one start in a child process with extra environment.
Outcome start(const QProcessEnvironment& extra = {}) {
    // The directory outlives the child and is removed only when this function returns, after the
    // outcome file has been read.
    QTemporaryDir dir;
    const QString out = dir.path() + QStringLiteral("/outcome");
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // The extra entries go in before the output path, so a caller cannot replace
    // TESSARIN_KEYCHAIN_CHILD_OUT.
    environment.insert(extra);
    environment.insert(QStringLiteral("TESSARIN_KEYCHAIN_CHILD_OUT"), out);
    QProcess child;
    child.setProcessEnvironment(environment);
    // The child re-runs this same test binary filtered to KeychainChild.LoadOrCreate, so each
    // start is a fresh process with its own store and bus connection.
    child.start(QCoreApplication::applicationFilePath(),
                {QStringLiteral("--gtest_filter=KeychainChild.LoadOrCreate")});
    EXPECT_TRUE(child.waitForFinished(60000));
    EXPECT_EQ(child.exitCode(), 0) << child.readAllStandardError().toStdString();
    QFile file(out);
    Outcome outcome;
    if (!file.open(QIODevice::ReadOnly)) return outcome;
    const QStringList lines = QString::fromUtf8(file.readAll()).split(u'\n');
    // A success file reads "key", then the hex key; a failure file reads "failure", then the
    // status, then the description.
    if (lines.value(0) == QStringLiteral("key")) {
        outcome.key = lines.value(1);
    } else {
        outcome.status = lines.value(1).toInt();
        outcome.description = lines.value(2);
    }
    // In the failure layout the fourth line is the child's elapsed time in milliseconds.
    outcome.elapsedMs = lines.value(3).toLongLong();
    return outcome;
}

// A session bus of the test's own whose only services are those in `services`.
class PrivateBus {
public:
    // Declared before `services`, which is initialised from it, so this order must stay.
    QTemporaryDir dir;
    QString services = dir.filePath(QStringLiteral("services"));
    QString address;
    QProcess daemon;

    // Stops the bus daemon before the members, and with them the temporary directory holding its
    // socket, are destroyed.
    ~PrivateBus() {
        daemon.kill();
        daemon.waitForFinished(3000);
    }
    // A service the bus may start: `exec` is its command line.
    void addService(const QString& name, const QString& exec) {
        // Creates the services folder on demand, so services can be added before or after start().
        QDir().mkpath(services);
        QFile file(services + u'/' + name + QStringLiteral(".service"));
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QStringLiteral("[D-BUS Service]\nName=%1\nExec=%2\n").arg(name, exec).toUtf8());
    }
    // Returns false if the config cannot be written, no address line arrives within 20 s of any
    // wait, or the line is empty.
    bool start() {
        QDir().mkpath(services);
        QFile config(dir.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly)) return false;
        // The bus listens on a socket inside the temporary directory, may activate only the
        // services written to `services`, and its policy allows any send, eavesdrop and name
        // ownership.
        config.write(QStringLiteral("<busconfig><type>session</type><listen>unix:path=%1</listen>"
                                    "<auth>EXTERNAL</auth><servicedir>%2</servicedir>"
                                    "<policy context=\"default\">"
                                    "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                                    "<allow eavesdrop=\"true\"/><allow own=\"*\"/>"
                                    "</policy></busconfig>")
                         .arg(dir.filePath(QStringLiteral("bus")), services)
                         .toUtf8());
        config.close();
        daemon.start(QStringLiteral("dbus-daemon"),
                     {QStringLiteral("--config-file=") + config.fileName(),
                      QStringLiteral("--nofork"), QStringLiteral("--nopidfile"),
                      QStringLiteral("--print-address")});
        // With --print-address the daemon writes its address as its first line; waiting for a
        // whole line avoids reading a partial address.
        while (!daemon.canReadLine())
            if (!daemon.waitForReadyRead(20000)) return false;
        address = QString::fromUtf8(daemon.readLine()).trimmed();
        return !address.isEmpty();
    }
};

// Never touch a real user's keyring.
bool inHeadlessSession() {
    // The variable is set only by the headless session script, so outside it the tests below skip
    // instead of using a real keyring.
    return !qEnvironmentVariableIsEmpty("TESSARIN_HEADLESS_LEADER");
}

} // namespace

TEST(KeychainChild, LoadOrCreate) {
    const QString out = qEnvironmentVariable("TESSARIN_KEYCHAIN_CHILD_OUT");
    // Without an output path the test was not started by start(), so it skips rather than touching
    // the store.
    if (out.isEmpty()) GTEST_SKIP() << "run by the Keychain tests";
    QString result;
    QElapsedTimer elapsed;
    elapsed.start();
    try {
        QtKeychainSecretStore store;
        // A fresh temporary directory, so the key comes only from the store or is newly created.
        const QTemporaryDir emptyDataFolder;
        result =
            QStringLiteral("key\n") +
            QString::fromLatin1(KeychainKey::loadOrCreate(store, emptyDataFolder.path()).toHex()) +
            u'\n';
    } catch (const KeychainKey::Failure& failure) {
        // A failure is written as three lines: the word, the status and the description.
        result =
            QStringLiteral("failure\n%1\n%2\n").arg(failure.status()).arg(failure.description());
    }
    // Appended after the try/catch so both outcomes carry the time spent, measured from before the
    // store was built.
    result += QString::number(elapsed.elapsed());
    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(result.toUtf8());
}

TEST(Keychain, FirstStartCreatesTheKeyAndTheSecondReadsIt) {
    if (!inHeadlessSession()) GTEST_SKIP() << "runs only inside scripts/headless-session";
    QtKeychainSecretStore store;
    const SecretStore::Result before = store.read(KeychainKey::service, KeychainKey::account);
    // The keyring must hold no key yet, so the first start below is the one that creates it.
    ASSERT_EQ(before.status, SecretStore::entryNotFound) << before.message.toStdString();

    const Outcome first = start();
    // toHex writes two characters per byte, so 64 characters means a 32-byte key.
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
    // Only the bus address is passed, pointing at a socket path that never exists inside a fresh
    // temporary directory.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       QStringLiteral("unix:path=") + nowhere.path() + QStringLiteral("/no-bus"));
    const Outcome outcome = start(environment);
    EXPECT_TRUE(outcome.key.isEmpty());
    EXPECT_NE(outcome.status, SecretStore::noError);
    EXPECT_NE(outcome.status, SecretStore::entryNotFound); // must not create a key
    const QString prefix = QStringLiteral("Keychain error %1: ").arg(outcome.status);
    EXPECT_TRUE(outcome.description.startsWith(prefix)) << outcome.description.toStdString();
    // The description must carry more than three characters of text after the prefix.
    EXPECT_GT(outcome.description.size(), prefix.size() + 3) << outcome.description.toStdString();
    std::printf("without a Secret Service: %s\n", qPrintable(outcome.description));
}

// No Secret Service on the bus, or one that the bus cannot get started: the start learns it
// within seconds (not after the bus's 25 s), as "no store", and creates nothing.
TEST(Keychain, AMissingOrHangingSecretServiceFailsWithinSeconds) {
    if (!inHeadlessSession()) GTEST_SKIP() << "runs only inside scripts/headless-session";
    struct Case {
        const char* name;
        QString exec; // empty: no such service at all
        QString says;
    };
    // "none" writes no service file at all; "never starts" registers a service whose command
    // sleeps for 120 s, so activation hangs.
    const Case cases[] = {
        {"none", QString(), QStringLiteral("org.freedesktop.secrets:")},
        {"never starts", QStringLiteral("/bin/sleep 120"), QStringLiteral("did not start within")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PrivateBus bus;
        if (!c.exec.isEmpty()) bus.addService(QStringLiteral("org.freedesktop.secrets"), c.exec);
        ASSERT_TRUE(bus.start());
        QProcessEnvironment environment;
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address);
        const Outcome outcome = start(environment);
        EXPECT_TRUE(outcome.key.isEmpty());
        // Both a missing and a hanging service must end as noBackend, with a description naming
        // the cause.
        EXPECT_EQ(outcome.status, SecretStore::noBackend) << outcome.description.toStdString();
        EXPECT_TRUE(outcome.description.contains(c.says)) << outcome.description.toStdString();
        // The bus itself gives up on a service after 25 s.
        EXPECT_LT(outcome.elapsedMs, 20000);
        std::printf("%s: %s after %lld ms\n", c.name, qPrintable(outcome.description),
                    outcome.elapsedMs);
    }
}
