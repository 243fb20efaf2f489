/*
 * Runs Tesseract on one image at a time and answers each request with at most one finished signal.
 * recognize cancels the previous request and checks the installation. It then prepares the image
 * on a one-thread pool and returns the result to the main thread, which starts the child, feeds it
 * the PGM on standard input and arms the deadline. Every answer but the early "unavailable" goes
 * through finishWith, whose cancel bumps generation_ so that late preparations and queued answers
 * of older requests are dropped.
 */
#include "services/TesseractRecognizer.h"

#include "support/BackgroundPriority.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>
#include <QProcessEnvironment>
#include <QStandardPaths>

#include <algorithm>
#include <cmath>
#include <unistd.h>

namespace tessarin {

namespace {

// Where Debian's packages and a TESSDATA_PREFIX put the language data.
QStringList dataFolders() {
    QStringList folders;
    const QString prefix = qEnvironmentVariable("TESSDATA_PREFIX");
    // The prefix itself and its tessdata subfolder are both tried, ahead of the system folders.
    if (!prefix.isEmpty()) folders << prefix << prefix + QStringLiteral("/tessdata");
    folders << QStringLiteral("/usr/share/tesseract-ocr/5/tessdata")
            << QStringLiteral("/usr/share/tesseract-ocr/4.00/tessdata")
            << QStringLiteral("/usr/share/tessdata");
    return folders;
}

// Looks at the disk on each call, so missingPackages and languages notice data installed while the
// program runs.
bool hasLanguage(const QString& language) {
    for (const QString& folder : dataFolders())
        if (QFileInfo::exists(folder + u'/' + language + QStringLiteral(".traineddata")))
            return true;
    return false;
}

bool isHan(QChar c) {
    const char16_t u = c.unicode();
    // CJK ideographs, their extension A, compatibility ideographs, CJK and full-width
    // punctuation: the recogniser puts spaces between them that the text does not have.
    return (u >= 0x4E00 && u <= 0x9FFF) || (u >= 0x3400 && u <= 0x4DBF) ||
           (u >= 0xF900 && u <= 0xFAFF) || (u >= 0x3000 && u <= 0x303F) ||
           (u >= 0xFF00 && u <= 0xFFEF);
}

} // namespace

TesseractRecognizer::TesseractRecognizer(Options options, QObject* parent)
    : TextRecognizer(parent), options_(std::move(options)) {
    program_ = options_.program.isEmpty()
                   ? QStandardPaths::findExecutable(QStringLiteral("tesseract"))
                   : options_.program;
    // One thread: preparations run one after another, in the order asked.
    preparing_.setMaxThreadCount(1);
    deadline_.setSingleShot(true);
    connect(&deadline_, &QTimer::timeout, this, [this] {
        finishWith({Recognition::Outcome::failed, {}});
    });
}

TesseractRecognizer::~TesseractRecognizer() {
    cancel();
    preparing_.waitForDone();
    // No event loop may come to delete it later.
    delete ending_.data();
}

QStringList TesseractRecognizer::missingPackages() const {
    QStringList missing;
    // An empty program_ means no tesseract was found on the PATH.
    if (program_.isEmpty() || !QFileInfo(program_).isExecutable())
        missing << QStringLiteral("tesseract-ocr");
    if (!hasLanguage(QStringLiteral("chi_sim"))) missing << QStringLiteral("tesseract-ocr-chi-sim");
    if (!hasLanguage(QStringLiteral("eng"))) missing << QStringLiteral("tesseract-ocr-eng");
    return missing;
}

QStringList TesseractRecognizer::languages() const {
    // English first: with Chinese first, Tesseract 5.3 reads a short line of large Chinese
    // characters as English gibberish ("PEAT SRR" for 增值税电子普通发票 at 30 px), while
    // long Chinese lines read the same in either order.
    QStringList found;
    for (const char* language : {"eng", "chi_sim", "chi_tra"})
        if (hasLanguage(QLatin1String(language))) found << QLatin1String(language);
    return found;
}

QByteArray TesseractRecognizer::prepared(const QByteArray& encodedImage, qint64 maxPixels) {
    QImage image = QImage::fromData(encodedImage);
    // An image that does not decode gives an empty result, which recognize reports as a failure.
    if (image.isNull() || image.width() < 1 || image.height() < 1) return {};
    if (image.hasAlphaChannel()) {
        // What is see-through shows as white, as on most pages.
        QImage flat(image.size(), QImage::Format_RGB32);
        flat.fill(Qt::white);
        QPainter(&flat).drawImage(0, 0, image);
        image = std::move(flat);
    }
    const qint64 pixels = qint64(image.width()) * image.height();
    if (pixels > maxPixels) {
        // The square root shrinks both sides alike: 5120×3200 (16,384,000 px) with the default
        // limit of 4,096,000 gives a scale of 0.5, so 2560×1600.
        const double scale = std::sqrt(double(maxPixels) / double(pixels));
        // max(1, …) keeps a very thin image from losing a side entirely.
        image = image.scaled(std::max(1, int(image.width() * scale)),
                             std::max(1, int(image.height() * scale)), Qt::IgnoreAspectRatio,
                             Qt::SmoothTransformation);
    }
    image = image.convertToFormat(QImage::Format_Grayscale8);
    QByteArray pgm =
        QStringLiteral("P5\n%1 %2\n255\n").arg(image.width()).arg(image.height()).toLatin1();
    pgm.reserve(pgm.size() + qsizetype(image.width()) * image.height());
    // Rows are copied `width` bytes at a time because scan lines may carry padding past the image
    // width.
    for (int y = 0; y < image.height(); ++y)
        pgm.append(reinterpret_cast<const char*>(image.constScanLine(y)), image.width());
    return pgm;
}

QString TesseractRecognizer::cleaned(const QString& output) {
    QStringList lines;
    for (QString line : output.split(u'\n')) {
        line.remove(u'\f');
        // simplified() collapses runs of white space into one space and drops lines that held only
        // white space.
        line = line.simplified();
        if (line.isEmpty()) continue;
        QString joined;
        joined.reserve(line.size());
        for (qsizetype i = 0; i < line.size(); ++i) {
            // A space goes only when both neighbours are Han: "中 文 ABC 字" becomes "中文 ABC 字".
            if (line[i] == u' ' && i > 0 && i + 1 < line.size() && isHan(line[i - 1]) &&
                isHan(line[i + 1]))
                continue;
            joined.append(line[i]);
        }
        lines << joined;
    }
    return lines.join(u'\n');
}

void TesseractRecognizer::recognize(const QByteArray& encodedImage) {
    // Any earlier request is dropped first, so only the newest image gets an answer.
    cancel();
    if (!missingPackages().isEmpty()) {
        // Answered later, like every other outcome.
        QTimer::singleShot(0, this, [this, generation = generation_] {
            // Stays silent if cancel() or another recognize() came before the timer fired.
            if (generation == generation_) Q_EMIT finished({Recognition::Outcome::unavailable, {}});
        });
        return;
    }
    const quint64 generation = generation_;
    const qint64 maxPixels = options_.maxPixels;
    preparing_.start([this, generation, encodedImage, maxPixels] {
        // Runs on the pool thread and touches only the captured copies and the static prepared().
        lowerThisThreadsPriority();
        const QByteArray image = prepared(encodedImage, maxPixels);
        // With `this` as the context, the lambda runs queued on this object's thread.
        QMetaObject::invokeMethod(
            this,
            [this, generation, image] {
                if (generation != generation_) return;
                if (image.isEmpty())
                    finishWith({Recognition::Outcome::failed, {}});
                else
                    run(image);
            },
            Qt::QueuedConnection);
    });
}

void TesseractRecognizer::run(const QByteArray& image) {
    process_ = std::make_unique<QProcess>();
    QProcess& process = *process_;
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // One core is plenty in the background, and several fight over it under load.
    environment.insert(QStringLiteral("OMP_THREAD_LIMIT"), QStringLiteral("1"));
    process.setProcessEnvironment(environment);
    // The modifier runs in the child before the program starts, giving it the lowest scheduling
    // priority.
    process.setChildProcessModifier([] { (void)::nice(19); });
    // Its messages may quote what it read: never kept.
    process.setStandardErrorFile(QProcess::nullDevice());
    // A crash or a nonzero exit is reported as a failure; finishWith's cancel() then disconnects
    // the process and schedules its deletion.
    connect(&process, &QProcess::finished, this, [this](int code, QProcess::ExitStatus status) {
        if (status != QProcess::NormalExit || code != 0)
            return finishWith({Recognition::Outcome::failed, {}});
        finishWith({Recognition::Outcome::read,
                    cleaned(QString::fromUtf8(process_->readAllStandardOutput()))});
    });
    connect(&process, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        // Other errors, such as a crash, still end in finished, which the handler above reports.
        if (error == QProcess::FailedToStart) finishWith({Recognition::Outcome::unavailable, {}});
    });
    // "stdin" and "stdout" make Tesseract read the image from standard input and print the text to
    // standard output; the languages are joined like "eng+chi_sim".
    process.start(program_, {QStringLiteral("stdin"), QStringLiteral("stdout"),
                             QStringLiteral("-l"), languages().join(u'+')});
    if (!process_) return; // failed to start: already answered
    // The deadline is armed only once the child has started.
    deadline_.start(options_.timeLimit);
    process.write(image);
    // Closing the channel gives the child end of input, so it can read the whole image.
    process.closeWriteChannel();
}

void TesseractRecognizer::finishWith(Recognition result) {
    cancel();
    Q_EMIT finished(result);
}

void TesseractRecognizer::cancel() {
    // Bumping the generation invalidates preparations still running and queued "unavailable"
    // answers.
    ++generation_;
    deadline_.stop();
    if (!process_) return;
    // Deleted later: this may run inside one of its own signals.
    delete ending_.data();
    QProcess* process = process_.release();
    // Disconnected first, so the signals that kill() produces never reach finishWith a second
    // time.
    process->disconnect(this);
    if (process->state() != QProcess::NotRunning) {
        process->kill();
        // Waits at most one second for the kill to take effect.
        process->waitForFinished(1000);
    }
    // Kept so that the destructor can delete it when no event loop is left to do so.
    ending_ = process;
    process->deleteLater();
}

} // namespace tessarin
