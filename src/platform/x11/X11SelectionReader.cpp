/*
 * Reads an X selection, CLIPBOARD or PRIMARY as named at construction, on a worker thread with a
 * connection of its own, so a slow or silent owner blocks only that thread. Each request becomes a
 * Job queued under the worker's mutex. The worker runs jobs one at a time: it asks the owner for
 * TARGETS and/or the wanted formats through conversions onto a hidden window, and produces a
 * Result. Asynchronous answers are posted back to this object's thread; the Now variants block for
 * a bounded time. cancelPending raises a generation counter that makes every job submitted before
 * it give up both its work and its answer.
 */
#include "platform/x11/X11SelectionReader.h"

#include <QGuiApplication>
#include <QHash>
#include <xcb/xcb.h>

#include <atomic>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <future>
#include <limits>
#include <mutex>
#include <poll.h>
#include <thread>

namespace tessarin {

namespace {

using Clock = std::chrono::steady_clock;

// xcb replies and events are malloc'ed; this frees them however the scope is left.
struct Free {
    void operator()(void* p) const { std::free(p); }
};
template <typename T> using Owned = std::unique_ptr<T, Free>;

// The ring's size: the ninth request reuses the first property.
constexpr int propertyCount = 8;
// How long the worker sleeps between looks at a cancellation while it waits for an owner.
constexpr std::chrono::milliseconds cancelCheck{20};

} // namespace

struct X11SelectionReader::Job {
    // The value of cancelBefore when the job was made; the job counts as cancelled once
    // cancelBefore has grown past it.
    quint64 generation = 0;
    bool wantFormats = false;
    QStringList formats;
    // Counted over all the formats of one job; the TARGETS list does not count toward it.
    qint64 byteLimit = std::numeric_limits<qint64>::max();
    // Called on the worker thread with the answer; not called for a cancelled job.
    std::function<void(Result)> deliver;
};

struct X11SelectionReader::Worker {
    xcb_connection_t* c = nullptr;
    xcb_window_t window = XCB_WINDOW_NONE;
    // clipboard holds the atom of the selection, whichever name the constructor was given.
    xcb_atom_t clipboard = XCB_ATOM_NONE, targets = XCB_ATOM_NONE, incr = XCB_ATOM_NONE;
    // Each request gets a property of its own from this ring, so a late answer to an
    // abandoned request is not mistaken for the current one.
    xcb_atom_t properties[propertyCount] = {};
    int nextProperty = 0;
    // Caches in both directions, filled by atom() and atomNames(). Only the constructor touches
    // them before the thread starts, and only the worker after.
    QHash<QString, xcb_atom_t> atoms;
    QHash<xcb_atom_t, QString> names;
    Limits limits;

    // mutex guards jobs and stopping. cancelBefore is atomic so that either thread can read it
    // without the lock.
    std::mutex mutex;
    std::condition_variable wake;
    std::deque<Job> jobs;
    bool stopping = false;
    // Jobs of an older generation than this are abandoned.
    std::atomic<quint64> cancelBefore{0};
    std::thread thread;

    // Raising cancelBefore to the maximum makes the running job give up at its next check, within
    // about cancelCheck while it waits, so the join does not wait out the limits. Queued jobs are
    // dropped unread.
    ~Worker() {
        {
            std::lock_guard lock(mutex);
            stopping = true;
            cancelBefore = std::numeric_limits<quint64>::max();
        }
        wake.notify_all();
        if (thread.joinable()) thread.join();
        if (c) xcb_disconnect(c);
    }

    bool cancelled(const Job& job) const { return job.generation < cancelBefore.load(); }

    // Interns synchronously and caches the answer, including XCB_ATOM_NONE when no reply came.
    xcb_atom_t atom(const QString& name) {
        if (auto it = atoms.constFind(name); it != atoms.constEnd()) return *it;
        const QByteArray bytes = name.toUtf8();
        Owned<xcb_intern_atom_reply_t> reply(xcb_intern_atom_reply(
            c, xcb_intern_atom(c, 0, uint16_t(bytes.size()), bytes.constData()), nullptr));
        const xcb_atom_t value = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
        atoms.insert(name, value);
        names.insert(value, name);
        return value;
    }

