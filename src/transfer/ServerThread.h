#pragma once

#include <QCoreApplication>
#include <QThread>

#include <cstdlib>
#include <mutex>
#include <unordered_set>

namespace tessarin::detail {

class ServerEngine;

// The one thread every transfer server runs on. It starts with the first server and runs
// until the application ends, so that no server has to wait for a thread of its own to end:
// a server that is let go finishes its connections here while the main thread goes on.
class ServerThread {
public:
    static QThread* get() {
        std::lock_guard guard(lock());
        if (!instance()) {
            instance() = new ServerThread;
            static bool cleanupRegistered = false;
            if (!cleanupRegistered) {
                cleanupRegistered = true;
                // Whichever comes first: the application object going, or the process ending.
                qAddPostRoutine(&ServerThread::end);
                std::atexit(&ServerThread::end);
            }
        }
        return &instance()->thread_;
    }

    static void add(ServerEngine* engine) {
        std::lock_guard guard(lock());
        engines().insert(engine);
    }
    static void remove(ServerEngine* engine) {
        std::lock_guard guard(lock());
        engines().erase(engine);
    }

    // Cuts whatever still runs and ends the thread. At the end of the process only.
    static void end();

private:
    ServerThread() {
        thread_.setObjectName(QStringLiteral("Tessarin.transfer.server"));
        thread_.start();
    }

    static std::mutex& lock() {
        static std::mutex mutex;
        return mutex;
    }
    static ServerThread*& instance() {
        static ServerThread* running = nullptr;
        return running;
    }
    static std::unordered_set<ServerEngine*>& engines() {
        static std::unordered_set<ServerEngine*> all;
        return all;
    }

    QThread thread_;
};

} // namespace tessarin::detail
