#include "storage/Vault.h"

#include "storage/PrivateFiles.h"
#include "support/Log.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include <cstdio>
#include <cstring>
#include <limits>
#include <memory>
#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/rand.h>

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
    PrivateFiles::createDirectory(directory_);
}

Vault::~Vault() {
    OPENSSL_cleanse(key_.data(), size_t(key_.size()));
}

QString Vault::defaultDirectory() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation) +
           QStringLiteral("/Tessarin");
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

void Vault::openFile(const QString& name, const std::function<void(plist_t)>& decode) {
    QFile file(path(name));
    if (!file.open(QIODevice::ReadOnly)) return;
    QByteArray box = file.readAll();
    if (file.error() != QFileDevice::NoError) return;
    file.close();
    try {
        QByteArray plaintext = open(box);
        Wiped wipe{plaintext};
        const PropertyList::Node root = PropertyList::fromBinary(plaintext);
        decode(root.get());
    } catch (const std::exception& error) {
        setAside(name, error);
        throw;
    }
}

void Vault::setAside(const QString& name, const std::exception& error) {
    const QString source = path(name);
    const qint64 seconds = now_().toSecsSinceEpoch();
    const QString destination = source + QStringLiteral(".unreadable-%1").arg(seconds);
    // The move may fail; the line is logged and the error raised all the same.
    std::rename(QFile::encodeName(source).constData(), QFile::encodeName(destination).constData());
    logLine(QStringLiteral("could not open %1, moved to %2: %3")
                .arg(name, QFileInfo(destination).fileName(), QString::fromUtf8(error.what())));
}

void Vault::writeFile(const QString& name, plist_t root) {
    const QString target = path(name);
    PrivateFiles::createDirectory(QFileInfo(target).absolutePath());
    PropertyList::Binary plaintext = PropertyList::encodeBinary(root);
    QByteArray box;
    try {
        box = seal(plaintext.bytes.get(), plaintext.length);
    } catch (...) {
        wipe(plaintext.bytes.get(), plaintext.length);
        throw;
    }
    wipe(plaintext.bytes.get(), plaintext.length);
    PrivateFiles::writeAtomically(target, box);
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
