#include "transfer/ServerThread.h"

#include "transfer/ServerEngine.h"
#include "transfer/ServerPostman.h"

#include <QCoreApplication>
#include <QMetaObject>

#include <cstdlib>

namespace tessarin::detail {

ServerThread::ServerThread() {
    setObjectName(QStringLiteral("Tessarin.transfer.server"));
}

QThread* ServerThread::get() {
    std::lock_guard guard(lock());
    if (!instance()) {
        instance() = new ServerThread;
        instance()->start();
        static bool cleanupRegistered = false;
        if (!cleanupRegistered) {
            cleanupRegistered = true;
            // Whichever comes first: the application object going, or the process ending.
            qAddPostRoutine(&ServerThread::end);
            std::atexit(&ServerThread::end);
        }
    }
    return instance();
}

void ServerThread::add(ServerEngine* engine) {
    std::lock_guard guard(lock());
    engines().insert(engine);
}

void ServerThread::remove(ServerEngine* engine) {
    std::lock_guard guard(lock());
    engines().erase(engine);
}

void ServerThread::post(std::function<void()> call) {
    std::lock_guard guard(lock());
    if (!instance()) return;
    mail().push_back(std::move(call));
    // One wake-up takes all the mail that comes before it runs.
    if (mail().size() == 1) wakePostman();
}

void ServerThread::wakePostman() {
    if (postman()) QMetaObject::invokeMethod(postman(), "deliver", Qt::QueuedConnection);
}

void ServerThread::deliver() {
    std::vector<std::function<void()>> calls;
    {
        std::lock_guard guard(lock());
        calls.swap(mail());
    }
    for (const auto& call : calls)
        call();
}

void ServerThread::run() {
    ServerPostman here;
    {
        std::lock_guard guard(lock());
        postman() = &here;
        // Mail posted while the thread was starting.
        if (!mail().empty()) wakePostman();
    }
    exec();

    // The application is ending. The engines live on this thread, so they go here; their
    // connections go with them. Mail not taken yet was meant for them.
    std::vector<ServerEngine*> left;
    std::vector<std::function<void()>> unread;
    {
        std::lock_guard guard(lock());
        postman() = nullptr;
        left.assign(engines().begin(), engines().end());
        unread.swap(mail());
    }
    for (ServerEngine* engine : left)
        delete engine;
}

void ServerThread::end() {
    ServerThread* ending = nullptr;
    {
        std::lock_guard guard(lock());
        std::swap(ending, instance());
    }
    if (!ending) return;
    ending->quit();
    ending->wait();
    delete ending;
}

std::mutex& ServerThread::lock() {
    static std::mutex mutex;
    return mutex;
}

ServerThread*& ServerThread::instance() {
    static ServerThread* running = nullptr;
    return running;
}

// Never destroyed: end() may run from atexit after the static objects are gone.
std::unordered_set<ServerEngine*>& ServerThread::engines() {
    static auto& all = *new std::unordered_set<ServerEngine*>;
    return all;
}

std::vector<std::function<void()>>& ServerThread::mail() {
    static auto& waiting = *new std::vector<std::function<void()>>;
    return waiting;
}

ServerPostman*& ServerThread::postman() {
    static ServerPostman* current = nullptr;
    return current;
}

} // namespace tessarin::detail
