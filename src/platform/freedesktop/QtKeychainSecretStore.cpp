#include "platform/freedesktop/QtKeychainSecretStore.h"

#include <QEventLoop>
#include <qt6keychain/keychain.h>

namespace tessarin {

namespace {

// QtKeychain answers asynchronously over D-Bus. A local event loop waits for the answer
// while timers and other events keep being delivered.
void runToCompletion(QKeychain::Job& job) {
    job.setAutoDelete(false);
    bool finished = false;
    QEventLoop loop;
    QObject::connect(&job, &QKeychain::Job::finished, &loop, [&] {
        finished = true;
        loop.quit();
    });
    job.start();
    if (!finished) loop.exec(QEventLoop::ExcludeUserInputEvents);
}

SecretStore::Result resultOf(const QKeychain::Job& job) {
    SecretStore::Result result;
    result.status = int(job.error());
    if (result.status != SecretStore::noError) result.message = job.errorString();
    return result;
}

} // namespace

SecretStore::Result QtKeychainSecretStore::read(const QString& service, const QString& key) {
    QKeychain::ReadPasswordJob job(service);
    job.setKey(key);
    runToCompletion(job);
    Result result = resultOf(job);
    if (result.status == noError) result.data = job.binaryData();
    return result;
}

SecretStore::Result QtKeychainSecretStore::write(const QString& service, const QString& key,
                                                 const QByteArray& data) {
    QKeychain::WritePasswordJob job(service);
    job.setKey(key);
    job.setBinaryData(data);
    runToCompletion(job);
    return resultOf(job);
}

} // namespace tessarin
