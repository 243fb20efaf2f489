// The encrypted history on disk: index save and load for 300 records, and a 10 MiB image
// through add (fingerprint, encode, seal, write) and content(for:). Files go to a temporary
// folder on the same file system as the user's data (ext4 here), so fsync costs are real.
// Targets: index save < 5 ms; 10 MiB seal + write >= 300 MB/s.
#include "storage/HistoryStore.h"
#include "storage/StoredForms.h"
#include "storage/Vault.h"
#include "support/BenchMain.h"

#include <QBuffer>
#include <QDir>
#include <QImage>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace tessarin;

namespace {

QString benchRoot() {
    // Below HOME rather than /tmp, which may be a RAM file system elsewhere.
    return QDir::homePath() + QStringLiteral("/.cache/tessarin-bench-XXXXXX");
}

QList<ClipRecord> records(int count) {
    QList<ClipRecord> list;
    for (int i = 0; i < count; ++i) {
        ClipRecord r;
        r.id = QUuid::createUuid();
        r.kind = ClipKind::text;
        r.title =
            QStringLiteral("复制的文字 %1 — a typical title of a clipboard entry, one line").arg(i);
        r.fingerprint = QString(64, u'a');
        r.hasPlainText = true;
        r.lastUsed = QDateTime::currentDateTimeUtc();
        list.append(r);
    }
    return list;
}

// A PNG of noise close to the 10 MiB capture limit, so its title reads real dimensions.
const QByteArray& tenMiBPng() {
    static const QByteArray png = [] {
        QImage image(1870, 1870, QImage::Format_RGB888);
        auto* random = QRandomGenerator::global();
        for (int y = 0; y < image.height(); ++y)
            random->fillRange(reinterpret_cast<quint32*>(image.scanLine(y)),
                              image.bytesPerLine() / 4);
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG", 100);
        bytes.truncate(qMin<qsizetype>(bytes.size(), ClipContent::maxTotalBytes));
        return bytes;
    }();
    return png;
}

struct Fixture {
    QTemporaryDir dir{benchRoot()};
    Vault vault{dir.path() + QStringLiteral("/Tessarin"), QByteArray(32, 'k')};
};

void IndexSave300(benchmark::State& state) {
    Fixture f;
    const QList<ClipRecord> index = records(300);
    for (auto _ : state)
        f.vault.save(index, HistoryStore::indexName());
    state.SetItemsProcessed(state.iterations() * index.size());
}
BENCHMARK(IndexSave300)->Unit(benchmark::kMillisecond);

void IndexLoad300(benchmark::State& state) {
    Fixture f;
    f.vault.save(records(300), HistoryStore::indexName());
    for (auto _ : state)
        benchmark::DoNotOptimize(f.vault.load<QList<ClipRecord>>(HistoryStore::indexName()));
}
BENCHMARK(IndexLoad300)->Unit(benchmark::kMillisecond);

// Seal and atomic write of a 10 MiB content alone.
void SealAndWrite10MiB(benchmark::State& state) {
    Fixture f;
    const ClipContent content({{{QStringLiteral("public.png"), tenMiBPng()}}});
    for (auto _ : state)
        f.vault.save(content, QStringLiteral("history/items/X.enc"));
    state.SetBytesProcessed(state.iterations() * content.totalBytes());
}
BENCHMARK(SealAndWrite10MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same without the file: property-list encoding and AES-GCM only.
void EncodeAndSeal10MiB(benchmark::State& state) {
    Fixture f;
    const ClipContent content({{{QStringLiteral("public.png"), tenMiBPng()}}});
    for (auto _ : state) {
        const PropertyList::Value node = PropertyList::Coding<ClipContent>::encode(content);
        benchmark::DoNotOptimize(f.vault.seal(PropertyList::toBinary(node)));
    }
    state.SetBytesProcessed(state.iterations() * content.totalBytes());
}
BENCHMARK(EncodeAndSeal10MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

// add() of a new 10 MiB image into a history of 300: fingerprint, title, encode, seal,
// write, index save.
void AddImage10MiB(benchmark::State& state) {
    Fixture f;
    f.vault.save(records(300), HistoryStore::indexName());
    HistoryStore history(f.vault);
    QByteArray png = tenMiBPng();
    quint32 serial = 0;
    for (auto _ : state) {
        state.PauseTiming();
        // A different image each time, so nothing is de-duplicated.
        std::memcpy(png.data() + png.size() - 8, &++serial, sizeof serial);
        const ClipContent content({{{QStringLiteral("public.png"), png}}});
        state.ResumeTiming();
        history.add(content, 300);
    }
    state.SetBytesProcessed(state.iterations() * png.size());
}
BENCHMARK(AddImage10MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

void ContentFor10MiB(benchmark::State& state) {
    Fixture f;
    HistoryStore history(f.vault);
    history.add(ClipContent({{{QStringLiteral("public.png"), tenMiBPng()}}}), 300);
    const QUuid id = history.records().first().id;
    for (auto _ : state)
        benchmark::DoNotOptimize(history.content(id));
    state.SetBytesProcessed(state.iterations() * tenMiBPng().size());
}
BENCHMARK(ContentFor10MiB)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return bench::runBenchmarks(argc, argv, bench::Application::core);
}
