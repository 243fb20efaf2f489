/*
 * Binds global shortcuts through the GlobalShortcuts portal as an asynchronous chain tracked in
 * step_. bind checks that the interface answers, createSession opens a session that may already
 * carry the shortcuts, and responded either finishes or calls bindShortcuts for the ids the
 * session does not hold. Each request answers through a Response signal on a path computed in
 * advance from the bus name and a random token. expectResponse keeps one such subscription, in
 * pendingRequest_. Every end of the chain goes through finish, which hands the Bound callback the
 * collected triggers, or nothing on failure. Afterwards, Activated signals for this session reach
 * the activated callback.
 */
#include "platform/PortalGlobalShortcuts.h"

#include "support/Log.h"

#include <QDBusArgument>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QRandomGenerator>
#include <QTimer>

namespace tessarin {

// One element of the portal's a(sa{sv}) shortcut lists.
struct PortalShortcutEntry {
    QString id;
    QVariantMap properties;
};

// Writes the entry as a D-Bus struct (s a{sv}); this must mirror the reading operator below, field
// for field.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalShortcutEntry& entry) {
    argument.beginStructure();
    argument << entry.id << entry.properties;
    argument.endStructure();
    return argument;
}

const QDBusArgument& operator>>(const QDBusArgument& argument, PortalShortcutEntry& entry) {
    argument.beginStructure();
    argument >> entry.id >> entry.properties;
    argument.endStructure();
    return argument;
}

} // namespace tessarin

// Lets QVariant carry the entry, which QVariant::fromValue and qdbus_cast below rely on.
Q_DECLARE_METATYPE(tessarin::PortalShortcutEntry)

namespace tessarin {

namespace {

const QString shortcutsInterface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
const QString requestInterface = QStringLiteral("org.freedesktop.portal.Request");
// QtDBus takes the receiving slot by its signature, as SLOT() writes it.
QByteArray slot(const char* signature) {
    // '1' is the prefix SLOT() puts before a slot's signature. Normalising removes the spaces,
    // e.g. "1responded(uint,QVariantMap,QDBusMessage)", so the text matches the slot as moc
    // records it.
    return '1' + QMetaObject::normalizedSignature(signature);
}

const QByteArray& responseSlot() {
    // Built once, so connect and disconnect in expectResponse are given identical bytes.
    static const QByteArray signature = slot("responded(uint, QVariantMap, QDBusMessage)");
    return signature;
}

QString newToken() {
    // A 32-bit random number as 8 zero-padded hex digits, e.g. "tessarin_0000beef". A fresh token
    // per request gives each request its own path.
    return QStringLiteral("tessarin_%1")
        .arg(QRandomGenerator::global()->generate(), 8, 16, QLatin1Char('0'));
}

QDBusMessage portalCall(const QString& method) {
    return QDBusMessage::createMethodCall(PortalGlobalShortcuts::service,
                                          PortalGlobalShortcuts::path, shortcutsInterface, method);
}

} // namespace

const QString PortalGlobalShortcuts::service = QStringLiteral("org.freedesktop.portal.Desktop");
const QString PortalGlobalShortcuts::path = QStringLiteral("/org/freedesktop/portal/desktop");
const QString PortalGlobalShortcuts::sessionToken = QStringLiteral("tessarin");

PortalGlobalShortcuts::PortalGlobalShortcuts(QDBusConnection bus, QObject* parent)
    : QObject(parent), bus_(std::move(bus)) {
    // Both the struct and the list are registered before any call marshals or casts them.
    qDBusRegisterMetaType<PortalShortcutEntry>();
    qDBusRegisterMetaType<QList<PortalShortcutEntry>>();
}

PortalGlobalShortcuts::~PortalGlobalShortcuts() {
    // The Close call is not waited for, because the object is going away. It is sent only once a
    // session handle was received.
    if (!session_.isEmpty())
        bus_.call(QDBusMessage::createMethodCall(service, session_,
                                                 QStringLiteral("org.freedesktop.portal.Session"),
                                                 QStringLiteral("Close")),
                  QDBus::NoBlock);
}

void PortalGlobalShortcuts::bind(const QList<Shortcut>& shortcuts, Bound bound,
                                 Activated activated) {
    // step_ never returns to idle, so only the first bind does anything; later calls return
    // without calling their Bound callback.
    if (step_ != Step::idle) return;
    shortcuts_ = shortcuts;
    bound_ = std::move(bound);
    activated_ = std::move(activated);
    if (!bus_.isConnected()) {
        // Deferred so that Bound runs after bind returns, as it does on every other path, all of
        // which are asynchronous.
        QTimer::singleShot(0, this, [this] { finish(std::nullopt); });
        return;
    }
    // A desktop without the portal, or a portal without this interface, answers with an
    // error: then there is simply no such route.
    step_ = Step::checking;
    QDBusMessage get = QDBusMessage::createMethodCall(
        service, path, QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    // Properties.Get of the interface's "version". Only whether it errs matters; the value is not
    // read.
    get << shortcutsInterface << QStringLiteral("version");
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(get), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        // deleteLater, because the watcher is the sender of the signal being handled.
        w->deleteLater();
        if (w->isError()) {
            finish(std::nullopt);
            return;
        }
        createSession();
    });
}