    // The names of these atoms, asked of the server all at once.
    QStringList atomNames(const QList<xcb_atom_t>& list) {
        // Sends every uncached request before reading any reply, so the round trips overlap. An
        // atom whose name cannot be had is left out of the result.
        QList<std::optional<xcb_get_atom_name_cookie_t>> cookies;
        for (xcb_atom_t a : list)
            cookies.append(names.contains(a) ? std::nullopt
                                             : std::optional(xcb_get_atom_name(c, a)));
        QStringList result;
        for (qsizetype i = 0; i < list.size(); ++i) {
            if (cookies[i]) {
                Owned<xcb_get_atom_name_reply_t> reply(
                    xcb_get_atom_name_reply(c, *cookies[i], nullptr));
                if (!reply) continue;
                const QString name = QString::fromUtf8(xcb_get_atom_name_name(reply.get()),
                                                       xcb_get_atom_name_name_length(reply.get()));
                names.insert(list[i], name);
                atoms.insert(name, list[i]);
            }
            if (const auto it = names.constFind(list[i]); it != names.constEnd())
                result.append(*it);
        }
        return result;
    }

    // The next event `match` accepts; nothing at the deadline, on cancellation or when the
    // connection broke. Events it does not accept are dropped: nothing else is asked here.
    template <typename Match>
    Owned<xcb_generic_event_t> waitFor(const Job& job, Clock::time_point deadline, Match match) {
        const int fd = xcb_get_file_descriptor(c);
        for (;;) {
            while (xcb_generic_event_t* raw = xcb_poll_for_event(c)) {
                Owned<xcb_generic_event_t> event(raw);
                if (match(event.get())) return event;
            }
            if (xcb_connection_has_error(c) || cancelled(job)) return nullptr;
            const auto left = deadline - Clock::now();
            if (left <= Clock::duration::zero()) return nullptr;
            pollfd p{fd, POLLIN, 0};
            // Sleeps at most cancelCheck per round so a cancellation is noticed quickly. For
            // example, with 7.3 ms left it polls for 8 ms.
            const auto slice = std::min<Clock::duration>(left, cancelCheck);
            ::poll(&p, 1, int(std::chrono::ceil<std::chrono::milliseconds>(slice).count()));
        }
    }

    // The whole value of our property, deleted afterwards (which also tells an owner
    // sending in increments that we are ready for the next part).
    std::optional<std::pair<xcb_atom_t, QByteArray>> takeProperty(xcb_atom_t property) {
        QByteArray bytes;
        xcb_atom_t type = XCB_ATOM_NONE;
        uint32_t offset = 0;
        for (;;) {
            Owned<xcb_get_property_reply_t> reply(xcb_get_property_reply(
                c,
                xcb_get_property(c, 0, window, property, XCB_GET_PROPERTY_TYPE_ANY, offset,
                                 1u << 22),
                nullptr));
            if (!reply) return std::nullopt;
            type = reply->type;
            const int length = xcb_get_property_value_length(reply.get());
            bytes.append(static_cast<const char*>(xcb_get_property_value(reply.get())), length);
            // Reads up to 1 << 22 32-bit units per request. The offset counts 32-bit units, hence
            // the division by four.
            if (reply->bytes_after == 0 || length <= 0) break;
            offset += uint32_t(length) / 4;
        }
        xcb_delete_property(c, window, property);
        xcb_flush(c);
        return std::pair{type, bytes};
    }

