#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

#include <functional>
#include <optional>

namespace tessarin {

// A file a device is sending: written to a hidden temporary file (0600) in the received
// folder as its bytes arrive, and moved under a free name once complete. Dropped before that,
// it removes the temporary file, so nothing partial is left behind. The temporary file stays
// locked while it is in use, which tells the temporary files of uploads still running from
// those a process that ended left behind.
class ReceivedFile {
public:
    static constexpr const char* temporaryPrefix = ".tessarin-upload-";

    // Creates the temporary file in `folder`; isOpen() says whether that worked.
    explicit ReceivedFile(const QString& folder);
    ~ReceivedFile();
    ReceivedFile(const ReceivedFile&) = delete;
    ReceivedFile& operator=(const ReceivedFile&) = delete;

    bool isOpen() const { return fd_ >= 0; }
    // Appends the bytes; false when they could not all be written (the disk is full, ...).
    bool write(QByteArrayView bytes);
    // Moves the file to the path `chooseName` gives, never replacing anything: when another
    // file takes the name first, a new one is asked for. The final path, or an empty text
    // when the file could not be kept (it is removed then).
    QString commit(const std::function<QString()>& chooseName);

    // Removes the temporary files in `folder` that no upload is writing any more.
    static void removeAbandoned(const QString& folder);
    // The bytes an unprivileged user may still write on the volume of `folder`.
    static std::optional<qint64> freeSpace(const QString& folder);

private:
    void discard();

    QByteArray temporary_;
    int fd_ = -1;
};

} // namespace tessarin
