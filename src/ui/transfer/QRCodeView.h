#pragma once

#include <QImage>
#include <QWidget>

namespace tessarin {

// A QR code on a white card with rounded corners, drawn module by module without smoothing so
// a camera sees hard edges; without a code, a grey card with a symbol and a short text.
class QRCodeView : public QWidget {
    Q_OBJECT
public:
    // `codeSize`: the side of the code itself; `margin`: the white border around it.
    QRCodeView(int codeSize, int margin, QWidget* parent = nullptr);

    // A null image shows the placeholder.
    void setImage(const QImage& image);
    bool hasImage() const { return !image_.isNull(); }
    // The placeholder's symbol (may be empty) and text.
    void setPlaceholder(const QString& symbol, const QString& text);
    QString placeholderText() const { return placeholderText_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int codeSize_;
    int margin_;
    QImage image_;
    QString placeholderSymbol_;
    QString placeholderText_;
};

} // namespace tessarin
