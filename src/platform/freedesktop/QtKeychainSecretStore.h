#pragma once

#include "seams/SecretStore.h"

namespace tessarin {

// SecretStore over QtKeychain (libsecret, else KWallet). Entries hold binary data; status
// codes are QtKeychain's error numbers (1 = entry not found, 7 = no Secret Service at all).
class QtKeychainSecretStore : public SecretStore {
public:
    Result read(const QString& service, const QString& key) override;
    Result write(const QString& service, const QString& key, const QByteArray& data) override;
};

} // namespace tessarin