    // Asks the owner for one target and reads the answer, in increments when it sends so.
    // `total` counts the bytes read by the job so far.
    std::optional<QByteArray> convert(const Job& job, xcb_atom_t target, Clock::time_point end,
                                      qint64& total, bool& exceeded) {
        // The slot is cleared before the request, so a value left by an abandoned request is not
        // read as this answer.
        const xcb_atom_t property = properties[nextProperty++ % propertyCount];
        xcb_delete_property(c, window, property);
        xcb_convert_selection(c, window, clipboard, target, property, XCB_CURRENT_TIME);
        xcb_flush(c);
        // Recomputed for each wait: every answer or increment gets limits.silence to arrive, but
        // never past the job's overall end.
        auto soon = [&] { return std::min(end, Clock::now() + limits.silence); };

        auto answer = waitFor(job, soon(), [&](xcb_generic_event_t* e) {
            if ((e->response_type & 0x7f) != XCB_SELECTION_NOTIFY) return false;
            auto* n = reinterpret_cast<xcb_selection_notify_event_t*>(e);
            // A notice whose property is NONE is the owner refusing the target.
            return n->requestor == window && n->selection == clipboard && n->target == target &&
                   (n->property == property || n->property == XCB_ATOM_NONE);
        });
        if (!answer) return std::nullopt;
        if (reinterpret_cast<xcb_selection_notify_event_t*>(answer.get())->property ==
            XCB_ATOM_NONE)
            return std::nullopt; // refused
        auto value = takeProperty(property);
        if (!value) return std::nullopt;
        // The total runs across the whole job. For example, with a limit of 100, reading 60 and
        // then 50 makes 110, so the second read fails and exceeded is set.
        auto count = [&](qsizetype n) {
            total += n;
            exceeded = total > job.byteLimit;
            return !exceeded;
        };
        // Any type but INCR is the whole value. INCR means an incremental transfer, which the
        // deletion inside takeProperty has already let begin.
        if (value->first != incr) {
            if (!count(value->second.size())) return std::nullopt;
            return value->second;
        }
        // Sent in increments: each part is a new value of the property, an empty one ends.
        QByteArray data;
        for (;;) {
            auto part = waitFor(job, soon(), [&](xcb_generic_event_t* e) {
                if ((e->response_type & 0x7f) != XCB_PROPERTY_NOTIFY) return false;
                auto* n = reinterpret_cast<xcb_property_notify_event_t*>(e);
                return n->window == window && n->atom == property &&
                       n->state == XCB_PROPERTY_NEW_VALUE;
            });
            if (!part) return std::nullopt;
            auto chunk = takeProperty(property);
            if (!chunk) return std::nullopt;
            if (chunk->second.isEmpty()) return data;
            if (!count(chunk->second.size())) return std::nullopt;
            data.append(chunk->second);
        }
    }

    Result perform(const Job& job) {
        Result result;
        // The whole job, every format included, shares this one deadline of limits.total.
        const Clock::time_point end = Clock::now() + limits.total;
        qint64 total = 0;
        bool exceeded = false;
        QStringList formats = job.formats;
        // The TARGETS reply is counted in none, not in total, so it never uses up the byte limit.
        if (job.wantFormats) {
            bool ignored = false;
            qint64 none = 0;
            const auto list = convert(job, targets, end, none, ignored);
            if (list) {
                QList<xcb_atom_t> offered;
                // The reply is a list of 32-bit atoms. A trailing partial atom is ignored, as are
                // NONE and repeats.
                for (qsizetype i = 0; i + 4 <= list->size(); i += 4) {
                    quint32 a = 0;
                    std::memcpy(&a, list->constData() + i, 4);
                    if (a != XCB_ATOM_NONE && !offered.contains(a)) offered.append(a);
                }
                result.formats = atomNames(offered);
            }
            // For a formats job, the data read is of the formats that markerFormats picks from
            // what is offered.
            formats = ClipboardMime::markerFormats(result.formats);
        }
        for (const QString& format : formats) {
            if (cancelled(job) || exceeded) break;
            // Each format asked for gets an entry; an empty value means refused, timed out or a
            // broken connection.
            result.read.insert(format, convert(job, atom(format), end, total, exceeded));
            // The format that went over the limit is dropped, no further format is read, and
            // result.exceeded tells the caller.
            if (exceeded) result.read.remove(format);
        }
        result.exceeded = exceeded;
        return result;
    }