QString PortalGlobalShortcuts::requestPath(const QString& token) const {
    QString sender = bus_.baseService();
    // A unique name ":1.42" becomes "1_42", giving
    // "/org/freedesktop/portal/desktop/request/1_42/tessarin_…".
    sender.remove(0, sender.startsWith(u':') ? 1 : 0).replace(u'.', u'_');
    return path + QStringLiteral("/request/") + sender + u'/' + token;
}

void PortalGlobalShortcuts::expectResponse(const QString& requestPath) {
    // Keeps at most one subscription. An empty path only removes the old one, and disconnecting
    // needs the same arguments that connected.
    if (!pendingRequest_.isEmpty())
        bus_.disconnect(service, pendingRequest_, requestInterface, QStringLiteral("Response"),
                        this, responseSlot().constData());
    pendingRequest_ = requestPath;
    if (!pendingRequest_.isEmpty())
        bus_.connect(service, pendingRequest_, requestInterface, QStringLiteral("Response"), this,
                     responseSlot().constData());
}

void PortalGlobalShortcuts::callFailed(QDBusPendingCallWatcher* watcher, const char* what) {
    logLine(QStringLiteral("the shortcut portal failed at %1: %2")
                .arg(QLatin1String(what), watcher->error().message()));
    // Dropping the subscription first keeps a late Response from reaching responded after the
    // chain has ended.
    expectResponse({});
    finish(std::nullopt);
}

QVariant PortalGlobalShortcuts::shortcutList(const QStringList& ids) const {
    QList<PortalShortcutEntry> entries;
    // Iterating shortcuts_ rather than ids keeps the given order and drops ids that are not known
    // shortcuts.
    for (const Shortcut& shortcut : shortcuts_)
        if (ids.contains(shortcut.id))
            entries.append({shortcut.id,
                            {{QStringLiteral("description"), shortcut.description},
                             {QStringLiteral("preferred_trigger"), shortcut.preferredTrigger}}});
    return QVariant::fromValue(entries);
}

void PortalGlobalShortcuts::createSession() {
    step_ = Step::creatingSession;
    const QString token = newToken();
    // Subscribed before asyncCall, so a Response arriving right after the call cannot be missed.
    expectResponse(requestPath(token));
    QStringList ids;
    for (const Shortcut& shortcut : shortcuts_)
        ids.append(shortcut.id);
    QDBusMessage call = portalCall(QStringLiteral("CreateSession"));
    // Plasma 5.27 takes the shortcuts only from here (its BindShortcuts binds nothing and
    // opens System Settings); newer portals ignore them here. KDE names the shortcut set
    // after the app id and the session token: a fixed token keeps the keys the user chose.
    call << QVariantMap{{QStringLiteral("handle_token"), token},
                        {QStringLiteral("session_handle_token"), sessionToken},
                        {QStringLiteral("shortcuts"), shortcutList(ids)}};
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError()) return callFailed(w, "CreateSession");
        // Older portals chose the path themselves.
        if (reply.value().path() != pendingRequest_) expectResponse(reply.value().path());
    });
}

