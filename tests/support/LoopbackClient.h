#pragma once

#include <QByteArray>

#include <arpa/inet.h>
#include <cerrno>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace tessarin::test {

// A blocking client socket to a port on 127.0.0.1, with a receive time-out so a silent server
// fails the test instead of hanging it. `source` picks the loopback address it comes from,
// so that 127.0.0.2 and 127.0.0.3 act as other devices on the network.
class LoopbackClient {
public:
    explicit LoopbackClient(quint16 port, const char* source = nullptr, int timeoutSeconds = 5) {
        fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        timeval timeout{timeoutSeconds, 0};
        ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
        if (source) {
            sockaddr_in local{};
            local.sin_family = AF_INET;
            ::inet_pton(AF_INET, source, &local.sin_addr);
            ::bind(fd_, reinterpret_cast<sockaddr*>(&local), sizeof local);
        }
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(port);
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
        connectError_ = connected_ ? 0 : errno;
    }
    ~LoopbackClient() { ::close(fd_); }
    LoopbackClient(const LoopbackClient&) = delete;
    LoopbackClient& operator=(const LoopbackClient&) = delete;

    bool connected() const { return connected_; }
    int connectError() const { return connectError_; }
    int fd() const { return fd_; }

    // False when the server stopped taking bytes (closed or reset).
    bool send(const QByteArray& bytes) { return send(bytes.constData(), bytes.size()); }
    bool send(const char* data, qsizetype size) {
        qsizetype done = 0;
        while (done < size) {
            const ssize_t n = ::send(fd_, data + done, size_t(size - done), MSG_NOSIGNAL);
            if (n <= 0) return false;
            done += n;
        }
        return true;
    }
    void closeWrite() { ::shutdown(fd_, SHUT_WR); }

    // Exactly `count` bytes, or fewer when the server closes or is silent.
    QByteArray read(qsizetype count) {
        QByteArray data(count, Qt::Uninitialized);
        qsizetype done = 0;
        while (done < count) {
            const ssize_t n = ::recv(fd_, data.data() + done, size_t(count - done), 0);
            if (n <= 0) break;
            done += n;
        }
        data.truncate(done);
        return data;
    }

    // The response head, up to and with its blank line.
    QByteArray readHead() {
        QByteArray head;
        char c;
        while (!head.endsWith("\r\n\r\n") && ::recv(fd_, &c, 1, 0) == 1)
            head.append(c);
        return head;
    }

    // Everything until the server closes (or the time-out); `closed` tells which.
    QByteArray readAll(bool* closed = nullptr) {
        QByteArray data;
        char chunk[65536];
        for (;;) {
            const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
            if (n > 0) {
                data.append(chunk, n);
                continue;
            }
            if (closed) *closed = n == 0 || errno == ECONNRESET;
            return data;
        }
    }

private:
    int fd_;
    bool connected_;
    int connectError_;
};

} // namespace tessarin::test
