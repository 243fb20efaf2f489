// The text-recognition seam: reads the words in one image at a time.
#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

namespace tessarin {

// What reading one image gave.
struct Recognition {
    enum class Outcome {
        // `text` holds the words found (empty when the image shows none).
        read,
        // This image could not be read (undecodable, too slow, the recogniser crashed on it):
        // trying it again would fail again.
        failed,
        // The recogniser is missing or broken as a whole: nothing was tried.
        unavailable,
    };
    Outcome outcome = Outcome::failed;
    QString text;
};

// Reads text in encoded images (PNG, TIFF) in the background. Main thread only.
class TextRecognizer : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The Debian packages that recognition still needs; empty when it can run.
    virtual QStringList missingPackages() const = 0;
    // Starts reading one image; `finished` follows once, later. Only one at a time.
    virtual void recognize(const QByteArray& encodedImage) = 0;
    // Abandons the image being read, if any: its `finished` never comes.
    virtual void cancel() = 0;

Q_SIGNALS:
    void finished(const tessarin::Recognition& result);
};

} // namespace tessarin
