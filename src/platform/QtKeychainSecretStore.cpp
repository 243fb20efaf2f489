/*
 * Reads and writes secrets through QtKeychain, making each call synchronous for its caller while
 * other events are still delivered. Before any job, missingStore checks that a keyring service for
 * this desktop is on the session bus, asking the bus to start it if not. After the first success
 * the check is skipped for the object's life. read and write each run one QtKeychain job to
 * completion. They turn its error code, message and duration into a SecretStore::Result whose
 * unanswered flag marks a keyring that timed out rather than one that refused.
 */
#include "platform/QtKeychainSecretStore.h"

#include "support/Log.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QElapsedTimer>
#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace tessarin {

namespace {

const QString kwallet = QStringLiteral("org.kde.kwalletd5");
const QString secretService = QStringLiteral("org.freedesktop.secrets");

// QtKeychain answers asynchronously over D-Bus. A local event loop waits for the answer
// while timers and other events keep being delivered.
void runToCompletion(QKeychain::Job& job) {
    // The job lives on the caller's stack, so QtKeychain must not delete it after it finishes.
    job.setAutoDelete(false);
    // The flag covers a job that finishes inside start(): quit() before exec() does not stop a
    // later exec(), which would then wait forever.
    bool finished = false;
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    job.start();
    // User input is held back while waiting; timers and other events still run.
    if (!finished) loop.exec(QEventLoop::ExcludeUserInputEvents);
}

// A D-Bus reply that never came: QtDBus says NoReply, GLib (libsecret) "Timeout was reached".
bool timedOut(const QString& message) {
    // Matches the text rather than codes, because the message is whatever the backend reported.
    // Any one of the three phrases counts.
    return message.contains(QLatin1String("NoReply")) ||
           message.contains(QLatin1String("timeout"), Qt::CaseInsensitive) ||
           message.contains(QLatin1String("timed out"), Qt::CaseInsensitive);
}

} // namespace

QtKeychainSecretStore::QtKeychainSecretStore()
    : QtKeychainSecretStore(Timing{}, QProcessEnvironment::systemEnvironment()) {}

QtKeychainSecretStore::QtKeychainSecretStore(Timing timing, QProcessEnvironment environment)
    : timing_(timing), environment_(std::move(environment)) {}

QStringList QtKeychainSecretStore::storeNames(const QProcessEnvironment& environment) {
    // QtKeychain's own test: the whole variable, as Plasma sets it.
    const bool plasma5 =
        environment.value(QStringLiteral("XDG_CURRENT_DESKTOP")) == QLatin1String("KDE") &&
        environment.value(QStringLiteral("KDE_SESSION_VERSION")) == QLatin1String("5");
    // Only the exact values "KDE" and "5" select KWallet first; "ubuntu:KDE" would not. Every
    // other desktop tries the secret service alone.
    return plasma5 ? QStringList{kwallet, secretService} : QStringList{secretService};
}

std::optional<SecretStore::Result> QtKeychainSecretStore::missingStore() {
    // Only success is remembered. A failed check runs again on the next call, so a keyring started
    // later is still found.
    if (storeFound_) return std::nullopt;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return Result{
            noBackend, QStringLiteral("no D-Bus session bus: ") + bus.lastError().message(), {}};
    QStringList details;
    for (const QString& name : storeNames(environment_)) {
        // value() waits for the bus's answer before deciding whether a start is needed.
        if (bus.interface()->isServiceRegistered(name).value()) {
            storeFound_ = true;
            return std::nullopt;
        }
        QDBusMessage start = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("/org/freedesktop/DBus"),
            QStringLiteral("org.freedesktop.DBus"), QStringLiteral("StartServiceByName"));
        // StartServiceByName takes the name and flags, which must be 0. The blocking call is
        // bounded by serviceStartMs.
        start << name << 0u;
        const QDBusMessage reply = bus.call(start, QDBus::Block, timing_.serviceStartMs);
        if (reply.type() == QDBusMessage::ReplyMessage) {
            storeFound_ = true;
            return std::nullopt;
        }
        // Tells a slow start from a refusal in the message. Example: serviceStartMs 5000 gives "…
        // did not start within 5 s".
        const bool late =
            reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.NoReply") ||
            reply.errorName() == QLatin1String("org.freedesktop.DBus.Error.Timeout");
        details.append(late ? QStringLiteral("%1 did not start within %2 s")
                                  .arg(name)
                                  .arg(timing_.serviceStartMs / 1000.0)
                            : QStringLiteral("%1: %2").arg(name, reply.errorMessage()));
    }
    // Reached only when every candidate is neither running nor startable; the details name each
    // one in order.
    return Result{noBackend, details.join(QStringLiteral("; ")), {}};
}

namespace {

SecretStore::Result resultOf(const QKeychain::Job& job, qint64 elapsedMs, int unansweredAfterMs) {
    SecretStore::Result result;
    // QKeychain's error code is compared directly with SecretStore's constants, so the two must
    // use the same numbering.
    result.status = int(job.error());
    if (result.status == SecretStore::noError) return result;
    result.message = job.errorString();
    // All three conditions are needed. Example: with unansweredAfterMs 20000, a "NoReply" after 25
    // s is unanswered, but the same message after 100 ms is an ordinary failure.
    result.unanswered = result.status != SecretStore::entryNotFound &&
                        elapsedMs >= unansweredAfterMs && timedOut(result.message);
    if (result.unanswered)
        logLine(QStringLiteral("the keyring did not answer in time, asking again: ") +
                result.message);
    return result;
}

} // namespace

SecretStore::Result QtKeychainSecretStore::read(const QString& service, const QString& key) {
    if (auto missing = missingStore()) return *missing;
    QKeychain::ReadPasswordJob job(service);
    job.setKey(key);
    QElapsedTimer elapsed;
    elapsed.start();
    runToCompletion(job);
    Result result = resultOf(job, elapsed.elapsed(), timing_.unansweredAfterMs);
    // Data is taken only on success; failed reads return no bytes.
    if (result.status == noError) result.data = job.binaryData();
    return result;
}

SecretStore::Result QtKeychainSecretStore::write(const QString& service, const QString& key,
                                                 const QByteArray& data) {
    if (auto missing = missingStore()) return *missing;
    QKeychain::WritePasswordJob job(service);
    job.setKey(key);
    // Stored as raw bytes, the same form read returns through binaryData.
    job.setBinaryData(data);
    QElapsedTimer elapsed;
    elapsed.start();
    runToCompletion(job);
    return resultOf(job, elapsed.elapsed(), timing_.unansweredAfterMs);
}

} // namespace tessarin
