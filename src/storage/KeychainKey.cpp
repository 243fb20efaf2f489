#include "storage/KeychainKey.h"

#include "seams/SecretStore.h"
#include "storage/Vault.h"

#include <QDir>

#include <openssl/rand.h>

namespace tessarin::KeychainKey {

namespace {

std::string describe(int status, const QString& message) {
    const QString text = message.isEmpty() ? QStringLiteral("unknown error") : message;
    return QStringLiteral("Keychain error %1: %2").arg(status).arg(text).toStdString();
}

QByteArray create(SecretStore& store, const QString& dataFolder) {
    if (Vault::holdsStoredFiles(dataFolder))
        throw Failure(SecretStore::entryNotFound,
                      QStringLiteral("the vault key is missing from the keyring, but %1 holds "
                                     "files that only that key opens. Nothing was changed; "
                                     "unlock the keyring or restore the key, then start "
                                     "Tessarin again")
                          .arg(QDir::toNativeSeparators(dataFolder)));
    QByteArray key(keyLength, Qt::Uninitialized);
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), keyLength) != 1)
        throw Failure(SecretStore::otherError,
                      QStringLiteral("the system random generator gave no key"));
    const SecretStore::Result stored = store.write(service, account, key);
    if (stored.status != SecretStore::noError) throw Failure(stored.status, stored.message);
    // Nothing is sealed with a key the store cannot give back at the next start.
    const SecretStore::Result back = store.read(service, account);
    if (back.status != SecretStore::noError) throw Failure(back.status, back.message);
    if (back.data != key)
        throw Failure(SecretStore::otherError,
                      QStringLiteral("the keyring did not give back the vault key just stored"));
    return key;
}

} // namespace

Failure::Failure(int status, const QString& message)
    : std::runtime_error(describe(status, message)), status_(status) {}

QByteArray loadOrCreate(SecretStore& store, const QString& dataFolder) {
    const SecretStore::Result found = store.read(service, account);
    if (found.status == SecretStore::entryNotFound) return create(store, dataFolder);
    if (found.status != SecretStore::noError) throw Failure(found.status, found.message);
    // A short key would make the cipher read past its end; a long one is not ours.
    if (found.data.size() != keyLength)
        throw Failure(found.status,
                      found.data.isEmpty()
                          ? QStringLiteral("the stored vault key holds no data")
                          : QStringLiteral("the stored vault key is %1 bytes long instead of %2")
                                .arg(found.data.size())
                                .arg(keyLength));
    return found.data;
}

} // namespace tessarin::KeychainKey
