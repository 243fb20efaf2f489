#pragma once

#include "platform/SecretStore.h"

#include <QHash>
#include <algorithm>
#include <optional>

namespace tessarin::test {

// An in-memory secret store. Entries are keyed by service and key; a status set in
// readFailure or writeFailure makes the next calls answer with it. With answersAt set it is
// a store still asking its user until then (on its own clock, in seconds): each call before
// that ends after replyTimeout with the D-Bus time-out, marked unanswered.
class FakeSecretStore : public SecretStore {
public:
    QHash<QString, QByteArray> entries; // "service/key" -> data
    std::optional<Result> readFailure;
    std::optional<Result> writeFailure;
    int reads = 0;
    int writes = 0;
    std::optional<double> answersAt;
    double replyTimeout = 25;
    double clock = 0;
    int unanswered = 0;

    static QString entryName(const QString& service, const QString& key) {
        return service + u'/' + key;
    }

    // The time-out a call gets while the user has not answered yet.
    std::optional<Result> stillAsking() {
        if (!answersAt) return std::nullopt;
        if (clock + replyTimeout < *answersAt) {
            clock += replyTimeout;
            ++unanswered;
            return Result{otherError,
                          QStringLiteral("Could not open wallet: NoReply; Did not receive a reply"),
                          {},
                          true};
        }
        clock = std::max(clock, *answersAt);
        return std::nullopt;
    }

    Result read(const QString& service, const QString& key) override {
        ++reads;
        if (auto asking = stillAsking()) return *asking;
        if (readFailure) return *readFailure;
        const auto found = entries.constFind(entryName(service, key));
        if (found == entries.constEnd())
            return {entryNotFound, QStringLiteral("Entry not found"), {}};
        return {noError, {}, *found};
    }

    Result write(const QString& service, const QString& key, const QByteArray& data) override {
        ++writes;
        if (auto asking = stillAsking()) return *asking;
        if (writeFailure) return *writeFailure;
        entries.insert(entryName(service, key), data);
        return {};
    }
};

} // namespace tessarin::test
