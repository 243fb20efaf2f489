#include "ui/settings/SymbolLabel.h"

#include "ui/SymbolImages.h"

#include <QHBoxLayout>
#include <QLabel>

namespace tessarin {

SymbolLabel::SymbolLabel(const QString& symbol, const QString& text, const QColor& color,
                         QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(5);
    auto* image = new QLabel(this);
    const int side = fontMetrics().height() <= 18 ? 16 : 18;
    image->setPixmap(SymbolImages::image(symbol).pixmap(side, side, QIcon::Normal, QIcon::On));
    image->setFixedSize(side, side);
    layout->addWidget(image, 0, Qt::AlignTop);
    text_ = new QLabel(text, this);
    text_->setWordWrap(true);
    text_->setTextFormat(Qt::PlainText);
    if (color.isValid()) {
        QPalette pal = text_->palette();
        pal.setColor(QPalette::WindowText, color);
        text_->setPalette(pal);
    }
    layout->addWidget(text_, 1);
}

QString SymbolLabel::text() const {
    return text_->text();
}

} // namespace tessarin
