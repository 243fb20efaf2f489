/*
 * Reads the vault key from the secret store, and creates one only when the store answers "not
 * found" and the data folder holds no stored files. Every store call goes through patiently, which
 * repeats an unanswered call. One loadOrCreate passes the same `told` flag to all its calls, so
 * `waiting` runs at most once in all. A created key is written, read back and compared before it
 * is returned. Each failure raises Failure with the store's status, which advice() turns into the
 * user's text.
 */
#include "storage/KeychainKey.h"

#include "platform/SecretStore.h"
#include "storage/Vault.h"

#include <QDir>

#include <utility>

#include <openssl/rand.h>

namespace tessarin::KeychainKey {

namespace {

// An empty message from the store becomes "unknown error", so the text always names a cause.
std::string describe(int status, const QString& message) {
    const QString text = message.isEmpty() ? QStringLiteral("unknown error") : message;
    return QStringLiteral("Keychain error %1: %2").arg(status).arg(text).toStdString();
}

// One call to the store, repeated while the store is still asking the user.
template <typename Call>
SecretStore::Result patiently(const Call& call, const std::function<void()>& waiting, bool& told) {
    // No bound on the retries: a store that never answers keeps the caller here.
    for (;;) {
        SecretStore::Result result = call();
        if (!result.unanswered) return result;
        // std::exchange sets `told` and returns its old value, so `waiting` runs only on the first
        // unanswered result, even across several calls sharing the flag.
        if (!std::exchange(told, true) && waiting) waiting();
    }
}

QByteArray create(SecretStore& store, const QString& dataFolder,
                  const std::function<void()>& waiting, bool& told) {
    // Raised with status entryNotFound so that advice() shows the text about unlocking or
    // restoring the key.
    if (Vault::holdsStoredFiles(dataFolder))
        throw Failure(SecretStore::entryNotFound,
                      QStringLiteral("the vault key is missing from the keyring, but %1 holds "
                                     "files that only that key opens. Nothing was changed; "
                                     "unlock the keyring or restore the key, then start "
                                     "Tessarin again")
                          .arg(QDir::toNativeSeparators(dataFolder)));
    QByteArray key(keyLength, Qt::Uninitialized);
    // RAND_bytes returns 1 only on success; on any other value no key is stored.
    if (RAND_bytes(reinterpret_cast<unsigned char*>(key.data()), keyLength) != 1)
        throw Failure(SecretStore::otherError,
                      QStringLiteral("the system random generator gave no key"));
    const SecretStore::Result stored =
        patiently([&] { return store.write(service, account, key); }, waiting, told);
    if (stored.status != SecretStore::noError) throw Failure(stored.status, stored.message);
    // Nothing is sealed with a key the store cannot give back at the next start.
    const SecretStore::Result back =
        patiently([&] { return store.read(service, account); }, waiting, told);
    if (back.status != SecretStore::noError) throw Failure(back.status, back.message);
    // Catches a store that accepts the write yet gives back other bytes.
    if (back.data != key)
        throw Failure(SecretStore::otherError,
                      QStringLiteral("the keyring did not give back the vault key just stored"));
    return key;
}

} // namespace

Failure::Failure(int status, const QString& message)
    : std::runtime_error(describe(status, message)), status_(status) {}

QString Failure::advice() const {
    switch (status_) {
    case SecretStore::noBackend:
        return QStringLiteral(
            "没有找到可以保存加密密钥的密钥环服务（Secret Service），或者它没有及时启动。"
            "请安装并启动一个密钥环服务，例如 gnome-keyring、KWallet 或 KeePassXC（打开它的 "
            "Secret Service 集成），然后重新打开 Tessarin。");
    case SecretStore::entryNotFound:
        return QStringLiteral("密钥环里没有 Tessarin 的加密密钥，而数据文件夹里的记录只能用它打开。"
                              "Tessarin 没有改动任何文件。请解锁保存这把密钥的密钥环，或者恢复"
                              "密钥，然后重新打开 Tessarin。");
    // Reached for a stored key of the wrong length, which loadOrCreate raises with the store's
    // noError status.
    case SecretStore::noError:
        return QStringLiteral(
            "密钥环里保存的 Tessarin 加密密钥无法使用。Tessarin 没有改动任何文件。");
    default:
        return QStringLiteral("无法从密钥环取得 Tessarin 的加密密钥。请解锁密钥环（或者在密钥环、"
                              "钱包的提示中允许 Tessarin 访问），确认密钥环服务正在运行，然后重新"
                              "打开 Tessarin。");
    }
}

QByteArray loadOrCreate(SecretStore& store, const QString& dataFolder,
                        const std::function<void()>& waiting) {
    bool told = false;
    const SecretStore::Result found =
        patiently([&] { return store.read(service, account); }, waiting, told);
    if (found.status == SecretStore::entryNotFound) return create(store, dataFolder, waiting, told);
    // Any status other than noError and entryNotFound is raised as it is. Past this line the
    // status is noError, which the length failure below carries.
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
