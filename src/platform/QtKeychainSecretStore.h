#pragma once

#include "platform/SecretStore.h"

#include <QProcessEnvironment>
#include <QStringList>
#include <optional>

namespace tessarin {

// SecretStore over QtKeychain (libsecret, else KWallet). Entries hold binary data; status
// codes are QtKeychain's error numbers (1 = entry not found, 5 = no store, 7 = other).
//
// Before the first call it makes sure the store QtKeychain will talk to is on the session
// bus, starting it when the bus can (a few seconds at most): without one, QtKeychain would
// wait 25 s for a service that never comes. A store that is there but lets a call time out
// is still asking the user (KWallet's first-start wizard, a password prompt): that answer
// is marked unanswered, and asking again is left to the caller.
class QtKeychainSecretStore : public SecretStore {
public:
    struct Timing {
        // How long a store that is not running yet may take to start.
        int serviceStartMs = 5000;
        // A time-out reported sooner than this is no store waiting for the user.
        int unansweredAfterMs = 10000;
    };

    QtKeychainSecretStore();
    QtKeychainSecretStore(Timing timing, QProcessEnvironment environment);

    Result read(const QString& service, const QString& key) override;
    Result write(const QString& service, const QString& key, const QByteArray& data) override;

    // The bus names of the stores QtKeychain uses in this environment, in its order of
    // preference: KWallet first on KDE Plasma 5, the Secret Service everywhere.
    static QStringList storeNames(const QProcessEnvironment& environment);

private:
    // Nothing when a store is on the bus; else the failure to report.
    std::optional<Result> missingStore();

    Timing timing_;
    QProcessEnvironment environment_;
    bool storeFound_ = false;
};

} // namespace tessarin
