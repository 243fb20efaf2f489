#pragma once

#include "storage/PropertyList.h"

#include <QByteArray>
#include <QDateTime>
#include <QObject>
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
    // cannot be read raises Unreadable and stays as it is. One that was read but cannot be
    // opened or decoded is moved aside to NAME.unreadable-SECONDS (-2, -3, … when that name is
    // taken), one line is logged, and the error is raised.
    template <class T> std::optional<T> load(const QString& name) {
        std::optional<T> value;
        openFile(name, [&](const PropertyList::Value& root) {
            value = PropertyList::Coding<T>::decode(root);
        });
        return value;
    }

    // Seals and writes atomically: a crash at any point leaves the old file or the new one.
    // Raises on any failure; logs nothing.
    template <class T> void save(const T& value, const QString& name) {
        writeFile(name, PropertyList::Coding<T>::encode(value));
    }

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
    void openFile(const QString& name,
                  const std::function<void(const PropertyList::Value&)>& decode);
    void writeFile(const QString& name, const PropertyList::Value& root);
    void setAside(const QString& name, const std::exception& error);

    QString directory_;
    QByteArray key_;
    Clock now_;
};

} // namespace tessarin
