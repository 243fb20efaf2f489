#pragma once

#include <QByteArray>
#include <QObject>

#include <chrono>

class QSocketNotifier;
class QTimer;

namespace tessarin {

// Writes our clipboard data into a pipe another program reads (a Wayland source's send),
// on the event loop: a slow reader holds nothing up, and one that stops reading for
// `silence` is given up on. Closes the pipe when done and deletes itself.
class PipeWriter : public QObject {
    Q_OBJECT
public:
    // Takes the pipe's write end.
    static void start(int fd, const QByteArray& data, std::chrono::milliseconds silence,
                      QObject* parent);
    ~PipeWriter() override;

private:
    PipeWriter(int fd, const QByteArray& data, std::chrono::milliseconds silence, QObject* parent);
    // Writes what the pipe takes now; true when nothing more is to come of it.
    bool writeSome();
    void writeMore();

    int fd_;
    QByteArray data_;
    qsizetype written_ = 0;
    std::chrono::milliseconds silence_;
    QSocketNotifier* notifier_ = nullptr;
    QTimer* timer_ = nullptr;
};

} // namespace tessarin