    // Jobs run one at a time in submit order. Stopping ends the loop even with jobs left.
    void run() {
        for (;;) {
            Job job;
            {
                std::unique_lock lock(mutex);
                wake.wait(lock, [this] { return stopping || !jobs.empty(); });
                if (stopping) return;
                job = std::move(jobs.front());
                jobs.pop_front();
            }
            if (cancelled(job)) continue;
            Result result = perform(job);
            // A job cancelled while it ran is not delivered.
            if (!cancelled(job)) job.deliver(std::move(result));
        }
    }
};

// If Qt is not on X11 or the connection fails, worker_ stays null. submit then drops every job, so
// asynchronous callbacks are never called and the Now calls return an empty Result.
X11SelectionReader::X11SelectionReader(Limits limits, QObject* parent, const QString& selection)
    : QObject(parent), limits_(limits) {
    // Only where Qt itself speaks X11: elsewhere the clipboard is not an X selection.
    if (!qGuiApp || !qGuiApp->nativeInterface<QNativeInterface::QX11Application>()) return;
    auto worker = std::make_unique<Worker>();
    worker->limits = limits;
    worker->c = xcb_connect(nullptr, nullptr);
    if (xcb_connection_has_error(worker->c)) return;
    xcb_connection_t* c = worker->c;
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
    worker->window = xcb_generate_id(c);
    const uint32_t events = XCB_EVENT_MASK_PROPERTY_CHANGE;
    // An off-screen 1x1 input-only window receives the conversions. PropertyChange is selected for
    // the PropertyNotify events of incremental transfers.
    xcb_create_window(c, XCB_COPY_FROM_PARENT, worker->window, screen->root, -10, -10, 1, 1, 0,
                      XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT, XCB_CW_EVENT_MASK,
                      &events);
    // Every atom is interned here, before the thread starts, so the worker finds them cached.
    worker->clipboard = worker->atom(selection);
    worker->targets = worker->atom(QStringLiteral("TARGETS"));
    worker->incr = worker->atom(QStringLiteral("INCR"));
    for (int i = 0; i < propertyCount; ++i)
        worker->properties[i] = worker->atom(QStringLiteral("TESSARIN_SELECTION_%1").arg(i));
    xcb_flush(c);
    Worker* w = worker.get();
    worker->thread = std::thread([w] { w->run(); });
    worker_ = std::move(worker);
}

X11SelectionReader::~X11SelectionReader() = default;

// Notifies only after the lock is released.
void X11SelectionReader::submit(Job job) {
    if (!worker_) return;
    {
        std::lock_guard lock(worker_->mutex);
        worker_->jobs.push_back(std::move(job));
    }
    worker_->wake.notify_one();
}

// deliver runs on the worker thread and only posts. The posted call runs on this object's thread,
// where the generation is checked again, so an answer cancelled after the worker sent it is still
// dropped.
void X11SelectionReader::deliverLater(Job& job, Done done) {
    job.generation = worker_ ? worker_->cancelBefore.load() : 0;
    const quint64 generation = job.generation;
    // The worker is joined before this object goes, so `this` outlives every call of this.
    job.deliver = [this, generation, done = std::move(done)](Result result) {
        QMetaObject::invokeMethod(
            this,
            [this, generation, done, result = std::move(result)] {
                if (worker_ && generation >= worker_->cancelBefore.load()) done(result);
            },
            Qt::QueuedConnection);
    };
}

void X11SelectionReader::readFormats(Done done) {
    Job job;
    job.wantFormats = true;
    deliverLater(job, std::move(done));
    submit(std::move(job));
}

void X11SelectionReader::readData(const QStringList& formats, qint64 byteLimit, Done done) {
    Job job;
    job.formats = formats;
    job.byteLimit = byteLimit;
    deliverLater(job, std::move(done));
    submit(std::move(job));
}

// Blocks the caller for at most limits_.silence, not limits.total. On timeout an empty Result is
// returned and the late answer goes to the shared promise, which nobody reads. A job cancelled
// before it finishes never sets the promise, so this call also ends in a timeout.
X11SelectionReader::Result X11SelectionReader::wait(Job job) {
    if (!worker_) return {};
    job.generation = worker_->cancelBefore.load();
    auto answer = std::make_shared<std::promise<Result>>();
    std::future<Result> future = answer->get_future();
    job.deliver = [answer](Result result) { answer->set_value(std::move(result)); };
    submit(std::move(job));
    if (future.wait_for(limits_.silence) == std::future_status::ready) return future.get();
    return {};
}

X11SelectionReader::Result X11SelectionReader::readFormatsNow() {
    Job job;
    job.wantFormats = true;
    return wait(std::move(job));
}

X11SelectionReader::Result X11SelectionReader::readDataNow(const QStringList& formats) {
    Job job;
    job.formats = formats;
    return wait(std::move(job));
}

// For example, jobs made at generation 3 are abandoned once this makes cancelBefore 4, since 3 <
// 4. Jobs made afterwards take 4.
void X11SelectionReader::cancelPending() {
    if (worker_) ++worker_->cancelBefore;
}

} // namespace tessarin
