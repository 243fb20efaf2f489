#pragma once

#include <QByteArray>
#include <QString>

namespace tessarin {

// The per-user secret store of the desktop (the Secret Service: gnome-keyring, KWallet).
// Calls block until the store answers or gives up waiting. Used on the main thread only.
class SecretStore {
public:
    // Status codes of the answers; other values may come from the backend.
    static constexpr int noError = 0;
    static constexpr int entryNotFound = 1;
    // No store at all on this desktop, or none that came up in time.
    static constexpr int noBackend = 5;
    static constexpr int otherError = 7;

    struct Result {
        int status = noError;
        // The backend's text for a failure; may be empty.
        QString message;
        // What a successful read found.
        QByteArray data;
        // The store is there but gave no answer in time: it is still asking the user (a
        // wallet being set up, a password prompt nobody answered yet). Asking again is safe.
        bool unanswered = false;
    };

    virtual ~SecretStore() = default;

    virtual Result read(const QString& service, const QString& key) = 0;
    // Creates or replaces the entry.
    virtual Result write(const QString& service, const QString& key, const QByteArray& data) = 0;
};

} // namespace tessarin
