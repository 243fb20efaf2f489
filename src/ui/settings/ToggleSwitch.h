#pragma once

#include <QAbstractButton>

namespace tessarin {

// An on/off switch: a checkable button drawn as a sliding knob. Its text is not drawn (the
// row beside it carries the label) but names it for accessibility.
class ToggleSwitch : public QAbstractButton {
    Q_OBJECT
public:
    explicit ToggleSwitch(const QString& accessibleName, QWidget* parent = nullptr);

    QSize sizeHint() const override;
    // The track's colour in this palette, over the base colour of the card it sits on.
    static QColor trackColour(const QPalette& palette, bool checked);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tessarin
