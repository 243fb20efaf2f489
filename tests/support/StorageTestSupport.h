#pragma once

#include "storage/Vault.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <memory>
#include <sys/stat.h>

namespace tessarin::test {

// A fixed 32-byte key for vaults in tests.
inline QByteArray testKey(char fill = 'k') {
    return QByteArray(Vault::keyLength, fill);
}

// A clock the test moves by hand.
struct ManualClock {
    QDateTime now = QDateTime(QDate(2026, 3, 1), QTime(12, 0), Qt::UTC);
    std::function<QDateTime()> function() {
        return [this] { return now; };
    }
    void advance(qint64 seconds) { now = now.addSecs(seconds); }
};

// A fresh data folder below a temporary directory, removed afterwards.
struct TemporaryDataFolder {
    QTemporaryDir root;
    QString path() const { return root.path() + QStringLiteral("/Tessarin"); }
    QString file(const QString& name) const { return path() + u'/' + name; }
};

inline QByteArray readAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline void writeAll(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    if (file.open(QIODevice::WriteOnly)) file.write(bytes);
}

// The permission bits of a file or folder.
inline int modeOf(const QString& path) {
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0) return -1;
    return int(info.st_mode & 07777);
}

} // namespace tessarin::test
