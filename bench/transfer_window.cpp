// The transfer window with a full conversation: 300 messages, 100 of them photos of a few MB.
// Targets: the window shown and its conversation painted in under 100 ms, thumbnails filling
// in afterwards; one new message appended and painted in under 16 ms; the main thread never
// waits for an image to decode (its longest stall while 100 thumbnails load is reported).
// A 512 KiB text opens in under 100 ms and scrolls in under 16 ms a step; a flood of 300 such
// texts keeps every turn of the event loop short.
#include "models/AppSettings.h"
#include "support/BenchMain.h"
#include "transfer/TransferController.h"
#include "transfer/TransferSession.h"
#include "ui/transfer/ImageThumbnail.h"
#include "ui/transfer/LongTextView.h"
#include "ui/transfer/MessageBubble.h"
#include "ui/transfer/TransferChat.h"
#include "ui/transfer/TransferView.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QPushButton>
#include <QScrollArea>
#include <QScrollBar>
#include <QSettings>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QThreadPool>
#include <QTimer>
#include <atomic>
#include <benchmark/benchmark.h>
#include <memory>
#include <random>
#include <thread>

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

// 512 KiB of prose in one paragraph: the longest text a device may send, and the hardest
// to lay out (no line break to split at).
QString longText() {
    const QString words = QStringLiteral("The quick brown fox jumps over the lazy dog near "
                                         "https://example.com/a/long/path?with=query 今天 ");
    QString text;
    while (text.toUtf8().size() < 512 * 1024)
        text += words;
    return text;
}

struct LongConversation {
    QTemporaryDir dir;
    QSettings defaults{dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    AppSettings settings{defaults};
    std::unique_ptr<TransferController> controller;
    std::unique_ptr<TransferView> view;
    MessageBubble* bubble = nullptr;

    LongConversation() {
        settings.setEnablesTransfer(true);
        TransferController::Options options;
        options.forcedAddress = QStringLiteral("127.0.0.1");
        controller = std::make_unique<TransferController>(settings, nullptr, nullptr, options);
        controller->activate();
        controller->session()->post(
            TransferMessage::Payload::fromText(longText()),
            TransferMessage::Sender::peer(QStringLiteral("phone-0001"), QStringLiteral("iPhone")));
        controller->setDraft(QStringLiteral("收到"));
        controller->sendDraft();
        view = std::make_unique<TransferView>(
            TransferView::Dependencies{settings, *controller, nullptr, {}});
        view->resize(960, 640);
        showAndPaint(*view);
        bubble = view->findChild<TransferChat*>()->bubbles().first();
    }
};

// From the click on "展开全部" to the window painted with the text open.
void BM_ExpandA512KiBText(benchmark::State& state) {
    LongConversation c;
    auto* expand = c.bubble->findChild<QPushButton*>(QStringLiteral("expand"));
    for (auto _ : state) {
        expand->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
        c.view->repaint();
        state.PauseTiming();
        if (!c.bubble->isExpanded()) state.SkipWithError("the text did not open");
        expand->click(); // closed again for the next round
        QCoreApplication::processEvents();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ExpandA512KiBText)->Unit(benchmark::kMillisecond)->Iterations(10);

// One wheel step (three lines) of the list, painted, with the 512 KiB text open and laid
// out; also the longest turn of the event loop while it was being laid out.
void BM_ScrollStepWithA512KiBTextOpen(benchmark::State& state) {
    LongConversation c;
    c.bubble->findChild<QPushButton*>(QStringLiteral("expand"))->click();
    QElapsedTimer turn;
    turn.start();
    qint64 longestTurn = 0;
    QElapsedTimer limit;
    limit.start();
    while (!c.bubble->longText()->isLaidOut() && limit.elapsed() < 60000) {
        QCoreApplication::processEvents();
        c.view->repaint();
        longestTurn = std::max(longestTurn, turn.restart());
    }
    const qint64 layoutMs = limit.elapsed();
    QScrollBar* bar = c.view->findChild<TransferChat*>()->list()->verticalScrollBar();
    bar->setValue(0);
    int direction = 1;
    for (auto _ : state) {
        const int next = bar->value() + direction * bar->singleStep() * 3;
        if (next >= bar->maximum() || next <= 0) direction = -direction;
        bar->setValue(next);
        c.view->repaint();
    }
    state.counters["layout_ms"] = double(layoutMs);
    state.counters["longest_turn_ms"] = double(longestTurn);
    state.counters["list_height_px"] = double(bar->maximum());
}
BENCHMARK(BM_ScrollStepWithA512KiBTextOpen)->Unit(benchmark::kMillisecond)->Iterations(200);

qint64 residentKiB() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly)) return 0;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').first().toLongLong();
    return 0;
}

// A device posts 300 texts of 512 KiB within 8 s while the window is open: the main
// thread's longest turn (the window must stay responsive) and what the window adds to the
// memory beyond the texts themselves, which the session holds once (300 MiB as UTF-16).
void BM_FloodOf300LongTexts(benchmark::State& state) {
    for (auto _ : state) {
        QTemporaryDir dir;
        QSettings defaults(dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat);
        AppSettings settings(defaults);
        settings.setEnablesTransfer(true);
        TransferController::Options options;
        options.forcedAddress = QStringLiteral("127.0.0.1");
        TransferController controller(settings, nullptr, nullptr, options);
        controller.activate();
        TransferView view(TransferView::Dependencies{settings, controller, nullptr, {}});
        view.resize(960, 640);
        showAndPaint(view);
        const QByteArray body = longText().toUtf8().left(512 * 1024);
        const QByteArray head = "POST /t/" + controller.session()->token().toLatin1() +
                                "/text HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "X-Tessarin-Device: flood-device-01\r\nX-Tessarin-Kind: phone\r\n"
                                "X-Tessarin-Name: flood\r\nContent-Length: " +
                                QByteArray::number(body.size()) + "\r\n\r\n";
        const quint16 port = controller.port();
        const qint64 before = residentKiB();
        std::atomic<int> answered = 0;
        std::atomic<int> accepted = 0;
        std::thread device([&] {
            for (int i = 0; i < 300; ++i) {
                QTcpSocket socket;
                socket.connectToHost(QStringLiteral("127.0.0.1"), port);
                if (!socket.waitForConnected(5000)) continue;
                socket.write(head + body);
                QByteArray answer;
                while (socket.state() == QAbstractSocket::ConnectedState &&
                       socket.waitForReadyRead(5000))
                    answer += socket.readAll();
                if (answer.startsWith("HTTP/1.1 200")) ++accepted;
                ++answered;
                std::this_thread::sleep_for(std::chrono::milliseconds(8000 / 300));
            }
        });
        QElapsedTimer turn;
        turn.start();
        qint64 longestTurn = 0;
        auto* chat = view.findChild<TransferChat*>();
        QElapsedTimer limit;
        limit.start();
        while ((answered < 300 || chat->bubbles().size() < controller.messages().size()) &&
               limit.elapsed() < 120000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            view.repaint();
            longestTurn = std::max(longestTurn, turn.restart());
        }
        device.join();
        state.counters["messages_shown"] = double(chat->bubbles().size());
        state.counters["longest_turn_ms"] = double(longestTurn);
        state.counters["rss_growth_MiB"] = double(residentKiB() - before) / 1024;
        state.counters["accepted"] = double(accepted);
        state.counters["seconds"] = double(limit.elapsed()) / 1000;
    }
}
BENCHMARK(BM_FloodOf300LongTexts)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    return bench::runBenchmarks(argc, argv, bench::Application::widgets);
}
