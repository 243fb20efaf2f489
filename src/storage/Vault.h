#pragma once

#include "storage/PropertyList.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
#include <QSet>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>
#include <stdexcept>

namespace tessarin {

// The encrypted files of the program, below one private folder. A file is one AES-256-GCM
// box: 12-byte nonce ‖ ciphertext ‖ 16-byte tag, no header, no associated data; the
// plaintext is a binary property list (bplist00). Files are addressed by relative names
// with forward slashes ("history/index.enc"). Folders are 0700, files 0600. Main thread only,
// except save(), which one other thread may run for a file nobody else writes meanwhile.
class Vault : public QObject {
    Q_OBJECT
public:
    // A file-system or cipher failure, with a readable description.
    class Error : public std::runtime_error {
    public:
        explicit Error(const QString& message) : std::runtime_error(message.toStdString()) {}
    };
    // A file that is there but cannot be read (no permission, an I/O error, not a regular
    // file): the storage failed, the file is not damaged, and nothing was moved or changed.
    class Unreadable : public Error {
    public:
        using Error::Error;
    };

    using Clock = std::function<QDateTime()>;

    static constexpr int nonceLength = 12;
    static constexpr int tagLength = 16;
    static constexpr int keyLength = 32;
    // The largest file load() reads and save() writes unless the caller gives its own bound.
    // A file beyond its bound is refused before a byte of it is read: no stored form grows
    // that large, and reading it would cost its size several times over in memory.
    static constexpr qint64 maxFileBytes = 512LL * 1024 * 1024;

    // What the key makes of a stored file, found without decoding or moving it.
    enum class Seal { absent, opens, failsAuthentication, other };

    // Creates `directory` (0700). Raises Error when that fails or the key is not 32 bytes.
    Vault(const QString& directory, const QByteArray& key, Clock now = {},
          QObject* parent = nullptr);
    ~Vault() override;

    // $XDG_DATA_HOME/Tessarin.
    static QString defaultDirectory();

    // Whether `directory` holds (or may hold: it cannot be listed) one of the files the stores
    // keep: "history/index.enc", "snippets.enc" or "history/items/*.enc". Touches nothing.
    static bool holdsStoredFiles(const QString& directory);

    const QString& directory() const { return directory_; }
    QString path(const QString& name) const { return directory_ + u'/' + name; }

    // The stored value, or nothing when the file does not exist. A file that is there but
    // cannot be read raises Unreadable and stays as it is. One larger than `maxBytes`, or one
    // that was read but cannot be opened or decoded, is moved aside to
    // NAME.unreadable-SECONDS (-2, -3, … when that name is taken), one line is logged, and
    // the error is raised.
    template <class T> std::optional<T> load(const QString& name, qint64 maxBytes = maxFileBytes) {
        std::optional<T> value;
        openFile(name, maxBytes, [&](const PropertyList::Value& root) {
            value = PropertyList::Coding<T>::decode(root);
        });
        return value;
    }

    // Seals and writes atomically: a crash at any point leaves the old file or the new one.
    // Raises on any failure, also when the file would be larger than `maxBytes` (what is
    // written must load again); logs nothing.
    template <class T>
    void save(const T& value, const QString& name, qint64 maxBytes = maxFileBytes) {
        writeFile(name, maxBytes, PropertyList::Coding<T>::encode(value));
    }

    // Whether the file opens under this vault's key (its tag checks out), without decoding,
    // moving or logging anything. `other`: it cannot be read or exceeds `maxBytes`.
    Seal sealOf(const QString& name, qint64 maxBytes = maxFileBytes) const;
    // Whether this vault moved the file now at `name` aside (load() and content that failed).
    bool wasSetAside(const QString& name) const { return setAside_.contains(name); }

    // Deletes the file; never fails (a missing file is fine).
    void remove(const QString& name);
    // The entry names of a folder, in file-system order; empty on any error.
    QStringList contents(const QString& folder) const;

    // The box format on its own (used by the file operations, benchmarks and tests).
    QByteArray seal(const QByteArray& plaintext) const;
    // The plaintext, released only once the tag has been verified; raises Error otherwise.
    QByteArray open(const QByteArray& box) const;

private:
    QByteArray seal(const char* plaintext, qsizetype length) const;
    // A descriptor of the file, or -1 when it does not exist; raises Unreadable.
    int openForReading(const QString& name) const;
    void openFile(const QString& name, qint64 maxBytes,
                  const std::function<void(const PropertyList::Value&)>& decode);
    void writeFile(const QString& name, qint64 maxBytes, const PropertyList::Value& root);
    void setAside(const QString& name, const std::exception& error);

    QString directory_;
    QByteArray key_;
    Clock now_;
    // Relative names of the files this vault moved aside.
    QSet<QString> setAside_;
};

} // namespace tessarin
