/*
 * Reads data another program writes into pipes, one pipe per MIME type, either asynchronously
 * through a Job driven by a socket notifier and timers or synchronously with poll. The Receive
 * callback hands the write end to whoever will fill it; each result maps a type to its bytes, or
 * to nothing when it could not be read. cancel() raises generation_ and deletes running jobs, and
 * a finished job's callback runs only if the generation it began under still holds.
 */
#include "platform/wayland/PipeReader.h"

#include <QPointer>
#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

namespace tessarin {

namespace {

using Clock = std::chrono::steady_clock;
constexpr qsizetype chunk = 64 * 1024;

// A pipe whose read end does not block; the write end goes to the other program as it is.
bool openPipe(int fds[2]) {
    // Both ends are close-on-exec; only the read end becomes non-blocking.
    if (::pipe2(fds, O_CLOEXEC) != 0) return false;
    ::fcntl(fds[0], F_SETFL, ::fcntl(fds[0], F_GETFL) | O_NONBLOCK);
    return true;
}

enum class Step { more, end, failed };

// Reads what is there now; `end` at end of file.
Step readAvailable(int fd, QByteArray& data) {
    // Reads in 64 KiB steps until the pipe is empty for now (more), closed by the writer (end), or
    // failing.
    for (;;) {
        const qsizetype size = data.size();
        data.resize(size + chunk);
        const ssize_t n = ::read(fd, data.data() + size, chunk);
        // errno is saved before resize, which may change it; on failure n is -1 and the array
        // shrinks back to its former size.
        const int error = errno;
        data.resize(size + qMax<ssize_t>(n, 0));
        if (n > 0) continue;
        if (n == 0) return Step::end;
        if (error == EINTR) continue;
        return error == EAGAIN ? Step::more : Step::failed;
    }
}

int millisecondsUntil(Clock::time_point deadline) {
    // Rounded up, so 0.3 ms left waits 1 ms rather than 0; a passed deadline gives 0.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    return int(qMax<qint64>(left.count(), 0));
}

} // namespace

// One asynchronous read: its types one after the other, each on its own pipe.
class PipeReader::Job : public QObject {
public:
    // Parented to the reader and listed in jobs_; the total deadline covers all its types, and the
    // first pipe opens inside the constructor.
    Job(PipeReader* owner, Receive receive, QStringList formats, qint64 byteLimit, Done done)
        : QObject(owner), owner_(owner), generation_(owner->generation_),
          receive_(std::move(receive)), formats_(std::move(formats)), byteLimit_(byteLimit),
          done_(std::move(done)), deadline_(Clock::now() + owner->limits_.total) {
        owner_->jobs_.insert(this);
        silence_.setSingleShot(true);
        // Silence ends the current type as incomplete and moves on.
        connect(&silence_, &QTimer::timeout, this, [this] { endFormat(false); });
        next();
    }
    ~Job() override {
        closeFd();
        owner_->jobs_.remove(this);
    }

private:
    void next() {
        // Past the deadline or without a pipe, each remaining type is recorded as unread in turn.
        if (index_ >= formats_.size()) return finish();
        int fds[2];
        if (Clock::now() >= deadline_ || !openPipe(fds)) {
            result_.read.insert(formats_[index_++], std::nullopt);
            return next();
        }
        receive_(formats_[index_], fds[1]);
        ::close(fds[1]);
        fd_ = fds[0];
        data_.clear();
        notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &Job::readSome);
        armSilence();
    }

    void armSilence() {
        // Restarted after each read that leaves the pipe open, bounded by the deadline: silence
        // 500 ms with 200 ms left waits 200 ms.
        silence_.start(qMin(int(owner_->limits_.silence.count()), millisecondsUntil(deadline_)));
    }

    void readSome() {
        const Step step = readAvailable(fd_, data_);
        // The limit counts completed types plus the current one; crossing it ends the whole job,
        // and the types not yet read are absent from the result.
        if (total_ + data_.size() > byteLimit_) {
            result_.exceeded = true;
            closeFd();
            return finish();
        }
        if (step == Step::more) return armSilence();
        endFormat(step == Step::end);
    }

    // The current type is read (or could not be): on to the next.
    void endFormat(bool complete) {
        closeFd();
        // Only complete types add to the running total.
        if (complete) total_ += data_.size();
        const QString format = formats_[index_++];
        if (complete)
            result_.read.insert(format, data_);
        else
            result_.read.insert(format, std::nullopt);
        data_.clear();
        next();
    }

    void closeFd() {
        silence_.stop();
        // This may run inside the notifier's own signal.
        if (notifier_) {
            notifier_->setEnabled(false);
            // Deleted later because the notifier may be emitting the signal that led here.
            notifier_->deleteLater();
        }
        notifier_ = nullptr;
        if (fd_ >= 0) ::close(fd_);
        fd_ = -1;
    }

    void finish() {
        // Told after this call stack, and only while no cancel() came in between.
        QPointer<PipeReader> owner = owner_;
        const quint64 generation = generation_;
        QMetaObject::invokeMethod(
            owner_,
            [owner, generation, done = std::move(done_), result = std::move(result_)] {
                if (owner && owner->generation_ == generation) done(result);
            },
            Qt::QueuedConnection);
        deleteLater();
    }

    PipeReader* owner_;
    quint64 generation_;
    Receive receive_;
    QStringList formats_;
    qint64 byteLimit_;
    Done done_;
    Clock::time_point deadline_;
    qsizetype index_ = 0;
    qint64 total_ = 0;
    int fd_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    QTimer silence_;
    QByteArray data_;
    Result result_;
};

PipeReader::PipeReader(ClipboardMime::ReadLimits limits, QObject* parent)
    : QObject(parent), limits_(limits) {}

PipeReader::~PipeReader() {
    cancel();
}

void PipeReader::read(const Receive& receive, const QStringList& formats, qint64 byteLimit,
                      Done done) {
    // The job owns itself through its parent and jobs_, and ends with deleteLater or cancel().
    new Job(this, receive, formats, byteLimit, std::move(done));
}

PipeReader::Result PipeReader::readNow(const Receive& receive, const QStringList& formats) {
    Result result;
    // One silence deadline covers every type together, and the calling thread blocks until each is
    // read or the time is up.
    const Clock::time_point deadline = Clock::now() + limits_.silence;
    for (const QString& format : formats) {
        int fds[2];
        if (!openPipe(fds)) {
            result.read.insert(format, std::nullopt);
            continue;
        }
        receive(format, fds[1]);
        ::close(fds[1]);
        QByteArray data;
        Step step = Step::more;
        while (step == Step::more) {
            step = readAvailable(fds[0], data);
            if (step != Step::more) break;
            pollfd p{fds[0], POLLIN, 0};
            const int wait = millisecondsUntil(deadline);
            // A poll timeout, or no time left, marks the type failed.
            if (wait == 0 || ::poll(&p, 1, wait) == 0) step = Step::failed;
        }
        ::close(fds[0]);
        result.read.insert(format, step == Step::end ? std::optional(data) : std::nullopt);
    }
    return result;
}

// jobs_ is copied because each job's destructor removes itself from it; the raised generation also
// drops callbacks already queued by finished jobs.
void PipeReader::cancel() {
    ++generation_;
    const QSet<Job*> jobs = jobs_;
    for (Job* job : jobs)
        delete job;
}

} // namespace tessarin
