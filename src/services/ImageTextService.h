#pragma once

#include <QList>
#include <QObject>
#include <QTimer>
#include <QUuid>
#include <chrono>

namespace tessarin {

class AppSettings;
class HistoryStore;
class TextRecognizer;
struct ClipRecord;
struct Recognition;

// Has the words in the history's images read, one image at a time, so the menus can find
// an image by them: newly recorded images first, then, once, the images already in the
// history, newest first. The recogniser works in the background; here only an image's
// content is loaded and its words stored. Pauses while the setting is off. Main thread only.
class ImageTextService : public QObject {
    Q_OBJECT
public:
    // `pause` is the breath between two images, so a long backlog leaves the machine room.
    ImageTextService(HistoryStore& history, TextRecognizer& recognizer, AppSettings& settings,
                     std::chrono::milliseconds pause = std::chrono::milliseconds(500),
                     QObject* parent = nullptr);
    ~ImageTextService() override;

    // A record just captured (or moved to the front): read next if it is an unread image.
    void recorded(const ClipRecord& record);
    // Queues every unread image of the history, newest first, behind what is queued; only the
    // first call does anything.
    void queueHistory();

    // What is waiting, next first (for tests).
    const QList<QUuid>& queue() const { return queue_; }
    bool isBusy() const { return !current_.isNull(); }

Q_SIGNALS:
    // The words of an image were stored (tests and benchmarks wait for it).
    void imageRead(QUuid id);
    // The queue ran dry.
    void idle();

private:
    bool enabled() const;
    bool wanted(QUuid id) const;
    void scheduleNext();
    void startNext();
    void finish(const Recognition& result);

    HistoryStore& history_;
    TextRecognizer& recognizer_;
    AppSettings& settings_;
    QTimer next_;
    QList<QUuid> queue_;
    QUuid current_;
    bool historyQueued_ = false;
};

} // namespace tessarin
