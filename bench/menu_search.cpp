// Type-to-find in the open main menu: 300 history entries whose titles are 200 mixed Chinese
// and Latin characters, 1,000 snippets in 50 folders. Each keystroke of a few typed queries
// (the first one after opening builds the search index) is timed from the key to the end of
// the menu's first paint. Targets: p99 < 16 ms per keystroke; folding and pinyin lookup of a
// 200-character title < 20 µs.
#include "menu/MenuController.h"
#include "menu/MenuWidget.h"
#include "models/PasteboardType.h"
#include "models/Snippet.h"
#include "services/MenuSearch.h"
#include "support/BenchMain.h"
#include "support/MenuWorld.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <random>

namespace {

using namespace tessarin;

const QString hanzi = QStringLiteral(
    "的一是不了人我在有他这中大来上国个到说们为子和你地出道也时年得就那要下以生会自着去之过家学"
    "对可她里后小么心多天而能好都然没日于起还发成事只作当想看文无开手十用主行方又如前所本见经头"
    "面公同三已老从动两长知民样现分将外但身些与高意进把法此实回二理美点月明其种声全工己话儿者向"
    "情部正名定女问力机给等几很业最间新什打便位因重被走电四第门相次东政海口使教西再平真听世气信"
    "北少关并内加化由却代军产入先山五太水万市眼体别处总才场师书比住员九笑性通目华报立马命张活难");
const char* const words[] = {"report", "invoice", "meeting", "password", "server",
                             "linux",  "deploy",  "budget",  "draft",    "hello",
                             "world",  "release", "2024",    "v1.2",     "https://example.org/a",
                             "todo",   "shanghai"};

QString mixedText(std::mt19937& random, int length) {
    QString text;
    while (text.size() < length) {
        if (random() % 3 == 0) {
            text += QString::fromLatin1(words[random() % std::size(words)]) + QLatin1Char(' ');
        } else {
            for (int n = 2 + int(random() % 6); n > 0; --n)
                text += hanzi[int(random() % hanzi.size())];
        }
    }
    return text.left(length);
}

struct World : bench::MenuWorld {
    World() {
        std::mt19937 random(25);
        for (int i = 0; i < 300; ++i) {
            const QByteArray text = mixedText(random, 200).toUtf8();
            history.add(ClipContent({{{PasteboardType::plainText, text}}}), 300);
        }
        for (int f = 0; f < 50; ++f) {
            const QUuid folder = snippets.addFolder(QStringLiteral("分组 %1").arg(f));
            for (int s = 0; s < 20; ++s) {
                Snippet snippet;
                snippet.title = mixedText(random, 12);
                snippet.content = mixedText(random, 120);
                snippet.isSecret = s % 7 == 3;
                snippets.addSnippet(snippet, folder);
            }
        }
        snippets.flushPendingSave();
    }
    static World& shared() {
        static World world;
        return world;
    }
};

void BM_FoldAndLookUpTitle200(benchmark::State& state) {
    std::mt19937 random(7);
    const QString title = mixedText(random, 200);
    for (auto _ : state)
        benchmark::DoNotOptimize(SearchText(title));
    state.SetLabel("target < 20 us");
}
BENCHMARK(BM_FoldAndLookUpTitle200)->Unit(benchmark::kMicrosecond);

void BM_MatchQueryAgainstTitle200(benchmark::State& state) {
    std::mt19937 random(7);
    const SearchText title(mixedText(random, 200));
    const SearchQuery query(QStringLiteral("zhong report"));
    for (auto _ : state)
        benchmark::DoNotOptimize(query.matches({&title}));
}
BENCHMARK(BM_MatchQueryAgainstTitle200)->Unit(benchmark::kMicrosecond);

void sendKey(QWidget* to, int key, const QString& text) {
    QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
    QCoreApplication::sendEvent(to, &press);
}

// Opens the status menu, types the keys, closes it; returns each key's time to first paint.
std::vector<double> typeInOpenMenu(MenuController& controller, const QString& keys) {
    std::vector<double> ms;
    MenuWidget* menu = controller.statusMenu();
    menu->popup(controller.prepareStatusMenu());
    QCoreApplication::processEvents();
    for (QChar c : keys) {
        QElapsedTimer timer;
        timer.start();
        if (c == QLatin1Char('<'))
            sendKey(menu, Qt::Key_Backspace, {});
        else
            sendKey(menu, c.isLetter() ? Qt::Key_A + (c.unicode() - 'a') : c.unicode(), c);
        menu->repaint();
        ms.push_back(double(timer.nsecsElapsed()) / 1e6);
    }
    menu->hide();
    QCoreApplication::processEvents();
    return ms;
}

void BM_KeystrokeToFirstPaint(benchmark::State& state) {
    World& world = World::shared();
    MenuController controller(world.dependencies());
    const QString sessions[] = {QStringLiteral("nihao"),    QStringLiteral("report<<<<<<bj"),
                                QStringLiteral("zg rep"),   QStringLiteral("/2024"),
                                QStringLiteral("shanghai"), QStringLiteral("e")};
    std::vector<double> all;
    for (auto _ : state) {
        for (const QString& keys : sessions) {
            const auto ms = typeInOpenMenu(controller, keys);
            all.insert(all.end(), ms.begin(), ms.end());
        }
    }
    std::sort(all.begin(), all.end());
    state.counters["p50_ms"] = all[all.size() / 2];
    state.counters["p99_ms"] = all[std::min(all.size() - 1, all.size() * 99 / 100)];
    state.counters["max_ms"] = all.back();
    state.counters["keys"] = double(all.size());
    state.SetLabel("target p99 < 16 ms");
}
BENCHMARK(BM_KeystrokeToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
    return bench::runBenchmarks(argc, argv, bench::Application::widgets);
}
