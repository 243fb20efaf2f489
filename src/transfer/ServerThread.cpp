#include "transfer/ServerThread.h"

#include "transfer/ServerEngine.h"

#include <QAbstractEventDispatcher>
#include <QMetaObject>

#include <vector>

namespace tessarin::detail {

void ServerThread::end() {
    ServerThread* ending = nullptr;
    {
        std::lock_guard guard(lock());
        std::swap(ending, instance());
    }
    if (!ending) return;
    // The engines live on the thread, so they go there; their connections go with them.
    if (QObject* dispatcher = QAbstractEventDispatcher::instance(&ending->thread_)) {
        QMetaObject::invokeMethod(
            dispatcher,
            [] {
                std::vector<ServerEngine*> left;
                {
                    std::lock_guard guard(lock());
                    left.assign(engines().begin(), engines().end());
                }
                for (ServerEngine* engine : left)
                    delete engine;
            },
            Qt::BlockingQueuedConnection);
    }
    ending->thread_.quit();
    ending->thread_.wait();
    delete ending;
}

} // namespace tessarin::detail
