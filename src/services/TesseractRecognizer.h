#pragma once

#include "seams/TextRecognizer.h"

#include <QImage>
#include <QPointer>
#include <QProcess>
#include <QThreadPool>
#include <QTimer>
#include <chrono>
#include <memory>

namespace tessarin {

// Reads the text in images with Tesseract 5, run as a child process for each image at the
// lowest priority: Simplified Chinese and English, Traditional Chinese too where its data is
// installed. The image is decoded and scaled off the main thread and reaches the child
// through its standard input, never a file; the child's model memory goes when it ends, and
// its crash or a hang (killed after the time limit) costs only that image.
class TesseractRecognizer : public TextRecognizer {
    Q_OBJECT
public:
    struct Options {
        // The program; empty: `tesseract` on the PATH.
        QString program;
        std::chrono::milliseconds timeLimit{60000};
        // Larger images are scaled down to this many pixels: enough for the text of a
        // full-screen screenshot, a quarter of what a 4K one has.
        qint64 maxPixels = 2560 * 1600;
    };

    explicit TesseractRecognizer(Options options, QObject* parent = nullptr);
    explicit TesseractRecognizer(QObject* parent = nullptr)
        : TesseractRecognizer(Options{}, parent) {}
    ~TesseractRecognizer() override;

    QStringList missingPackages() const override;
    void recognize(const QByteArray& encodedImage) override;
    void cancel() override;

    // The languages given to the recogniser: those of ours whose data is installed.
    QStringList languages() const;
    // The image as it is handed over: grey, no larger than `maxPixels`, as a PGM file.
    static QByteArray prepared(const QByteArray& encodedImage, qint64 maxPixels);
    // The recogniser's output as stored: no empty lines or page breaks, and no spaces
    // between Chinese characters (it sets one between every two).
    static QString cleaned(const QString& output);

private:
    void run(const QByteArray& image);
    void finishWith(Recognition result);

    Options options_;
    QString program_;
    QThreadPool preparing_;
    std::unique_ptr<QProcess> process_;
    // The process last ended, until its deletion comes.
    QPointer<QProcess> ending_;
    QTimer deadline_;
    // Counts the images asked for, so a preparation that finishes after cancel() is dropped.
    quint64 generation_ = 0;
};

} // namespace tessarin
