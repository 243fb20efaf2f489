#pragma once

#include <QByteArray>
#include <QString>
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

private:
    int status_;
};

// The stored key, or a fresh one stored first when there is none. Raises Failure for any
// other answer of the store, and for a stored value that is not exactly 32 bytes long
// (status 0: the store answered, but with no usable key).
QByteArray loadOrCreate(SecretStore& store);

} // namespace KeychainKey

} // namespace tessarin
