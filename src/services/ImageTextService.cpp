/*
 * Reads text out of image history entries one at a time: ids wait in a queue, a single-shot timer
 * paces each start, and the recogniser's finished signal stores the result in the history and
 * schedules the next one. current_ marks the single image being read. New recordings go to the
 * front of the queue and the older history to the back. Switching the setting off cancels the read
 * in progress and keeps its place in the queue.
 */
#include "services/ImageTextService.h"

#include "models/AppSettings.h"
#include "models/ClipRecord.h"
#include "models/PasteboardType.h"
#include "seams/TextRecognizer.h"
#include "storage/HistoryStore.h"

#include <algorithm>
#include <utility>

namespace tessarin {

ImageTextService::ImageTextService(HistoryStore& history, TextRecognizer& recognizer,
                                   AppSettings& settings, std::chrono::milliseconds pause,
                                   QObject* parent)
    : QObject(parent), history_(history), recognizer_(recognizer), settings_(settings) {
    next_.setSingleShot(true);
    next_.setInterval(pause);
    connect(&next_, &QTimer::timeout, this, &ImageTextService::startNext);
    connect(&recognizer_, &TextRecognizer::finished, this, &ImageTextService::finish);
    connect(&settings_, &AppSettings::recognizesImageTextChanged, this, [this](bool on) {
        // Switching on only schedules, since the queue was kept while the setting was off.
        if (on) return scheduleNext();
        // Switched off: the image being read goes back to the front, for when it is on again.
        next_.stop();
        if (current_.isNull()) return;
        recognizer_.cancel();
        queue_.prepend(std::exchange(current_, QUuid()));
    });
}

ImageTextService::~ImageTextService() {
    if (!current_.isNull()) recognizer_.cancel();
}

bool ImageTextService::enabled() const {
    return settings_.recognizesImageText() && recognizer_.missingPackages().isEmpty();
}

bool ImageTextService::wanted(QUuid id) const {
    // An id that is being read, already queued, or already has stored text is not taken again.
    if (id == current_ || queue_.contains(id) || history_.imageTexts().contains(id)) return false;
    const auto& records = history_.records();
    return std::any_of(records.cbegin(), records.cend(), [&](const ClipRecord& record) {
        return record.id == id && record.kind == ClipKind::image;
    });
}

void ImageTextService::recorded(const ClipRecord& record) {
    if (record.kind != ClipKind::image || !wanted(record.id)) return;
    queue_.prepend(record.id);
    scheduleNext();
}

void ImageTextService::queueHistory() {
    // The existing history is queued at most once for each service.
    if (std::exchange(historyQueued_, true)) return;
    for (const ClipRecord& record : history_.records())
        if (record.kind == ClipKind::image && wanted(record.id)) queue_.append(record.id);
    scheduleNext();
}

void ImageTextService::scheduleNext() {
    // While a read runs or the timer waits, either one will call back here later.
    if (!current_.isNull() || next_.isActive()) return;
    if (queue_.isEmpty()) {
        // idle is emitted only when nothing is waiting; a disabled service with a non-empty queue
        // stays silent.
        Q_EMIT idle();
        return;
    }
    if (enabled()) next_.start();
}

void ImageTextService::startNext() {
    // Skipped ids are dropped from the queue, and the loop stops as soon as one read has started.
    while (!queue_.isEmpty() && current_.isNull() && enabled()) {
        const QUuid id = queue_.takeFirst();
        if (history_.imageTexts().contains(id)) continue;
        // Loading removes an entry whose file has gone; one that has left is skipped.
        const auto content = history_.content(id);
        if (!content || content->kind() != ClipKind::image) continue;
        auto image = content->representation(PasteboardType::png);
        // PNG is preferred and TIFF taken otherwise; an image with neither is dropped.
        if (!image) image = content->representation(PasteboardType::tiff);
        if (!image) continue;
        current_ = id;
        recognizer_.recognize(*image);
    }
    // With nothing started, either the queue is now empty and idle is emitted, or the service is
    // disabled and it waits.
    if (current_.isNull()) scheduleNext();
}

void ImageTextService::finish(const Recognition& result) {
    const QUuid id = std::exchange(current_, QUuid());
    // A finished signal with no read in progress, such as one arriving after a cancel, is ignored.
    if (id.isNull()) return;
    switch (result.outcome) {
    case Recognition::Outcome::read:
        history_.setImageText(id, result.text);
        Q_EMIT imageRead(id);
        break;
    case Recognition::Outcome::failed:
        // Kept as showing no words, so it is not tried at every start.
        history_.setImageText(id, QString());
        Q_EMIT imageRead(id);
        break;
    case Recognition::Outcome::unavailable:
        // Tried again once the recogniser can run (after the next start).
        queue_.prepend(id);
        // Returning without scheduleNext stops the queue until something else schedules it.
        return;
    }
    scheduleNext();
}

} // namespace tessarin
