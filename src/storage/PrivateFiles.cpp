/*
 * Makes private folders and files with POSIX calls, turning each errno into a Vault::Error through
 * fail. Paths are encoded with QFile::encodeName for the system calls. Descriptor closes
 * descriptors on every exit, including a throw from fail. writeAtomically writes a fixed temporary
 * name, flushes it, renames it and flushes the folder. renameWithoutReplacing tries renameat2 and
 * falls back to a hard link.
 */
#include "storage/PrivateFiles.h"

#include "storage/Vault.h"

#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessarin::PrivateFiles {

namespace {

QString reason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

[[noreturn]] void fail(const QString& what, const QString& path, int error) {
    throw Vault::Error(QStringLiteral("%1 %2: %3").arg(what, path, reason(error)));
}

// Closes the descriptor on every path out.
class Descriptor {
public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0) ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    // Hands the descriptor over so that the caller closes it once and can check the result of
    // close.
    int release() { return std::exchange(fd_, -1); }

private:
    int fd_;
};

// Trailing slashes are chopped so that isWithin compares plain paths: "/a/b/" becomes "/a/b", and
// a lone "/" stays.
QByteArray nativePath(const QString& path) {
    QByteArray native = QFile::encodeName(QFileInfo(path).absoluteFilePath());
    while (native.size() > 1 && native.endsWith('/'))
        native.chop(1);
    return native;
}

// Requires a slash right after `root`, so "/a/bc" is not within "/a/b". The at() index is in range
// because a path that starts with `root` but differs from it is longer. An empty root holds
// nothing.
bool isWithin(const QByteArray& path, const QByteArray& root) {
    return !root.isEmpty() &&
           (path == root || (path.startsWith(root) && path.at(root.size()) == '/'));
}

// Recurses toward the root first, so each parent exists before its child is made. An existing
// directory ends the recursion, and an existing non-directory raises ENOTDIR.
void makeFolder(const QByteArray& path, const QByteArray& privateRoot) {
    struct stat info {};
    if (::stat(path.constData(), &info) == 0) {
        if (!S_ISDIR(info.st_mode))
            fail(QStringLiteral("Could not create the folder"), QFile::decodeName(path), ENOTDIR);
        return;
    }
    const int slash = path.lastIndexOf('/');
    if (slash > 0) makeFolder(path.left(slash), privateRoot);
    const mode_t mode = isWithin(path, privateRoot) ? 0700 : 0777; // less the umask
    // EEXIST is accepted, as the folder may appear between stat and mkdir.
    if (::mkdir(path.constData(), mode) != 0 && errno != EEXIST)
        fail(QStringLiteral("Could not create the folder"), QFile::decodeName(path), errno);
}

} // namespace

void createDirectory(const QString& path, const QString& privateRoot) {
    const QByteArray native = nativePath(path);
    makeFolder(native, nativePath(privateRoot));
    // Sets 0700 on the target itself, whatever mode it had before or the umask left it.
    if (::chmod(native.constData(), 0700) != 0)
        fail(QStringLiteral("Could not make the folder private"), path, errno);
}

int renameWithoutReplacing(const QString& source, const QString& destination) {
    const QByteArray from = QFile::encodeName(source);
    const QByteArray to = QFile::encodeName(destination);
    if (::renameat2(AT_FDCWD, from.constData(), AT_FDCWD, to.constData(), RENAME_NOREPLACE) == 0)
        return 0;
    // EINVAL or ENOSYS means the flag or the call is unsupported. Every other errno, EEXIST
    // included, goes back to the caller.
    if (errno != EINVAL && errno != ENOSYS) return errno;
    // File systems without the flag: a hard link fails on an existing name just the same.
    if (::link(from.constData(), to.constData()) != 0) return errno;
    ::unlink(from.constData());
    return 0;
}

void writeAtomically(const QString& path, const QByteArray& bytes) {
    const QFileInfo info(path);
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    const QByteArray target = QFile::encodeName(info.absoluteFilePath());
    // One fixed temporary name per target: a crash leaves at most one behind, and the next
    // save reuses it.
    const QByteArray temporary = folder + "/." + QFile::encodeName(info.fileName()) + ".tmp";

    {
        // O_NOFOLLOW refuses a symbolic link at the temporary name; O_TRUNC empties a leftover
        // from an earlier crash.
        Descriptor file(::open(temporary.constData(),
                               O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600));
        if (file.get() < 0) fail(QStringLiteral("Could not write"), path, errno);
        // Removes the temporary file before throwing. fail never returns, so the loop below never
        // goes on after a write error.
        auto abandon = [&](int error) {
            ::unlink(temporary.constData());
            fail(QStringLiteral("Could not write"), path, error);
        };
        // An old temporary file may carry other permissions.
        if (::fchmod(file.get(), 0600) != 0) abandon(errno);
        const char* data = bytes.constData();
        qsizetype left = bytes.size();
        while (left > 0) {
            // A write may take fewer bytes than asked, so the loop advances by what was written
            // and retries after EINTR.
            const ssize_t written = ::write(file.get(), data, size_t(left));
            if (written < 0) {
                if (errno == EINTR) continue;
                abandon(errno);
            }
            data += written;
            left -= written;
        }
        // The data must be on disk before the rename makes it the file.
        if (::fsync(file.get()) != 0) abandon(errno);
        // Releasing first keeps Descriptor from closing the same descriptor a second time; a close
        // error can report a failed write.
        if (::close(file.release()) != 0) abandon(errno);
    }
    // The rename replaces the target in one step, so readers see either the old contents or the
    // new ones.
    if (::rename(temporary.constData(), target.constData()) != 0) {
        const int error = errno;
        ::unlink(temporary.constData());
        fail(QStringLiteral("Could not write"), path, error);
    }
    // Makes the rename itself durable.
    Descriptor directory(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    // When this fails the new file is already in place; only whether the rename is durable is in
    // doubt.
    if (directory.get() < 0 || ::fsync(directory.get()) != 0)
        fail(QStringLiteral("Could not flush the folder of"), path, errno);
}

} // namespace tessarin::PrivateFiles
