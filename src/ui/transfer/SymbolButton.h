#pragma once

#include <QAbstractButton>
#include <QColor>

namespace tessarin {

// A button without bezel that is only its symbol, centred in its area; the whole area takes
// clicks. The composer's icon buttons and the copy button beside a bubble.
class SymbolButton : public QAbstractButton {
    Q_OBJECT
public:
    SymbolButton(const QString& symbol, int symbolSize, QSize area, QWidget* parent = nullptr);

    // A colour with no alpha of its own; none: the secondary text colour.
    void setSymbol(const QString& symbol, QColor colour = {});
    QString symbolName() const { return symbol_; }
    // Hidden, it keeps its place and still takes clicks.
    void setShown(bool shown);
    bool isShown() const { return shown_; }

    QSize sizeHint() const override { return area_; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QString symbol_;
    QColor colour_;
    int symbolSize_;
    QSize area_;
    bool shown_ = true;
};

} // namespace tessarin