void PortalGlobalShortcuts::bindShortcuts(const QStringList& ids) {
    step_ = Step::binding;
    const QString token = newToken();
    expectResponse(requestPath(token));
    QDBusMessage call = portalCall(QStringLiteral("BindShortcuts"));
    // Arguments in the portal's order: the session handle, the shortcut list, an empty parent
    // window identifier, and options carrying the handle token.
    call << QVariant::fromValue(QDBusObjectPath(session_)) << shortcutList(ids) << QString()
         << QVariantMap{{QStringLiteral("handle_token"), token}};
    auto* watcher = new QDBusPendingCallWatcher(bus_.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher* w) {
        w->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *w;
        if (reply.isError()) return callFailed(w, "BindShortcuts");
        if (reply.value().path() != pendingRequest_) expectResponse(reply.value().path());
    });
}

void PortalGlobalShortcuts::responded(uint response, const QVariantMap& results,
                                      const QDBusMessage& message) {
    // Responses from any path other than the pending request are ignored.
    if (message.path() != pendingRequest_) return;
    // The request is answered. The subscription is dropped before the next step, since
    // bindShortcuts subscribes to a new path.
    expectResponse({});
    if (response != 0) {
        // 1: the user said no; 2: the portal could not.
        logLine(QStringLiteral("the shortcut portal did not bind the hot keys (response %1)")
                    .arg(response));
        finish(std::nullopt);
        return;
    }
    // Both answers may list shortcuts the session holds, with the keys they got.
    const auto entries =
        qdbus_cast<QList<PortalShortcutEntry>>(results.value(QStringLiteral("shortcuts")));
    // A shortcut without trigger_description is stored as "", so it still counts as held. insert
    // overwrites, so the binding answer replaces the session answer for the same id.
    for (const PortalShortcutEntry& entry : entries)
        triggers_.insert(entry.id,
                         entry.properties.value(QStringLiteral("trigger_description")).toString());
    if (step_ == Step::creatingSession) {
        // Documented as an object path but sent as a string by the portal.
        const QVariant handle = results.value(QStringLiteral("session_handle"));
        // Accepts either form: an object path when the portal sends one, otherwise the string.
        session_ = handle.canConvert<QDBusObjectPath>() ? handle.value<QDBusObjectPath>().path()
                                                        : handle.toString();
        if (session_.isEmpty()) {
            finish(std::nullopt);
            return;
        }
        // Activated is subscribed to only once a session exists; activatedSignal still filters by
        // this session's path.
        bus_.connect(
            service, path, shortcutsInterface, QStringLiteral("Activated"), this,
            slot("activatedSignal(QDBusObjectPath, QString, qulonglong, QVariantMap)").constData());
        // Binding what the session already holds would make Plasma open System Settings at
        // every start; a newer portal binds here what it did not take from CreateSession.
        QStringList unbound;
        // Example: shortcuts a and b, with CreateSession reporting only a; then only b is bound.
        for (const Shortcut& shortcut : shortcuts_)
            if (!triggers_.contains(shortcut.id)) unbound.append(shortcut.id);
        if (unbound.isEmpty()) {
            finish(triggers_);
            return;
        }
        bindShortcuts(unbound);
    } else if (step_ == Step::binding) {
        // The binding answer finishes with everything from both answers together.
        finish(triggers_);
    }
}

void PortalGlobalShortcuts::activatedSignal(const QDBusObjectPath& session, const QString& id,
                                            qulonglong, const QVariantMap&) {
    // activated_ is kept after finish, so keys keep firing for as long as this object lives.
    if (session.path() == session_ && activated_) activated_(id);
}

void PortalGlobalShortcuts::finish(std::optional<QMap<QString, QString>> triggers) {
    step_ = Step::done;
    // bound_ is cleared before the call, so any later finish finds it empty and the callback runs
    // at most once.
    if (Bound bound = std::exchange(bound_, nullptr)) bound(std::move(triggers));
}

} // namespace tessarin
