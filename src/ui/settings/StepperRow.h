#pragma once

#include "models/AppSettings.h"

#include <QSpinBox>
#include <QWidget>

class QLabel;
class QToolButton;

namespace tessarin {

// The value of a stepper row. Typing only edits the text: the value is taken when the user
// presses Enter or leaves the field, so typing "150" never passes through 1 and 15. The
// wheel does nothing, so scrolling the page past it changes no setting.
class StepperField : public QSpinBox {
    Q_OBJECT
public:
    explicit StepperField(QWidget* parent = nullptr);

protected:
    void wheelEvent(QWheelEvent* event) override;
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
