#pragma once

#include "platform/ClipboardMime.h"

#include <QObject>
#include <QStringList>

#include <chrono>
#include <functional>
#include <memory>

namespace tessarin {

// Reads a selection (CLIPBOARD, or PRIMARY) of other programs over an X connection of its
// own, on a thread of its own, so that an owner that is slow or never answers holds up nothing
// else. Requests are served one after the other. Created and used on the main thread.
class X11SelectionReader : public QObject {
    Q_OBJECT
public:
    using Limits = ClipboardMime::ReadLimits;
    struct Result : ClipboardMime::ReadResult {
        // The offered MIME types, in the owner's order, when they were asked for: empty
        // when nobody owns the selection or the owner did not answer.
        QStringList formats;
    };
    using Done = std::function<void(const Result&)>;

    explicit X11SelectionReader(Limits limits = {}, QObject* parent = nullptr,
                                const QString& selection = QStringLiteral("CLIPBOARD"));
    ~X11SelectionReader() override;

    // False without an X11 display (other Qt platforms): then nothing can be read.
    bool isValid() const { return worker_ != nullptr; }

    // The offered types, and the bytes of those that mark the offer (see markerFormats).
    // `done` runs on the main thread, unless the request was cancelled first.
    void readFormats(Done done);
    // The bytes of these MIME types, at most about `byteLimit` of them in all.
    void readData(const QStringList& formats, qint64 byteLimit, Done done);
    // The same, waiting at most `silence` for the whole answer.
    Result readFormatsNow();
    Result readDataNow(const QStringList& formats);
    // Everything asked so far is of no use any more (the selection has a new owner): it
    // ends as soon as it can, without an answer.
    void cancelPending();

private:
    struct Job;
    struct Worker;
    void deliverLater(Job& job, Done done);
    void submit(Job job);
    Result wait(Job job);

    Limits limits_;
    std::unique_ptr<Worker> worker_;
};

} // namespace tessarin
