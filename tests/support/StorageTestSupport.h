#pragma once

#include "storage/Vault.h"
#include "support/ManualClock.h"
#include "support/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cstring>
#include <linux/capability.h>
#include <memory>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace tessarin::test {

// A fixed 32-byte key for vaults in tests.
inline QByteArray testKey(char fill = 'k') {
    return QByteArray(Vault::keyLength, fill);
}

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

// Texts that C strings, short length fields or ASCII-only paths would spoil: U+0000 inside and
// at either end, alone, beside non-ASCII text, and longer than 65,535 characters.
inline QStringList awkwardStrings() {
    const QString nul(QChar(u'\0'));
    QString longMixed;
    while (longMixed.size() < 70000)
        longMixed += QStringLiteral("a") + nul + QStringLiteral("中🎉");
    return {QStringLiteral("before") + nul + QStringLiteral("after"),
            nul + QStringLiteral("leading"),
            QStringLiteral("trailing") + nul,
            nul,
            nul + nul,
            QStringLiteral("表情 🎉") + nul + QStringLiteral("😀 é"),
            QString(),
            QString(70000, u'x'),
            longMixed.left(70000)};
}

// Makes file permissions apply to this thread even as root, by dropping the capabilities
// that override them from the effective set until the scope ends.
class FilePermissionsApply {
public:
    FilePermissionsApply() {
        if (::geteuid() != 0) return;
        if (::syscall(SYS_capget, &header_, saved_) != 0) return;
        __user_cap_data_struct lowered[2];
        std::memcpy(lowered, saved_, sizeof lowered);
        lowered[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        dropped_ = ::syscall(SYS_capset, &header_, lowered) == 0;
    }
    ~FilePermissionsApply() {
        if (dropped_) ::syscall(SYS_capset, &header_, saved_);
    }
    FilePermissionsApply(const FilePermissionsApply&) = delete;
    FilePermissionsApply& operator=(const FilePermissionsApply&) = delete;

private:
    __user_cap_header_struct header_{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct saved_[2]{};
    bool dropped_ = false;
};

} // namespace tessarin::test
