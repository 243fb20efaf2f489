/*
 * Writes a byte buffer into a pipe's write end without blocking the event loop. start() creates a
 * writer, which makes the descriptor non-blocking and writes as much as the pipe takes; if
 * everything went, or the reader is gone, the writer is deleted at once. Otherwise a socket
 * notifier resumes writing whenever the pipe has room, and a single-shot timer deletes the writer
 * after `silence` without room. The destructor closes the descriptor in every case.
 */
#include "platform/wayland/PipeWriter.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <csignal>
#include <ctime>
#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace tessarin {

namespace {

// write() that reports a reader gone as EPIPE instead of ending the process with SIGPIPE.
ssize_t writeWithoutSigpipe(int fd, const char* data, size_t size) {
    sigset_t pipe, old;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    sigset_t pending;
    sigpending(&pending);
    // Standard signals do not queue, so this write's SIGPIPE would merge with one already pending;
    // that earlier one is not consumed below.
    const bool wasPending = sigismember(&pending, SIGPIPE);
    pthread_sigmask(SIG_BLOCK, &pipe, &old);
    const ssize_t n = ::write(fd, data, size);
    const int error = errno;
    if (n < 0 && error == EPIPE && !wasPending) {
        // Take the signal this write raised while it is still blocked.
        const timespec none{0, 0};
        sigtimedwait(&pipe, nullptr, &none);
    }
    // The order matters: unblocking while this write's SIGPIPE is still pending would deliver it.
    pthread_sigmask(SIG_SETMASK, &old, nullptr);
    // sigtimedwait and pthread_sigmask may change errno, and callers check it after the call.
    errno = error;
    return n;
}

} // namespace

void PipeWriter::start(int fd, const QByteArray& data, std::chrono::milliseconds silence,
                       QObject* parent) {
    auto* writer = new PipeWriter(fd, data, silence, parent);
    // True means finished or the reader went away, so no notifier or timer exists yet.
    if (writer->writeSome()) delete writer;
}

PipeWriter::PipeWriter(int fd, const QByteArray& data, std::chrono::milliseconds silence,
                       QObject* parent)
    : QObject(parent), fd_(fd), data_(data), silence_(silence) {
    ::fcntl(fd_, F_SETFL, ::fcntl(fd_, F_GETFL) | O_NONBLOCK);
}

PipeWriter::~PipeWriter() {
    if (fd_ >= 0) ::close(fd_);
}

bool PipeWriter::writeSome() {
    while (written_ < data_.size()) {
        const ssize_t n =
            writeWithoutSigpipe(fd_, data_.constData() + written_, size_t(data_.size() - written_));
        if (n > 0) {
            written_ += n;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && errno == EAGAIN) {
            // The reader has not caught up: go on when the pipe has room again.
            if (!notifier_) {
                notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Write, this);
                connect(notifier_, &QSocketNotifier::activated, this, &PipeWriter::writeMore);
                timer_ = new QTimer(this);
                timer_->setSingleShot(true);
                connect(timer_, &QTimer::timeout, this, &QObject::deleteLater);
            }
            // Restarted on every stall, so the limit counts from the latest time the pipe was
            // full, not from the start.
            timer_->start(silence_);
            return false;
        }
        // n == 0, EPIPE or any other error: nothing more can be written.
        return true; // the reader went away
    }
    return true;
}

void PipeWriter::writeMore() {
    if (!writeSome()) return;
    // deleteLater() runs only on a later turn of the event loop, and the notifier could fire again
    // before then.
    notifier_->setEnabled(false);
    deleteLater();
}

} // namespace tessarin
