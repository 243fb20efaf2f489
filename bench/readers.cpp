// Readers of files the user or a planted file hands the program stay linear and refuse what
// the stored forms never hold before it costs more than the file's size.
// Targets: refusing a 100,000-key dictionary or 8 MB of repeated references < 10 ms; reading
// stored snippets grows linearly (Complexity reports O(N)); importing a Clipy file at the
// snippet limit (100,000) < 2 s; refusing a 110 MB Clipy file < 1 ms; refusing a 12 MB Clipy
// file of 1M attributes on one element, or 9M nested elements, < 1 s; rebuilding a lost
// history index from 300 item files < 1 s.
#include "storage/ClipyXML.h"
#include "storage/HistoryStore.h"
#include "storage/StoredForms.h"
#include "storage/Vault.h"
#include "support/BenchMain.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

using namespace tessarin;

namespace {

// A bplist00 file with one-byte references and four-byte offsets; the first object is the
// root.
QByteArray handMade(const std::vector<QByteArray>& objects) {
    // Objects start right after the 8-byte header, so the first offset is 8 and each later one
    // adds the size of the object before it.
    QByteArray file = "bplist00";
    std::vector<quint64> offsets;
    for (const QByteArray& object : objects) {
        offsets.push_back(quint64(file.size()));
        file += object;
    }
    const quint64 table = quint64(file.size());
    for (const quint64 offset : offsets)
        for (int shift = 24; shift >= 0; shift -= 8)
            file += char((offset >> shift) & 0xFF);
    // The 32-byte trailer sets the offset size at byte 6 and the reference size at byte 7. Bytes
    // 8–15 hold the object count and bytes 24–31 the offset table's position. Bytes 16–23 stay
    // zero, which makes object 0 the root.
    QByteArray trailer(32, '\0');
    trailer[6] = 4;
    // References widen to four bytes past 255 objects, because one byte can't index them all. The
    // wide dictionary has 100,002 objects and gets four, while the two-object file keeps one.
    trailer[7] = char(objects.size() > 255 ? 4 : 1);
    for (int i = 0; i < 8; ++i) {
        trailer[8 + i] = char((quint64(objects.size()) >> (56 - 8 * i)) & 0xFF);
        trailer[24 + i] = char((table >> (56 - 8 * i)) & 0xFF);
    }
    return file + trailer;
}

QByteArray bigEndian32(quint32 value) {
    QByteArray bytes;
    for (int shift = 24; shift >= 0; shift -= 8)
        bytes += char((value >> shift) & 0xFF);
    return bytes;
}

// A run that decodes counts as an error; the expected DecodingError is swallowed, so each round
// times only the refusal.
void refuse(benchmark::State& state, const QByteArray& bytes) {
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(PropertyList::fromBinary(bytes));
            state.SkipWithError("read instead of refused");
        } catch (const PropertyList::DecodingError&) {
        }
    }
}

void PropertyListRefusesWideDictionary(benchmark::State& state) {
    constexpr quint32 keys = 100000;
    // After a four-byte count, the root lists the references 1..100,000 as keys. Then it gives all
    // 100,000 values the same reference, keys + 1, which is the last object pushed.
    std::vector<QByteArray> objects{QByteArray("\xDF\x12", 2) + bigEndian32(keys)};
    for (quint32 i = 1; i <= keys; ++i)
        objects[0] += bigEndian32(i);
    for (quint32 i = 1; i <= keys; ++i)
        objects[0] += bigEndian32(keys + 1);
    for (quint32 i = 1; i <= keys; ++i)
        objects.push_back(QByteArray("\x5F\x10\x08", 3) + QByteArray::number(i).rightJustified(8));
    objects.push_back(QByteArray(1, '\x09'));
    refuse(state, handMade(objects));
}
BENCHMARK(PropertyListRefusesWideDictionary)->Unit(benchmark::kMillisecond);

void PropertyListRefusesRepeatedReferences8MB(benchmark::State& state) {
    refuse(state,
           handMade({QByteArray("\xAF\x12", 2) + bigEndian32(8000000) + QByteArray(8000000, '\x01'),
                     QByteArray(1, '\x09')}));
}
BENCHMARK(PropertyListRefusesRepeatedReferences8MB)->Unit(benchmark::kMillisecond);

