// Reading the words in images with the installed Tesseract, as the history does it.
// Character accuracy on rendered lines, Chinese and Latin, in three fonts each, 12 to 32 px,
// dark on light and light on dark: target ≥ 95 % from 16 px up. And one 1920×1080 screenshot
// of a desktop with windows of mixed text: the time per screenshot (the child's own CPU time,
// which other load on the machine leaves alone, beside the wall time) and the child's peak
// memory. Needs `tesseract-ocr`, `tesseract-ocr-chi-sim` (scripts/install-deps).
#include "services/TesseractRecognizer.h"
#include "support/BenchMain.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFont>
#include <QPainter>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <vector>

namespace {

using namespace tessarin;

const QString chineseLine = QStringLiteral("增值税电子普通发票购买方名称开户行及账号合计金额");
const QString latinLine = QStringLiteral("Invoice No. 20261213 Total amount due: 4,580.00 EUR");
const char* const chineseFonts[] = {"Noto Sans CJK SC", "Noto Serif CJK SC",
                                    "Noto Sans Mono CJK SC"};
const char* const latinFonts[] = {"DejaVu Sans", "DejaVu Serif", "DejaVu Sans Mono"};
const int pixelSizes[] = {12, 14, 16, 20, 24, 32};

QByteArray png(const QImage& image) {
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// One line of text on a plain background, with a margin like a window's.
QImage rendered(const QString& text, const char* family, int pixels, bool dark) {
    QFont font(QString::fromLatin1(family));
    font.setPixelSize(pixels);
    const QFontMetrics metrics(font);
    const int margin = std::max(16, pixels);
    QImage image(metrics.horizontalAdvance(text) + 2 * margin, metrics.height() + 2 * margin,
                 QImage::Format_RGB32);
    image.fill(dark ? QColor(0x2a, 0x2e, 0x32) : QColor(Qt::white));
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(dark ? QColor(0xef, 0xf0, 0xf1) : QColor(0x23, 0x26, 0x29));
    painter.drawText(margin, margin + metrics.ascent(), text);
    return image;
}

Recognition read(TesseractRecognizer& recognizer, const QByteArray& image) {
    Recognition result;
    QEventLoop loop;
    QObject::connect(&recognizer, &TextRecognizer::finished, &loop, [&](const Recognition& r) {
        result = r;
        loop.quit();
    });
    recognizer.recognize(image);
    loop.exec();
    return result;
}

QString withoutSpaces(const QString& text) {
    QString out;
    for (QChar c : text)
        if (!c.isSpace()) out += c;
    return out;
}

// 1 − edit distance / expected length, spaces aside (the recogniser's spacing is not text).
double accuracy(const QString& expected, const QString& got) {
    const QString a = withoutSpaces(expected), b = withoutSpaces(got);
    std::vector<int> row(size_t(b.size()) + 1);
    for (int j = 0; j <= b.size(); ++j)
        row[size_t(j)] = j;
    for (int i = 1; i <= a.size(); ++i) {
        int diagonal = row[0];
        row[0] = i;
        for (int j = 1; j <= b.size(); ++j) {
            const int above = row[size_t(j)];
            row[size_t(j)] = std::min(
                {above + 1, row[size_t(j - 1)] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
            diagonal = above;
        }
    }
    return std::max(0.0, 1.0 - double(row[size_t(b.size())]) / double(a.size()));
}

void BM_CharacterAccuracy(benchmark::State& state) {
    TesseractRecognizer recognizer;
    if (!recognizer.missingPackages().isEmpty()) {
        state.SkipWithError("the recogniser is not installed");
        return;
    }
    // Per size: the worst of each script and the mean over both.
    for (auto _ : state) {
        for (int pixels : pixelSizes) {
            double sum = 0;
            int count = 0;
            for (bool chinese : {true, false}) {
                const QString& line = chinese ? chineseLine : latinLine;
                double worst = 1;
                for (const char* family : chinese ? chineseFonts : latinFonts) {
                    for (bool dark : {false, true}) {
                        const QByteArray image = png(rendered(line, family, pixels, dark));
                        const double a = accuracy(line, read(recognizer, image).text);
                        worst = std::min(worst, a);
                        sum += a;
                        ++count;
                    }
                }
                state.counters[std::string(chinese ? "zh_min_" : "en_min_") +
                               std::to_string(pixels) + "px"] = worst;
            }
            state.counters["mean_" + std::to_string(pixels) + "px"] = sum / count;
        }
    }
}
BENCHMARK(BM_CharacterAccuracy)->Unit(benchmark::kSecond)->Iterations(1);

// A desktop of 1920×1080: a dark panel, three windows of Chinese and English paragraphs in
// UI sizes, a table of numbers.
QImage screenshot() {
    QImage image(1920, 1080, QImage::Format_RGB32);
    image.fill(QColor(0x3b, 0x5b, 0x7d));
    QPainter painter(&image);
    const QString paragraph = QStringLiteral(
        "会议纪要：下周一上午十点在三楼会议室讨论第四季度预算与发布计划。"
        "The release of version 2.4 moves to Friday; please review the open issues before "
        "then. 发票请于月底前提交财务部，逾期不予报销。");
    const struct {
        QRect frame;
        int pixels;
        bool dark;
    } windows[] = {
        {{40, 60, 900, 620}, 15, false},
        {{980, 60, 900, 480}, 14, true},
        {{980, 580, 900, 440}, 16, false},
    };
    for (const auto& w : windows) {
        painter.fillRect(w.frame, w.dark ? QColor(0x23, 0x26, 0x29) : QColor(0xfc, 0xfc, 0xfc));
        painter.setPen(w.dark ? QColor(0xef, 0xf0, 0xf1) : QColor(0x23, 0x26, 0x29));
        QFont font(QStringLiteral("Noto Sans CJK SC"));
        font.setPixelSize(w.pixels);
        painter.setFont(font);
        QString text;
        for (int i = 0; i < 8; ++i)
            text += paragraph + QStringLiteral(" %1\n\n").arg(20261200 + i);
        painter.drawText(w.frame.adjusted(24, 24, -24, -24), Qt::TextWordWrap, text);
    }
    painter.fillRect(0, 1040, 1920, 40, QColor(0x18, 0x1a, 0x1b));
    return image;
}

double childCpuSeconds() {
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void BM_Screenshot1920x1080(benchmark::State& state) {
    TesseractRecognizer recognizer;
    if (!recognizer.missingPackages().isEmpty()) {
        state.SkipWithError("the recogniser is not installed");
        return;
    }
    const QByteArray image = png(screenshot());
    std::vector<double> cpu, wall;
    qsizetype characters = 0;
    for (auto _ : state) {
        const double before = childCpuSeconds();
        QElapsedTimer timer;
        timer.start();
        characters = read(recognizer, image).text.size();
        wall.push_back(double(timer.elapsed()) / 1000.0);
        cpu.push_back(childCpuSeconds() - before);
    }
    rusage usage{};
    getrusage(RUSAGE_CHILDREN, &usage);
    std::sort(cpu.begin(), cpu.end());
    std::sort(wall.begin(), wall.end());
    state.counters["child_cpu_s_median"] = cpu[cpu.size() / 2];
    state.counters["wall_s_median"] = wall[wall.size() / 2];
    state.counters["child_peak_MiB"] = double(usage.ru_maxrss) / 1024.0;
    state.counters["characters"] = double(characters);
}
BENCHMARK(BM_Screenshot1920x1080)->Unit(benchmark::kSecond)->Iterations(3)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return tessarin::bench::runBenchmarks(argc, argv, tessarin::bench::Application::widgets);
}
