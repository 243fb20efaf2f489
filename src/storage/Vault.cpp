#include "storage/Vault.h"

#include "storage/PrivateFiles.h"
#include "support/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>
#include <sys/stat.h>
#include <unistd.h>

namespace tessarin {

namespace {

using CipherContext = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

CipherContext newContext() {
    CipherContext context(EVP_CIPHER_CTX_new(), EVP_CIPHER_CTX_free);
    if (!context) throw std::bad_alloc();
    return context;
}

unsigned char* bytes(QByteArray& array) {
    return reinterpret_cast<unsigned char*>(array.data());
}

const unsigned char* bytes(const QByteArray& array) {
    return reinterpret_cast<const unsigned char*>(array.constData());
}

// Overwrites plaintext before its memory goes back to the allocator. (explicit_bzero is a
// memset the compiler may not drop; OPENSSL_cleanse is several times slower on 10 MiB.)
void wipe(void* bytes, size_t length) {
    if (bytes && length) explicit_bzero(bytes, length);
}

constexpr int maxSetAsideAttempts = 1000;

[[noreturn]] void unreadable(const QString& name, const QString& reason) {
    throw Vault::Unreadable(QStringLiteral("Could not read %1: %2").arg(name, reason));
}

QString systemReason(int error) {
    return QString::fromLocal8Bit(std::strerror(error));
}

// A file larger than its kind allows: refused unread, and set aside like a damaged one.
class TooLarge : public Vault::Error {
public:
    using Error::Error;
};

QString tooLargeReason(qint64 size, qint64 maxBytes) {
    return QStringLiteral("The file is %1 bytes long, more than the %2 bytes a stored file of "
                          "its kind may hold")
        .arg(size)
        .arg(maxBytes);
}

// The whole file; closes `fd` and raises Unreadable naming `name` when reading fails
// part-way or the file is no regular file (a FIFO would block, a device never end), and
// TooLarge, before reading, when it is larger than `maxBytes` (also one that grows while read).
QByteArray readDescriptor(int fd, const QString& name, qint64 maxBytes) {
    const std::unique_ptr<int, void (*)(int*)> closer(
        &fd, [](int* descriptor) { ::close(*descriptor); });
    QByteArray bytes;
    struct stat info {};
    if (::fstat(fd, &info) != 0) unreadable(name, systemReason(errno));
    if (!S_ISREG(info.st_mode)) unreadable(name, QStringLiteral("not a regular file"));
    if (info.st_size > maxBytes) throw TooLarge(tooLargeReason(info.st_size, maxBytes));
    if (info.st_size > 0) bytes.reserve(qsizetype(info.st_size));
    char buffer[65536];
    for (;;) {
        const ssize_t got = ::read(fd, buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) unreadable(name, systemReason(errno));
        if (got == 0) return bytes;
        if (bytes.size() + got > maxBytes)
            throw TooLarge(tooLargeReason(bytes.size() + got, maxBytes));
        bytes.append(buffer, got);
    }
}

struct Wiped {
    QByteArray& array;
    ~Wiped() {
        // A shared buffer is not ours to wipe (and data() would copy it first).
        if (!array.isEmpty() && array.isDetached()) wipe(array.data(), size_t(array.size()));
    }
};

} // namespace

Vault::Vault(const QString& directory, const QByteArray& key, Clock now, QObject* parent)
    : QObject(parent), directory_(QDir::cleanPath(directory)), key_(key), now_(std::move(now)) {
    if (key_.size() != keyLength)
        throw Error(QStringLiteral("The vault key is %1 bytes long instead of %2")
                        .arg(key_.size())
                        .arg(keyLength));
    key_.detach();
    if (!now_) now_ = [] { return QDateTime::currentDateTimeUtc(); };
    PrivateFiles::createDirectory(directory_, directory_);
}

Vault::~Vault() {
    OPENSSL_cleanse(key_.data(), size_t(key_.size()));
}

QString Vault::defaultDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Tessarin");
}

bool Vault::holdsStoredFiles(const QString& directory) {
    const QByteArray root = QFile::encodeName(QDir::cleanPath(directory));
    // Anything but "not there" counts as there: an unreadable folder may well hold files.
    auto present = [](int result) { return result == 0 || (errno != ENOENT && errno != ENOTDIR); };
    struct stat info {};
    for (const char* name : {"/history/index.enc", "/snippets.enc"})
        if (present(::lstat((root + name).constData(), &info))) return true;
    const QByteArray items = root + "/history/items";
    DIR* folder = ::opendir(items.constData());
    if (!folder) return present(-1);
    bool found = false;
    while (const dirent* entry = ::readdir(folder)) {
        if (QByteArray(entry->d_name).endsWith(".enc")) {
            found = true;
            break;
        }
    }
    ::closedir(folder);
    return found;
}

QByteArray Vault::seal(const QByteArray& plaintext) const {
    return seal(plaintext.constData(), plaintext.size());
}

QByteArray Vault::seal(const char* plaintext, qsizetype plaintextLength) const {
    if (plaintextLength > std::numeric_limits<int>::max() - nonceLength - tagLength)
        throw Error(QStringLiteral("The data is too large to encrypt"));
    const int length = int(plaintextLength);
    QByteArray box(nonceLength + length + tagLength, Qt::Uninitialized);
    unsigned char* nonce = bytes(box);
    unsigned char* ciphertext = nonce + nonceLength;
    unsigned char* tag = ciphertext + length;
    if (RAND_bytes(nonce, nonceLength) != 1)
        throw Error(QStringLiteral("The system random generator gave no nonce"));

    CipherContext context = newContext();
    int written = 0;
    int finalWritten = 0;
    if (EVP_EncryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) != 1 ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, nonceLength, nullptr) != 1 ||
        EVP_EncryptInit_ex(context.get(), nullptr, nullptr, bytes(key_), nonce) != 1 ||
        EVP_EncryptUpdate(context.get(), ciphertext, &written,
                          reinterpret_cast<const unsigned char*>(plaintext), length) != 1 ||
        EVP_EncryptFinal_ex(context.get(), ciphertext + written, &finalWritten) != 1 ||
        written + finalWritten != length ||
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_GET_TAG, tagLength, tag) != 1)
        throw Error(QStringLiteral("The data could not be encrypted"));
    return box;
}

