#pragma once

#include <QThread>

#include <functional>
#include <mutex>
#include <unordered_set>
#include <vector>

namespace tessarin::detail {

class ServerEngine;
class ServerPostman;

// The one thread every transfer server runs on. It starts with the first server and runs
// until the application ends, so that no server has to wait for a thread of its own to end:
// a server that is let go finishes its connections here while the main thread goes on.
//
// Calls from other threads go through post(): into a mailbox under this thread's lock, and
// Qt's event queue only wakes a postman on the thread to take them. Each hand-off is thus
// ordered by a lock that ThreadSanitizer sees; the locks inside Qt's queue it cannot see
// (Qt is built without it), and every call handed over there would look like a race.
class ServerThread : public QThread {
public:
    static QThread* get();

    static void add(ServerEngine* engine);
    static void remove(ServerEngine* engine);

    // Runs `call` on the server thread after the calls posted before it; from any thread.
    // Dropped once the application has ended the thread.
    static void post(std::function<void()> call);
    // Runs the calls posted so far. On the server thread, by its postman.
    static void deliver();

    // Cuts whatever still runs and ends the thread. At the end of the process only.
    static void end();

protected:
    void run() override;

private:
    ServerThread();

    static std::mutex& lock();
    static ServerThread*& instance();
    static std::unordered_set<ServerEngine*>& engines();
    static std::vector<std::function<void()>>& mail();
    // Lives on the thread while its event loop runs; null before and after.
    static ServerPostman*& postman();
    // With lock() held.
    static void wakePostman();
};

} // namespace tessarin::detail
