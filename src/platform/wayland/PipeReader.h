#pragma once

#include "platform/ClipboardMime.h"

#include <QObject>
#include <QSet>
#include <QStringList>

#include <chrono>
#include <functional>

namespace tessarin {

// Reads the data of MIME types that another program writes into pipes (a Wayland offer's
// receive), one type after the other. Asynchronous reads run on the event loop and never
// block it; a slow or silent writer costs a bounded wait. Main thread only.
class PipeReader : public QObject {
    Q_OBJECT
public:
    using Result = ClipboardMime::ReadResult;
    // Asks the writer for one MIME type and sends the request at once, handing on the write
    // end of a fresh pipe (a copy: the reader closes its own afterwards).
    using Receive = std::function<void(const QString& format, int fd)>;
    using Done = std::function<void(const Result&)>;

    explicit PipeReader(ClipboardMime::ReadLimits limits = {}, QObject* parent = nullptr);
    ~PipeReader() override;

    // Reads these types, at most about `byteLimit` bytes in all, and calls `done` later on
    // the main thread, unless cancelled first.
    void read(const Receive& receive, const QStringList& formats, qint64 byteLimit, Done done);
    // The same, blocking at most `silence` for the whole answer, without a byte limit.
    Result readNow(const Receive& receive, const QStringList& formats);
    // Every read under way ends without an answer.
    void cancel();

private:
    class Job;
    ClipboardMime::ReadLimits limits_;
    QSet<Job*> jobs_;
    // Answers of jobs started before the last cancel() are dropped.
    quint64 generation_ = 0;
};

} // namespace tessarin
