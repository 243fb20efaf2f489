// The transfer window with a full conversation: 300 messages, 100 of them photos of a few MB.
// Targets: the window shown and its conversation painted in under 100 ms, thumbnails filling
// in afterwards; one new message appended and painted in under 16 ms; the main thread never
// waits for an image to decode (its longest stall while 100 thumbnails load is reported).
#include "models/AppSettings.h"
#include "transfer/TransferController.h"
#include "transfer/TransferSession.h"
#include "ui/transfer/ImageThumbnail.h"
#include "ui/transfer/TransferChat.h"
#include "ui/transfer/TransferView.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QImage>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <memory>
#include <random>

namespace {

using namespace tessarin;

// A noisy photo-sized JPEG, a few MB on disk, as a phone camera makes them.
QString writePhoto(const QString& folder, int seed) {
    QImage image(3000, 2250, QImage::Format_RGB32);
    std::mt19937 random(seed);
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            line[x] =
                qRgb(int(x / 12 + random() % 64), int(y / 9 + random() % 64), int(random() % 256));
    }
    const QString path = QStringLiteral("%1/IMG_%2.jpg").arg(folder).arg(seed);
    image.save(path, "JPEG", 92);
    return path;
}

struct Conversation {
    QTemporaryDir dir;
    QSettings defaults{dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    AppSettings settings{defaults};
    std::unique_ptr<TransferController> controller;

    Conversation() {
        settings.setEnablesTransfer(true);
        TransferController::Options options;
        options.forcedAddress = QStringLiteral("127.0.0.1");
        controller = std::make_unique<TransferController>(settings, nullptr, nullptr, options);
        controller->activate();
        QStringList photos;
        for (int i = 0; i < 10; ++i)
            photos.append(writePhoto(dir.path(), i));
        auto session = controller->session();
        for (int i = 0; i < 299; ++i) {
            if (i % 3 == 0) {
                session->post(TransferMessage::Payload::fromFile(photos[(i / 3) % 10]),
                              TransferMessage::Sender::peer(QStringLiteral("phone-0001"),
                                                            QStringLiteral("iPhone")));
            } else if (i % 3 == 1) {
                session->post(
                    TransferMessage::Payload::fromText(
                        QStringLiteral("消息 %1：今天下午的会议改到三点，地点不变。").arg(i)),
                    TransferMessage::Sender::mac());
            } else {
                session->post(
                    TransferMessage::Payload::fromText(QString(80 + i, u'字') +
                                                       QStringLiteral("\nhttps://example.com/")),
                    TransferMessage::Sender::peer(QStringLiteral("phone-0001"),
                                                  QStringLiteral("iPhone")));
            }
        }
        // The 300th, typed here, publishes them all.
        controller->setDraft(QStringLiteral("最后一条"));
        controller->sendDraft();
    }
};

Conversation& conversation() {
    static Conversation shared;
    return shared;
}

std::unique_ptr<TransferView> makeView(Conversation& c) {
    auto view = std::make_unique<TransferView>(
        TransferView::Dependencies{c.settings, *c.controller, nullptr, {}});
    view->resize(960, 640);
    return view;
}

// What the user waits for: the window shown, its layout settled, the list scrolled to the
// newest message (both are posted to the event loop) and everything painted.
void showAndPaint(TransferView& view) {
    view.show();
    QCoreApplication::sendPostedEvents();
    QCoreApplication::sendPostedEvents();
    view.repaint();
}

// Whether the newest message is on screen, as the user expects after opening.
bool showsNewest(TransferView& view) {
    auto* list = view.findChild<TransferChat*>()->list();
    return list->verticalScrollBar()->maximum() > 0 &&
           list->verticalScrollBar()->value() == list->verticalScrollBar()->maximum();
}

void waitForThumbnails() {
    ImageThumbnail::readers().waitForDone();
    QCoreApplication::processEvents();
}

void BM_ShowWindowUntilConversationPainted(benchmark::State& state) {
    Conversation& c = conversation();
    for (auto _ : state) {
        auto view = makeView(c);
        showAndPaint(*view);
        state.PauseTiming();
        if (!showsNewest(*view)) state.SkipWithError("the newest message is not on screen");
        waitForThumbnails();
        view.reset();
        state.ResumeTiming();
    }
    state.counters["messages"] = double(c.controller->messages().size());
}
BENCHMARK(BM_ShowWindowUntilConversationPainted)->Unit(benchmark::kMillisecond)->Iterations(10);

// The longest the main loop goes without turning while the thumbnails of a freshly shown
// window decode; decoding on the main thread would show here as hundreds of milliseconds.
void BM_MainThreadStallWhileThumbnailsLoad(benchmark::State& state) {
    Conversation& c = conversation();
    qint64 worst = 0;
    for (auto _ : state) {
        auto view = makeView(c);
        showAndPaint(*view);
        QElapsedTimer sinceLastTurn;
        sinceLastTurn.start();
        QTimer beat;
        beat.setInterval(1);
        QObject::connect(&beat, &QTimer::timeout,
                         [&] { worst = std::max(worst, sinceLastTurn.restart()); });
        beat.start();
        const auto thumbnails = view->findChildren<ImageThumbnail*>();
        QList<ImageThumbnail*> onScreen;
        for (ImageThumbnail* thumbnail : thumbnails)
            if (!thumbnail->visibleRegion().isEmpty()) onScreen.append(thumbnail);
        const auto allLoaded = [](const QList<ImageThumbnail*>& some) {
            return std::all_of(some.begin(), some.end(),
                               [](ImageThumbnail* t) { return t->isLoaded(); });
        };
        QElapsedTimer limit;
        limit.start();
        qint64 onScreenLoaded = -1;
        while (limit.elapsed() < 30000 && !allLoaded(thumbnails)) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            if (onScreenLoaded < 0 && allLoaded(onScreen)) onScreenLoaded = limit.elapsed();
        }
        beat.stop();
        state.counters["thumbnails"] = double(thumbnails.size());
        state.counters["on_screen"] = double(onScreen.size());
        state.counters["on_screen_loaded_ms"] = double(onScreenLoaded);
        state.counters["all_loaded_ms"] = double(limit.elapsed());
        waitForThumbnails();
    }
    state.counters["longest_stall_ms"] = double(worst);
}
BENCHMARK(BM_MainThreadStallWhileThumbnailsLoad)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_AppendOneMessageAndPaint(benchmark::State& state) {
    Conversation& c = conversation();
    auto view = makeView(c);
    showAndPaint(*view);
    waitForThumbnails();
    int n = 0;
    for (auto _ : state) {
        c.controller->setDraft(QStringLiteral("新消息 %1").arg(++n));
        c.controller->sendDraft();            // at 300 messages the oldest one leaves
        QCoreApplication::sendPostedEvents(); // its place in the list
        view->repaint();
    }
    waitForThumbnails();
}
BENCHMARK(BM_AppendOneMessageAndPaint)->Unit(benchmark::kMillisecond)->Iterations(50);

} // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("DISPLAY")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
