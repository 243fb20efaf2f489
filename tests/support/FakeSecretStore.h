#pragma once

#include "seams/SecretStore.h"

#include <QHash>
#include <optional>

namespace tessarin::test {

// An in-memory secret store. Entries are keyed by service and key; a status set in
// readFailure or writeFailure makes the next calls answer with it.
class FakeSecretStore : public SecretStore {
public:
    QHash<QString, QByteArray> entries; // "service/key" -> data
    std::optional<Result> readFailure;
    std::optional<Result> writeFailure;
    int reads = 0;
    int writes = 0;

    static QString entryName(const QString& service, const QString& key) {
        return service + u'/' + key;
    }

    Result read(const QString& service, const QString& key) override {
        ++reads;
        if (readFailure) return *readFailure;
        const auto found = entries.constFind(entryName(service, key));
        if (found == entries.constEnd())
            return {entryNotFound, QStringLiteral("Entry not found"), {}};
        return {noError, {}, *found};
    }

    Result write(const QString& service, const QString& key, const QByteArray& data) override {
        ++writes;
        if (writeFailure) return *writeFailure;
        entries.insert(entryName(service, key), data);
        return {};
    }
};

} // namespace tessarin::test
