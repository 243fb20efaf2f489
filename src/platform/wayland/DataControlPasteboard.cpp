#include "platform/wayland/DataControlPasteboard.h"

#include "platform/wayland/PipeWriter.h"
#include "platform/wayland/WaylandConnection.h"
#include "support/Log.h"

#include <QMimeData>
#include <unistd.h>
#include <wayland-client.h>
#include <wlr-data-control-unstable-v1-client-protocol.h>

namespace tessarin {

namespace {

namespace PT = PasteboardType;

DataControlPasteboard* board(void* data) {
    return static_cast<DataControlPasteboard*>(data);
}

const zwlr_data_control_offer_v1_listener offerListener{
    [](void* data, zwlr_data_control_offer_v1* offer, const char* mimeType) {
        board(data)->offerType(offer, mimeType);
    },
};

const zwlr_data_control_device_v1_listener deviceListener{
    [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        board(data)->offered(offer);
    },
    [](void* data, zwlr_data_control_device_v1*, zwlr_data_control_offer_v1* offer) {
        board(data)->selected(offer);
    },
    [](void* data, zwlr_data_control_device_v1*) { board(data)->finished(); },
};

const zwlr_data_control_source_v1_listener sourceListener{
    [](void* data, zwlr_data_control_source_v1* source, const char* mimeType, int32_t fd) {
        board(data)->sendRequested(source, mimeType, fd);
    },
    [](void* data, zwlr_data_control_source_v1* source) { board(data)->cancelled(source); },
};

} // namespace

std::unique_ptr<DataControlPasteboard> DataControlPasteboard::connect(PipeLimits limits,
                                                                      QObject* parent) {
    auto connection = WaylandConnection::open();
    if (!connection) return nullptr;
    const auto manager = connection->global("zwlr_data_control_manager_v1");
    const auto seat = connection->global("wl_seat");
    if (!manager || !seat) return nullptr;
    std::unique_ptr<DataControlPasteboard> pasteboard(
        new DataControlPasteboard(std::move(connection), limits, parent));
    auto* self = pasteboard.get();
    self->manager_ = static_cast<zwlr_data_control_manager_v1*>(
        self->connection_->bind(*manager, &zwlr_data_control_manager_v1_interface, 1));
    self->seat_ = static_cast<wl_seat*>(self->connection_->bind(*seat, &wl_seat_interface, 1));
    self->device_ = zwlr_data_control_manager_v1_get_data_device(self->manager_, self->seat_);
    zwlr_data_control_device_v1_add_listener(self->device_, &deviceListener, self);
    // The compositor tells the current selection at once: the starting state.
    if (!self->connection_->roundtrip()) return nullptr;
    self->started_ = true;
    return pasteboard;
}

DataControlPasteboard::DataControlPasteboard(std::unique_ptr<WaylandConnection> connection,
                                             PipeLimits limits, QObject* parent)
    : QObject(parent), connection_(std::move(connection)), limits_(limits), reader_(limits) {
    flushTimer_.setSingleShot(true);
    flushTimer_.setInterval(0);
    QObject::connect(&flushTimer_, &QTimer::timeout, this, &DataControlPasteboard::flush);
    QObject::connect(connection_.get(), &WaylandConnection::lost, this, [this] {
        logLine(QStringLiteral("the clipboard of the Wayland compositor is gone"));
    });
}

DataControlPasteboard::~DataControlPasteboard() {
    reader_.cancel();
    // Our selection ends with us, as any program's does.
    for (auto& [source, data] : sources_)
        zwlr_data_control_source_v1_destroy(source);
    for (auto it = announced_.cbegin(); it != announced_.cend(); ++it)
        zwlr_data_control_offer_v1_destroy(it.key());
    if (offer_) zwlr_data_control_offer_v1_destroy(offer_);
    if (device_) zwlr_data_control_device_v1_destroy(device_);
    if (manager_) zwlr_data_control_manager_v1_destroy(manager_);
    if (seat_) wl_seat_destroy(seat_);
    connection_->flush();
}

void DataControlPasteboard::offered(zwlr_data_control_offer_v1* offer) {
    announced_.insert(offer, {});
    zwlr_data_control_offer_v1_add_listener(offer, &offerListener, this);
}

void DataControlPasteboard::offerType(zwlr_data_control_offer_v1* offer, const char* mimeType) {
    const auto it = announced_.find(offer);
    if (it == announced_.end()) return;
    const QString format = QString::fromUtf8(mimeType);
    if (!it->contains(format)) it->append(format);
}

void DataControlPasteboard::selected(zwlr_data_control_offer_v1* offer) {
    const QStringList formats = announced_.take(offer);
    // Offers announced but never selected are of no use either.
    for (auto it = announced_.cbegin(); it != announced_.cend(); ++it)
        zwlr_data_control_offer_v1_destroy(it.key());
    announced_.clear();

    if (ownSource_) {
        // The echo of our own selection: its data is at hand, the change counted already.
        if (offer) zwlr_data_control_offer_v1_destroy(offer);
        return;
    }
    // Any other selection is newer than what we still meant to set.
    flushTimer_.stop();
    dropOffer();
    offer_ = offer;
    formats_ = formats;
    read_.clear();
    snapshot_ = ClipboardMime::snapshot(formats_, read_);
    pendingIsChange_ = pendingIsChange_ || started_;
    const QStringList markers = ClipboardMime::markerFormats(formats_);
    if (markers.isEmpty() || !offer_) {
        markersPending_ = false;
        countChange();
        return;
    }
    // The marker's value is part of what the change is: the change counts once it is read.
    markersPending_ = true;
    reader_.read(receiver(), markers, ClipContent::maxTotalBytes,
                 [this](const PipeReader::Result& result) { takeMarkers(result); });
}

void DataControlPasteboard::takeMarkers(const PipeReader::Result& result) {
    markersPending_ = false;
    for (auto it = result.read.cbegin(); it != result.read.cend(); ++it)
        read_.insert(it.key(), it.value());
    snapshot_ = ClipboardMime::snapshot(formats_, read_);
    countChange();
}

void DataControlPasteboard::countChange() {
    if (!pendingIsChange_) return;
    pendingIsChange_ = false;
    ++changeCount_;
    notifyLater();
}

void DataControlPasteboard::finished() {
    logLine(QStringLiteral("the Wayland seat's clipboard went away"));
    zwlr_data_control_device_v1_destroy(device_);
    device_ = nullptr;
}

void DataControlPasteboard::sendRequested(zwlr_data_control_source_v1* source, const char* mimeType,
                                          int fd) {
    const auto it = sources_.find(source);
    const QString format = QString::fromUtf8(mimeType);
    if (it == sources_.end() || !it->second->contains(format)) {
        ::close(fd);
        return;
    }
    PipeWriter::start(fd, it->second->value(format), limits_.silence, this);
}

void DataControlPasteboard::cancelled(zwlr_data_control_source_v1* source) {
    // Replaced by a newer selection, ours or another program's; the selection event follows.
    sources_.erase(source);
    zwlr_data_control_source_v1_destroy(source);
    if (source == ownSource_) ownSource_ = nullptr;
}

PipeReader::Receive DataControlPasteboard::receiver() const {
    zwlr_data_control_offer_v1* offer = offer_;
    WaylandConnection* connection = connection_.get();
    return [offer, connection](const QString& format, int fd) {
        zwlr_data_control_offer_v1_receive(offer, format.toUtf8().constData(), fd);
        connection->flush();
    };
}

void DataControlPasteboard::store(const QStringList& asked, const PipeReader::Result& result) {
    ClipboardMime::merge(read_, asked, result.read, result.exceeded);
    snapshot_ = ClipboardMime::snapshot(formats_, read_);
}

void DataControlPasteboard::ensureMarkers() {
    if (!markersPending_) return;
    reader_.cancel(); // the answer under way is replaced by this one
    takeMarkers(reader_.readNow(receiver(), ClipboardMime::markerFormats(formats_)));
}

void DataControlPasteboard::readNow(const QStringList& formats) {
    if (formats.isEmpty() || !offer_) return;
    store(formats, reader_.readNow(receiver(), formats));
}

void DataControlPasteboard::ensureItems() {
    ensureMarkers();
    // A list of URIs becomes as many items as it holds files.
    readNow(snapshot_.pendingFormats({PT::fileURL, PT::url}));
}

QStringList DataControlPasteboard::types() {
    return snapshot_.types();
}

int DataControlPasteboard::itemCount() {
    ensureItems();
    return int(snapshot_.items.size());
}

QStringList DataControlPasteboard::itemTypes(int item) {
    ensureItems();
    return snapshot_.itemTypes(item);
}

std::optional<QByteArray> DataControlPasteboard::itemData(int item, const QString& type) {
    ensureItems();
    const ClipboardMime::Entry* entry = snapshot_.find(item, type);
    if (entry && entry->pending) {
        readNow({entry->format});
        entry = snapshot_.find(item, type);
    }
    return entry ? entry->data : std::nullopt;
}

void DataControlPasteboard::fetch(const QSet<QString>& types, qint64 byteLimit,
                                  std::function<void(bool withinLimit)> done) {
    // A newer selection is under way: this state is moot, and the newer one is told later.
    if (markersPending_) return;
    const QStringList formats = offer_ ? snapshot_.pendingFormats(types) : QStringList();
    if (formats.isEmpty()) {
        done(true);
        return;
    }
    const qint64 count = changeCount_;
    reader_.read(receiver(), formats, byteLimit,
                 [this, count, formats, done](const PipeReader::Result& result) {
                     if (count != changeCount_ || markersPending_) return;
                     store(formats, result);
                     done(!result.exceeded);
                 });
}

void DataControlPasteboard::dropOffer() {
    reader_.cancel();
    markersPending_ = false;
    if (offer_) zwlr_data_control_offer_v1_destroy(offer_);
    offer_ = nullptr;
    formats_.clear();
    read_.clear();
}

void DataControlPasteboard::ownChange() {
    // Whatever another program offered before is gone from our view.
    dropOffer();
    pendingIsChange_ = false;
    snapshot_.otherTypes.clear();
    ++changeCount_;
    flushTimer_.start();
    notifyLater();
}

void DataControlPasteboard::clearContents() {
    snapshot_.items.clear();
    ownChange();
}

void DataControlPasteboard::setString(const QString& string, const QString& type) {
    snapshot_.add(type, string.toUtf8());
    ownChange();
}

void DataControlPasteboard::writeItems(const QList<ClipContent::Item>& items) {
    snapshot_.items.append(ClipboardMime::Snapshot::of(items).items);
    ownChange();
}

void DataControlPasteboard::flush() {
    flushTimer_.stop();
    if (!device_) return;
    // Cleared contents are a source of ours without types rather than no selection, which
    // would come back as a change indistinguishable from another program's.
    const auto offer = ClipboardMime::write(snapshot_.contents());
    auto data = std::make_shared<QHash<QString, QByteArray>>();
    zwlr_data_control_source_v1* source = zwlr_data_control_manager_v1_create_data_source(manager_);
    zwlr_data_control_source_v1_add_listener(source, &sourceListener, this);
    for (const QString& format : offer->formats()) {
        data->insert(format, offer->data(format));
        zwlr_data_control_source_v1_offer(source, format.toUtf8().constData());
    }
    sources_.emplace(source, std::move(data));
    zwlr_data_control_device_v1_set_selection(device_, source);
    ownSource_ = source;
    connection_->flush();
}

void DataControlPasteboard::notifyLater() {
    // After the event loop turns: a writer marks its own write as seen first.
    if (notifyPending_) return;
    notifyPending_ = true;
    QTimer::singleShot(0, this, [this] {
        notifyPending_ = false;
        changed();
    });
}

} // namespace tessarin
