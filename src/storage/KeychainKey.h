#pragma once

#include <QByteArray>
#include <QString>
#include <functional>
#include <stdexcept>

namespace tessarin {

class SecretStore;

// The vault key: 32 random bytes kept in the user's secret store under the service
// "Tessarin.vault-key" and the key "aes-gcm-256", created on first start.
namespace KeychainKey {

inline constexpr int keyLength = 32;
inline const QString service = QStringLiteral("Tessarin.vault-key");
inline const QString account = QStringLiteral("aes-gcm-256");

// "Keychain error N: <the store's text, or "unknown error">".
class Failure : public std::runtime_error {
public:
    Failure(int status, const QString& message);
    int status() const { return status_; }
    QString description() const { return QString::fromStdString(what()); }
    // What happened and what the user can do, in Chinese, for the alert above the
    // description.
    QString advice() const;

private:
    int status_;
};

// The stored key, or a fresh one when there is none and `dataFolder` holds no encrypted file
// (a store that wrongly answers "not found", such as a half-started keyring, must not orphan
// the existing files). A fresh key is stored and read back before it is returned. Raises
// Failure for any other answer of the store, for a missing key while encrypted files exist
// (status entryNotFound), and for a stored value that is not exactly 32 bytes long (status 0:
// the store answered, but with no usable key).
// A store that is still asking the user (no answer in time) is asked again, as long as it
// takes; `waiting` runs once, the first time, so the user learns what Tessarin waits for.
QByteArray loadOrCreate(SecretStore& store, const QString& dataFolder,
                        const std::function<void()>& waiting = {});

} // namespace KeychainKey

} // namespace tessarin