void PropertyListReadsSnippets(benchmark::State& state) {
    SnippetFolder folder;
    // Ranges 1,000, 10,000 and 100,000 with multiplier 10. SetComplexityN lets the runner fit the
    // times against N.
    for (int64_t i = 0; i < state.range(0); ++i)
        folder.snippets.append(Snippet{QUuid::createUuid(), QStringLiteral("标题 %1").arg(i),
                                       QStringLiteral("内容 content %1").arg(i), false, true});
    const QByteArray bytes = PropertyList::toBinary(
        PropertyList::Coding<QList<SnippetFolder>>::encode(QList<SnippetFolder>{folder}));
    for (auto _ : state)
        benchmark::DoNotOptimize(PropertyList::fromBinary(bytes));
    state.SetComplexityN(state.range(0));
    state.SetBytesProcessed(state.iterations() * bytes.size());
}
BENCHMARK(PropertyListReadsSnippets)
    ->RangeMultiplier(10)
    ->Range(1000, 100000)
    ->Complexity(benchmark::oN)
    ->Unit(benchmark::kMillisecond);

void ClipyImportAtTheSnippetLimit(benchmark::State& state) {
    QByteArray xml = "<folders><folder><title>f</title><snippets>";
    // Exactly maxImportSnippets snippets in one folder, so the import reaches the limit without
    // passing it.
    for (qsizetype i = 0; i < ClipyXML::maxImportSnippets; ++i)
        xml +=
            "<snippet><title>t" + QByteArray::number(i) + "</title><content>c</content></snippet>";
    xml += "</snippets></folder></folders>";
    for (auto _ : state)
        benchmark::DoNotOptimize(ClipyXML::importFolders(xml, QStringLiteral("many.xml")));
    state.SetBytesProcessed(state.iterations() * xml.size());
}
BENCHMARK(ClipyImportAtTheSnippetLimit)->Unit(benchmark::kMillisecond);

void ClipyImportRefuses110MB(benchmark::State& state) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("huge.xml"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write("<folders>");
    // Resizing extends the file well past the nine bytes written, without writing them, so the
    // 110,000,000-byte file costs little to create.
    file.resize(110000000); // sparse
    file.close();
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(ClipyXML::importFolders(path));
            state.SkipWithError("imported instead of refused");
        } catch (const ClipyXML::Error&) {
        }
    }
}
BENCHMARK(ClipyImportRefuses110MB)->Unit(benchmark::kMicrosecond);

// Any import that returns marks the run as an error; ClipyXML::Error is the expected outcome.
void refuseClipy(benchmark::State& state, const QByteArray& xml) {
    for (auto _ : state) {
        try {
            benchmark::DoNotOptimize(ClipyXML::importFolders(xml, QStringLiteral("hostile.xml")));
            state.SkipWithError("imported instead of refused");
        } catch (const ClipyXML::Error&) {
        }
    }
    state.SetBytesProcessed(state.iterations() * xml.size());
}

// The reader compares each attribute with every one before it: unbounded, minutes.
void ClipyImportRefusesAMillionAttributes(benchmark::State& state) {
    QByteArray xml = "<folders";
    for (int i = 0; i < 1000000; ++i)
        xml += " a" + QByteArray::number(i) + "=\"\"";
    refuseClipy(state, xml + "/>");
}
BENCHMARK(ClipyImportRefusesAMillionAttributes)->Unit(benchmark::kMillisecond);

void ClipyImportRefusesDeepNesting(benchmark::State& state) {
    constexpr int depth = 9000000;
    // Each level adds 7 bytes ("<a>" and "</a>"), so the document is about 63,000,000 bytes.
    refuseClipy(state, "<folders>" + QByteArray("<a>").repeated(depth) +
                           QByteArray("</a>").repeated(depth) + "</folders>");
}
BENCHMARK(ClipyImportRefusesDeepNesting)->Unit(benchmark::kMillisecond);

void HistoryRebuild300(benchmark::State& state) {
    QTemporaryDir dir(QDir::homePath() + QStringLiteral("/.cache/tessarin-bench-XXXXXX"));
    Vault vault(dir.path() + QStringLiteral("/Tessarin"), QByteArray(32, 'k'));
    {
        HistoryStore history(vault);
        for (int i = 0; i < 300; ++i)
            history.add(ClipContent({{{QStringLiteral("public.utf8-plain-text"),
                                       QByteArray(2000, 'a') + QByteArray::number(i)}}}),
                        300);
    }
    for (auto _ : state) {
        // Removing the index is paused out, so only opening a store that must rebuild it is timed.
        state.PauseTiming();
        vault.remove(HistoryStore::indexName());
        state.ResumeTiming();
        HistoryStore rebuilt(vault);
        if (rebuilt.records().size() != 300) state.SkipWithError("not all entries came back");
    }
}
// Real time is reported because the rebuild reads 300 files.
BENCHMARK(HistoryRebuild300)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return bench::runBenchmarks(argc, argv, bench::Application::core);
}
