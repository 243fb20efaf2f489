// Cost of handling the largest content the monitor accepts: building it from the
// clipboard, its fingerprint (hashes every byte) and its title (image header only).
#include "models/ClipContent.h"
#include "models/PasteboardType.h"
#include "seams/Pasteboard.h"
#include "seams/PasteboardContent.h"
#include "support/BenchMain.h"

#include <QBuffer>
#include <QImage>
#include <QRandomGenerator>
#include <benchmark/benchmark.h>

namespace {

using namespace tessarin;

// A clipboard holding one item, as the X11 backend keeps it after reading an offer.
class MemoryPasteboard : public Pasteboard {
public:
    ClipContent::Item item;
    qint64 changeCount() override { return 1; }
    QStringList types() override { return itemTypes(0); }
    int itemCount() override { return 1; }
    QStringList itemTypes(int) override {
        QStringList t;
        for (const auto& r : item)
            t.append(r.type);
        return t;
    }
    std::optional<QByteArray> itemData(int, const QString& type) override {
        for (const auto& r : item)
            if (r.type == type) return r.data;
        return std::nullopt;
    }
    void clearContents() override {}
    void setString(const QString&, const QString&) override {}
    void writeItems(const QList<ClipContent::Item>&) override {}
};

// A real PNG of noise (incompressible) padded up to exactly 10 MiB, the largest accepted.
const QByteArray& tenMiBImage() {
    static const QByteArray bytes = [] {
        QImage image(1024, 1024, QImage::Format_RGB32);
        auto* rng = QRandomGenerator::global();
        for (int y = 0; y < image.height(); ++y) {
            auto* line = reinterpret_cast<quint32*>(image.scanLine(y));
            for (int x = 0; x < image.width(); ++x)
                line[x] = rng->generate();
        }
        QByteArray png;
        QBuffer buffer(&png);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        png.append(QByteArray(ClipContent::maxTotalBytes - png.size(), '\0'));
        return png;
    }();
    return bytes;
}

void BM_BuildFromPasteboard(benchmark::State& state) {
    MemoryPasteboard board;
    board.item = {{PasteboardType::png, tenMiBImage()}};
    const QSet<QString> allowed{PasteboardType::png, PasteboardType::plainText};
    for (auto _ : state) {
        auto content = readClipContent(board, allowed);
        benchmark::DoNotOptimize(content);
    }
    // No bytes figure: the content shares the clipboard's buffers instead of copying them.
}
BENCHMARK(BM_BuildFromPasteboard)->Unit(benchmark::kMillisecond);

void BM_Fingerprint(benchmark::State& state) {
    const ClipContent content({{{PasteboardType::png, tenMiBImage()}}});
    for (auto _ : state)
        benchmark::DoNotOptimize(content.fingerprint());
    state.SetBytesProcessed(state.iterations() * tenMiBImage().size());
}
BENCHMARK(BM_Fingerprint)->Unit(benchmark::kMillisecond);

void BM_ImageTitle(benchmark::State& state) {
    const ClipContent content({{{PasteboardType::png, tenMiBImage()}}});
    for (auto _ : state)
        benchmark::DoNotOptimize(content.title());
}
BENCHMARK(BM_ImageTitle)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return bench::runBenchmarks(argc, argv, bench::Application::none);
}
