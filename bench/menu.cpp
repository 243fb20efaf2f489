// Building the status menu: 300 history entries (30 of them images) and 20 snippet folders,
// with thumbnails cached and cold; the items alone and rendered into the menu widget.
// Target: under 16 ms per opening with cached thumbnails.
//
// `bench_menu --seed DATA_FOLDER` instead fills the vault of a real installation (key from
// the desktop's secret store) with that history, for the memory measurement of menu_rss.sh.
#include "menu/MenuController.h"
#include "menu/MenuWidget.h"
#include "models/PasteboardType.h"
#include "models/Snippet.h"
#include "platform/freedesktop/QtKeychainSecretStore.h"
#include "storage/HistoryStore.h"
#include "storage/KeychainKey.h"
#include "storage/SnippetStore.h"
#include "storage/Vault.h"
#include "support/BenchMain.h"
#include "support/MenuWorld.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QPainter>
#include <benchmark/benchmark.h>
#include <cstring>
#include <random>

namespace {

using namespace tessarin;

// The seed fixes the background colour and forty 40×40 squares, so each entry gets its own image
// and every run gets the same one. Corners go up to 599 and 439, so each square ends by 640 and
// 480 and stays inside the 640×480 image.
QByteArray photoPng(int seed) {
    QImage image(640, 480, QImage::Format_RGB32);
    std::mt19937 random(seed);
    image.fill(QColor::fromRgb(random() & 0xffffff));
    QPainter painter(&image);
    for (int i = 0; i < 40; ++i)
        painter.fillRect(int(random() % 600), int(random() % 440), 40, 40,
                         QColor::fromRgb(random() & 0xffffff));
    painter.end();
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return bytes;
}

// 300 entries, every tenth an image, the rest text of varied length.
void fillHistory(HistoryStore& history) {
    // With i % 10 == 0 the entries 0, 10, … 290 become images, 30 in all, and the other 270 are
    // text.
    for (int i = 0; i < 300; ++i) {
        if (i % 10 == 0) {
            history.add(ClipContent({{{PasteboardType::png, photoPng(i)}}}), 300);
        } else {
            QString text = QStringLiteral("条目 %1: ").arg(i);
            // Each text gets 1 + i % 30 words, from 1 to 30: entry 1 gets "word0 word1", and entry
            // 29 gets 30 words.
            for (int w = 0; w < 1 + i % 30; ++w)
                text += QStringLiteral("word%1 ").arg(w);
            history.add(ClipContent({{{PasteboardType::plainText, text.toUtf8()}}}), 300);
        }
    }
}

// 20 folders of 12 snippets, 240 in all, with the fourth snippet of each folder (s == 3) secret,
// so there are 20 secret snippets.
void fillSnippets(SnippetStore& snippets) {
    for (int f = 0; f < 20; ++f) {
        const QUuid folder = snippets.addFolder(QStringLiteral("分组 %1").arg(f));
        for (int s = 0; s < 12; ++s) {
            Snippet snippet;
            snippet.title = QStringLiteral("片段 %1-%2").arg(f).arg(s);
            snippet.content = QStringLiteral("content %1").arg(s);
            snippet.isSecret = s == 3;
            snippets.addSnippet(snippet, folder);
        }
    }
    // The pending save is flushed before returning, so it is not still waiting while benchmarks
    // run or when the seed process ends.
    snippets.flushPendingSave();
}

// The world is built on first use and shared by all three benchmarks, so filling it is never
// timed.
struct World : bench::MenuWorld {
    World() {
        fillHistory(history);
        fillSnippets(snippets);
    }
    static World& shared() {
        static World world;
        return world;
    }
};

void BM_BuildMainMenu_CachedThumbnails(benchmark::State& state) {
    World& world = World::shared();
    MenuController menu(world.dependencies());
    menu.build(MenuKind::main, true); // fills the thumbnail cache
    for (auto _ : state)
        benchmark::DoNotOptimize(menu.build(MenuKind::main, true));
}
BENCHMARK(BM_BuildMainMenu_CachedThumbnails)->Unit(benchmark::kMillisecond);

void BM_OpenMainMenu_CachedThumbnails(benchmark::State& state) {
    World& world = World::shared();
    MenuController menu(world.dependencies());
    MenuWidget widget;
    // The widget gets its items once before the loop, so its first-time setup and the thumbnail
    // cache are both warm when timing starts.
    widget.setItems(menu.build(MenuKind::main, true));
    for (auto _ : state) {
        widget.setItems(menu.build(MenuKind::main, true));
        benchmark::DoNotOptimize(widget.actions().size());
    }
}
BENCHMARK(BM_OpenMainMenu_CachedThumbnails)->Unit(benchmark::kMillisecond);

void BM_OpenMainMenu_ColdThumbnails(benchmark::State& state) {
    World& world = World::shared();
    for (auto _ : state) {
        // A new controller and widget each round start with an empty thumbnail cache, so every
        // image thumbnail is made again inside the timed loop.
        MenuController menu(world.dependencies());
        MenuWidget widget;
        widget.setItems(menu.build(MenuKind::main, true));
        benchmark::DoNotOptimize(widget.actions().size());
    }
}
BENCHMARK(BM_OpenMainMenu_ColdThumbnails)->Unit(benchmark::kMillisecond);

// Fills a real data folder, not the benchmark world. It returns 0 only when the history holds
// exactly 300 records afterwards and 1 otherwise, and main passes that on as the exit status.
int seed(const QString& dataFolder) {
    QtKeychainSecretStore store;
    Vault vault(dataFolder, KeychainKey::loadOrCreate(store, dataFolder));
    HistoryStore history(vault);
    fillHistory(history);
    SnippetStore snippets(vault);
    fillSnippets(snippets);
    return history.records().size() == 300 ? 0 : 1;
}

} // namespace

int main(int argc, char** argv) {
    // Only exactly "--seed FOLDER" takes this path; any other arguments go to the benchmark
    // runner.
    if (argc == 3 && std::strcmp(argv[1], "--seed") == 0) {
        // The seed path never calls runBenchmarks, so it makes its own application object before
        // touching the stores.
        QApplication app(argc, argv);
        return seed(QString::fromLocal8Bit(argv[2]));
    }
    return bench::runBenchmarks(argc, argv, bench::Application::widgets);
}
