#pragma once

#include <QImage>
#include <QWidget>
#include <atomic>
#include <memory>

class QThreadPool;

namespace tessarin {

// An image file shown small: a grey placeholder until the picture, read and scaled down off
// the main thread, arrives. A file that is no image keeps the placeholder.
class ImageThumbnail : public QWidget {
    Q_OBJECT
public:
    static constexpr int height = 180;
    static constexpr int placeholderWidth = 240;
    static constexpr int maxWidth = 300;

    explicit ImageThumbnail(QString path, QWidget* parent = nullptr);
    ~ImageThumbnail() override;

    bool isLoaded() const { return !image_.isNull(); }
    // Reads and scales the file to fit `bounds` (device pixels); any thread.
    static QImage load(const QString& path, QSize bounds);
    // The threads that read the pictures.
    static QThreadPool& readers();

Q_SIGNALS:
    void loaded();

protected:
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void setImage(const QImage& image);

    QString path_;
    QImage image_;
    bool requested_ = false;
    // Cleared when the thumbnail goes, so that a read not yet begun is skipped.
    std::shared_ptr<std::atomic<bool>> wanted_ = std::make_shared<std::atomic<bool>>(true);
};

} // namespace tessarin
