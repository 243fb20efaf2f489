#include "transfer/ReceivedFile.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

namespace tessarin {

namespace {

// Attempts at a free name before giving up: each one lost means another file took the name
// between the choice and the move.
constexpr int commitAttempts = 16;

} // namespace

ReceivedFile::ReceivedFile(const QString& folder) {
    temporary_ = QFile::encodeName(folder) + '/' + temporaryPrefix + "XXXXXX";
    const int fd = ::mkostemp(temporary_.data(), O_CLOEXEC);
    if (fd < 0) {
        temporary_.clear();
        return;
    }
    fd_ = fd;
    // Locked before anything is written, and still ours once locked: a clean-up that ran in
    // between would have removed the name.
    struct stat opened {
    }, named{};
    if (::fchmod(fd_, 0600) != 0 || ::flock(fd_, LOCK_EX | LOCK_NB) != 0 ||
        ::fstat(fd_, &opened) != 0 || ::lstat(temporary_.constData(), &named) != 0 ||
        opened.st_ino != named.st_ino || opened.st_dev != named.st_dev)
        discard();
}

ReceivedFile::~ReceivedFile() {
    discard();
}

void ReceivedFile::discard() {
    if (fd_ < 0) return;
    // Unlinked while still locked, so no clean-up sees it half gone.
    ::unlink(temporary_.constData());
    ::close(fd_);
    fd_ = -1;
}

bool ReceivedFile::write(QByteArrayView bytes) {
    if (fd_ < 0) return false;
    const char* data = bytes.data();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, data, size_t(left));
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

QString ReceivedFile::commit(const std::function<QString()>& chooseName) {
    if (fd_ < 0) return QString();
    for (int attempt = 0; attempt < commitAttempts; ++attempt) {
        const QString destination = chooseName();
        if (destination.isEmpty()) break;
        const QByteArray target = QFile::encodeName(destination);
        int moved = ::renameat2(AT_FDCWD, temporary_.constData(), AT_FDCWD, target.constData(),
                                RENAME_NOREPLACE);
        if (moved != 0 && (errno == EINVAL || errno == ENOSYS)) {
            // A file system without no-replace renames: link, which never replaces either.
            moved = ::link(temporary_.constData(), target.constData());
            if (moved == 0) ::unlink(temporary_.constData());
        }
        if (moved == 0) {
            ::close(fd_);
            fd_ = -1;
            return destination;
        }
        if (errno != EEXIST) break;
    }
    discard();
    return QString();
}

void ReceivedFile::removeAbandoned(const QString& folder) {
    const QStringList names =
        QDir(folder).entryList({QLatin1String(temporaryPrefix) + u'*'},
                               QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString& name : names) {
        const QByteArray path = QFile::encodeName(folder + u'/' + name);
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) continue;
        // Still locked: an upload of this process, or of another one, is writing it.
        if (::flock(fd, LOCK_EX | LOCK_NB) == 0) ::unlink(path.constData());
        ::close(fd);
    }
}

std::optional<qint64> ReceivedFile::freeSpace(const QString& folder) {
    struct statvfs volume {};
    if (::statvfs(QFile::encodeName(folder).constData(), &volume) != 0) return std::nullopt;
    return qint64(volume.f_bavail) * qint64(volume.f_frsize);
}

} // namespace tessarin
