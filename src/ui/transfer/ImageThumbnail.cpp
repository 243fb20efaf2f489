#include "ui/transfer/ImageThumbnail.h"

#include "ui/transfer/TransferStyle.h"

#include <QApplication>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>
#include <QThreadPool>

namespace tessarin {

namespace {
constexpr qreal cornerRadius = 8;
} // namespace

ImageThumbnail::ImageThumbnail(QString path, QWidget* parent)
    : QWidget(parent), path_(std::move(path)) {
    setFixedSize(placeholderWidth, height);
}

QImage ImageThumbnail::load(const QString& path, QSize bounds) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QSize size = reader.size();
    if (size.isValid() && (size.width() > bounds.width() || size.height() > bounds.height())) {
        // Decoding straight to the small size spares memory and time with large photos.
        size.scale(bounds, Qt::KeepAspectRatio);
        reader.setScaledSize(size.expandedTo(QSize(1, 1)));
    }
    QImage image = reader.read();
    if (image.isNull()) return {};
    if (image.width() > bounds.width() || image.height() > bounds.height())
        image = image.scaled(bounds, Qt::KeepAspectRatio, Qt::SmoothTransformation);
    return image;
}

QThreadPool& ImageThumbnail::readers() {
    // Not the global pool: the raster paint engine fills in parallel on that one and waits for
    // it, so a queue of pictures there would stall every paint of the window until all were
    // read. One core is left to the window.
    static QPointer<QThreadPool> pool;
    if (!pool) {
        pool = new QThreadPool(QCoreApplication::instance());
        pool->setMaxThreadCount(qMax(1, QThread::idealThreadCount() - 1));
    }
    return *pool;
}

ImageThumbnail::~ImageThumbnail() {
    wanted_->store(false);
}

void ImageThumbnail::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (requested_) return;
    requested_ = true;
    const qreal ratio = devicePixelRatioF();
    const QSize bounds(qRound(maxWidth * ratio), qRound(height * ratio));
    QPointer<ImageThumbnail> self(this);
    // The latest request is read first: a conversation is shown from its oldest message
    // down, and the newest, at the bottom, are the ones on screen.
    static int latest = 0; // main thread only
    readers().start(
        [self, wanted = wanted_, path = path_, bounds, ratio] {
            // A window closed before its turn came costs no decoding.
            if (!wanted->load()) return;
            QImage image = load(path, bounds);
            if (image.isNull()) return;
            image.setDevicePixelRatio(ratio);
            // The widget may be gone by now: it is looked at on the main thread only.
            QMetaObject::invokeMethod(
                qApp,
                [self, image] {
                    if (self) self->setImage(image);
                },
                Qt::QueuedConnection);
        },
        ++latest);
}

void ImageThumbnail::setImage(const QImage& image) {
    image_ = image;
    const QSizeF logical = image.deviceIndependentSize();
    const int width =
        qBound(1, qRound(logical.width() * height / qMax(1.0, logical.height())), maxWidth);
    setFixedSize(width, height);
    update();
    Q_EMIT loaded();
}

void ImageThumbnail::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPainterPath shape;
    shape.addRoundedRect(QRectF(rect()), cornerRadius, cornerRadius);
    if (image_.isNull()) {
        painter.fillPath(shape, TransferStyle::quaternary(palette()));
        return;
    }
    painter.setClipPath(shape);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Fit inside the frame, aspect kept, centred.
    QSizeF size = image_.deviceIndependentSize();
    size.scale(QSizeF(rect().size()), Qt::KeepAspectRatio);
    QRectF target(QPointF(), size);
    target.moveCenter(QRectF(rect()).center());
    painter.drawImage(target, image_);
}

} // namespace tessarin
