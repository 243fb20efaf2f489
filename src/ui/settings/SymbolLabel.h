#pragma once

#include <QColor>
#include <QWidget>

class QLabel;

namespace tessarin {

// A symbol followed by a text, the text optionally in a colour of its own ("已授权" in green,
// "被占用" in orange).
class SymbolLabel : public QWidget {
    Q_OBJECT
public:
    SymbolLabel(const QString& symbol, const QString& text, const QColor& color = {},
                QWidget* parent = nullptr);

    QString text() const;
    QLabel* textLabel() const { return text_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void applyColour();

    QColor color_;
    QLabel* text_;
};

} // namespace tessarin