QByteArray Vault::open(const QByteArray& box) const {
    if (box.size() < nonceLength + tagLength)
        throw Error(QStringLiteral("The file is %1 bytes long, too short for an encrypted box")
                        .arg(box.size()));
    if (box.size() > std::numeric_limits<int>::max())
        throw Error(QStringLiteral("The file is too large to decrypt"));
    const int length = int(box.size()) - nonceLength - tagLength;
    const unsigned char* nonce = bytes(box);
    const unsigned char* ciphertext = nonce + nonceLength;
    QByteArray tag = box.mid(nonceLength + length, tagLength);

    QByteArray plaintext(length, Qt::Uninitialized);
    CipherContext context = newContext();
    int written = 0;
    int finalWritten = 0;
    const bool ok =
        EVP_DecryptInit_ex(context.get(), EVP_aes_256_gcm(), nullptr, nullptr, nullptr) == 1 &&
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_IVLEN, nonceLength, nullptr) == 1 &&
        EVP_DecryptInit_ex(context.get(), nullptr, nullptr, bytes(key_), nonce) == 1 &&
        EVP_DecryptUpdate(context.get(), bytes(plaintext), &written, ciphertext, length) == 1 &&
        // The expected tag goes in before the final step, which is what checks it.
        EVP_CIPHER_CTX_ctrl(context.get(), EVP_CTRL_GCM_SET_TAG, tagLength, bytes(tag)) == 1 &&
        EVP_DecryptFinal_ex(context.get(), bytes(plaintext) + written, &finalWritten) == 1;
    if (!ok) {
        wipe(plaintext.data(), size_t(plaintext.size()));
        throw Error(QStringLiteral(
            "The file failed authentication (another key, or altered or truncated bytes)"));
    }
    return plaintext;
}

int Vault::openForReading(const QString& name) const {
    const QByteArray target = QFile::encodeName(path(name));
    // Not blocking: a FIFO planted under the name must not hold the launch until a writer
    // comes.
    const int fd = ::open(target.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        // Only a file that is not there is "no data yet"; one that is there but cannot be
        // read (permissions, I/O error) is neither empty nor damaged.
        const int error = errno;
        if (error != ENOENT && error != ENOTDIR) unreadable(name, systemReason(error));
    }
    return fd;
}

void Vault::openFile(const QString& name, qint64 maxBytes,
                     const std::function<void(const PropertyList::Value&)>& decode) {
    const int fd = openForReading(name);
    if (fd < 0) return;
    try {
        const QByteArray box = readDescriptor(fd, name, maxBytes);
        QByteArray plaintext = open(box);
        Wiped wipe{plaintext};
        decode(PropertyList::fromBinary(plaintext));
    } catch (const Unreadable&) {
        throw; // not damaged: stays where it is
    } catch (const std::exception& error) {
        setAside(name, error);
        throw;
    }
}

Vault::Seal Vault::sealOf(const QString& name, qint64 maxBytes) const {
    try {
        const int fd = openForReading(name);
        if (fd < 0) return Seal::absent;
        const QByteArray box = readDescriptor(fd, name, maxBytes);
        QByteArray plaintext;
        try {
            plaintext = open(box);
        } catch (const Error&) {
            return Seal::failsAuthentication;
        }
        Wiped wipe{plaintext};
        return Seal::opens;
    } catch (const std::exception&) {
        return Seal::other;
    }
}

void Vault::setAside(const QString& name, const std::exception& error) {
    const QString source = path(name);
    const qint64 seconds = now_().toSecsSinceEpoch();
    const QString base = source + QStringLiteral(".unreadable-%1").arg(seconds);
    // Never over another file set aside in the same second: -2, -3, … are tried in turn.
    QString destination = base;
    for (int attempt = 2; attempt <= maxSetAsideAttempts; ++attempt) {
        if (PrivateFiles::renameWithoutReplacing(source, destination) != EEXIST) break;
        destination = base + QStringLiteral("-%1").arg(attempt);
    }
    // The move may fail; the line is logged and the error raised all the same.
    setAside_.insert(name + destination.mid(source.size()));
    logLine(QStringLiteral("could not open %1, moved to %2: %3")
                .arg(name, QFileInfo(destination).fileName(), QString::fromUtf8(error.what())));
}

void Vault::writeFile(const QString& name, qint64 maxBytes, const PropertyList::Value& root) {
    const QString target = path(name);
    PrivateFiles::createDirectory(QFileInfo(target).absolutePath(), directory_);
    QByteArray plaintext = PropertyList::toBinary(root);
    Wiped wipe{plaintext};
    const qint64 length = plaintext.size() + nonceLength + tagLength;
    if (length > maxBytes)
        throw Error(QStringLiteral("%1 would be %2 bytes long, more than the %3 bytes a stored "
                                   "file of its kind may hold")
                        .arg(name)
                        .arg(length)
                        .arg(maxBytes));
    PrivateFiles::writeAtomically(target, seal(plaintext));
}

void Vault::remove(const QString& name) {
    QFile::remove(path(name));
}

QStringList Vault::contents(const QString& folder) const {
    return QDir(path(folder))
        .entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                   QDir::Unsorted);
}

} // namespace tessarin
