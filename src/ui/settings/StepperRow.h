#pragma once

#include "models/AppSettings.h"

#include <QSpinBox>
#include <QWidget>

class QLabel;
class QToolButton;

namespace tessarin {

// The value of a stepper row. Typing only edits the text: the value is taken when the user
// presses Enter or leaves the field, so typing "150" never passes through 1 and 15. Any
// number may be typed; one out of range becomes the nearest bound, never other digits of it
// (the stock field refuses the digit that overflows, so "1000" would store 100). Text that
// is no number brings back the shown value. The wheel does nothing, so scrolling the page
// past it changes no setting.
class StepperField : public QSpinBox {
    Q_OBJECT
public:
    explicit StepperField(QWidget* parent = nullptr);

    QValidator::State validate(QString& input, int& pos) const override;
    void fixup(QString& input) const override;

protected:
    void wheelEvent(QWheelEvent* event) override;
    // The style's frame, outlined again so it shows in dark themes too.
    void paintEvent(QPaintEvent* event) override;

private:
    // The typed number without prefix and suffix; empty when there is none.
    QString digits(const QString& input) const;
};

// A number setting: the label, then the value with its unit, then a minus and a plus
// button that move it by one step and stop at the bounds.
class StepperRow : public QWidget {
    Q_OBJECT
public:
    // `unit` follows the number after a space ("条", "秒"); empty for a bare number.
    StepperRow(const QString& label, AppSettings::Range range, int step, const QString& unit = {},
               QWidget* parent = nullptr);

    int value() const;
    // Shows the value without reporting it.
    void setValue(int value);
    void stepUp();
    void stepDown();

    QString valueText() const;
    StepperField* field() const { return field_; }
    QToolButton* minusButton() const { return minus_; }
    QToolButton* plusButton() const { return plus_; }

Q_SIGNALS:
    // A final value: a button press, or a typed number once it is confirmed.
    void committed(int value);

private:
    void updateButtons();

    StepperField* field_;
    QToolButton* minus_;
    QToolButton* plus_;
};

} // namespace tessarin
