/*
 * Two widgets for number settings. StepperField is a spin box that only commits a value when the
 * user presses Enter or leaves the field. It accepts any short signed number while typing, and
 * fixup() settles the number when editing ends. StepperRow lays out a title, the field and two
 * auto-repeating step buttons. Every value change in the field, whether from a step or a confirmed
 * typed number, refreshes the buttons' enabled state and is re-emitted as committed(). setValue()
 * is the one path that changes the value silently.
 */
#include "ui/settings/StepperRow.h"

#include "ui/Tones.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QRegularExpression>
#include <QSignalBlocker>
#include <QToolButton>
#include <QWheelEvent>

#include <algorithm>

namespace tessarin {

// With keyboard tracking off, valueChanged fires only once editing finishes. The spin box's own
// arrows are hidden because the row supplies its own buttons.
StepperField::StepperField(QWidget* parent) : QSpinBox(parent) {
    setKeyboardTracking(false);
    setButtonSymbols(QAbstractSpinBox::NoButtons);
    setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    setFocusPolicy(Qt::StrongFocus);
}

// An ignored wheel event goes on to the parent, so the surrounding page scrolls instead.
void StepperField::wheelEvent(QWheelEvent* event) {
    event->ignore();
}

void StepperField::paintEvent(QPaintEvent* event) {
    QSpinBox::paintEvent(event);
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The outline takes the highlight colour while focused, so the focused field stands out from
    // the others.
    painter.setPen(
        QPen(hasFocus() ? palette().color(QPalette::Highlight) : Tones::outline(palette()), 1));
    painter.setBrush(Qt::NoBrush);
    // Inset by half a pixel so the one-pixel antialiased line lies on pixel centres inside the
    // widget.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 3, 3);
}

// Strips the suffix as set (" MB"), or else its trimmed form ("MB") in case the space was deleted.
// Both "150 MB" and "150MB" give "150".
QString StepperField::digits(const QString& input) const {
    QString text = input;
    if (!suffix().isEmpty() && text.endsWith(suffix()))
        text.chop(suffix().size());
    else if (!suffix().trimmed().isEmpty() && text.endsWith(suffix().trimmed()))
        text.chop(suffix().trimmed().size());
    return text.trimmed();
}

QValidator::State StepperField::validate(QString& input, int& pos) const {
    const QString text = digits(input);
    // Up to twelve digits always fit in a qlonglong, so toLongLong cannot overflow here. Letters
    // fail the pattern and the keystroke is refused. An empty text or a lone "+" passes the
    // pattern but fails toLongLong.
    static const QRegularExpression number(QStringLiteral("^[-+]?[0-9]{0,12}$"));
    if (!number.match(text).hasMatch()) return QValidator::Invalid;
    bool ok = false;
    const qlonglong value = text.toLongLong(&ok);
    // Only an in-range number reaches the stock check. With a range of 10 to 1000, "1000" goes on
    // to it, while "5000" stays Intermediate.
    if (ok && value >= minimum() && value <= maximum()) return QSpinBox::validate(input, pos);
    // Out of range, a bare sign or nothing: kept while typing, settled by fixup().
    return QValidator::Intermediate;
}

void StepperField::fixup(QString& input) const {
    bool ok = false;
    const qlonglong value = digits(input).toLongLong(&ok);
    // Nothing to read, or below the range: the field shows the stored value again. A low
    // number is refused rather than raised to the bound, since a lower "最多保存" deletes
    // history at once.
    if (!ok || value < minimum()) return;
    // Only values above the range reach this line, so the clamp only lowers them. With a range of
    // 1 to 60 and suffix " 分钟", "90 分钟" becomes "60 分钟".
    input =
        prefix() + QString::number(std::clamp<qlonglong>(value, minimum(), maximum())) + suffix();
}

namespace {

// Auto-repeat makes a held button keep emitting clicked, so holding it steps repeatedly.
QToolButton* stepButton(const QString& text, const QString& accessibleName, QWidget* parent) {
    auto* button = new QToolButton(parent);
    button->setText(text);
    button->setAccessibleName(accessibleName);
    button->setAutoRepeat(true);
    button->setFixedSize(26, 24);
    QFont font = button->font();
    font.setBold(true);
    button->setFont(font);
    return button;
}

} // namespace

// The title gets stretch factor 1 and takes all spare width, which pushes the field and buttons to
// the right edge.
StepperRow::StepperRow(const QString& label, AppSettings::Range range, int step,
                       const QString& unit, QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    auto* title = new QLabel(label, this);
    layout->addWidget(title, 1);

    field_ = new StepperField(this);
    field_->setRange(range.lower, range.upper);
    field_->setSingleStep(step);
    // The unit becomes a suffix such as " 分钟", which digits() strips again before parsing.
    if (!unit.isEmpty()) field_->setSuffix(u' ' + unit);
    field_->setAccessibleName(label);
    // Wide enough for the largest value, so the row does not jump while stepping.
    const QFontMetrics metrics(field_->font());
    field_->setFixedWidth(
        metrics.horizontalAdvance(QString::number(range.upper) + field_->suffix()) + 36);
    layout->addWidget(field_);

    // The accessible names join the action to the setting's label, so a screen reader names what
    // each button changes.
    minus_ = stepButton(QStringLiteral("−"), QStringLiteral("减少") + label, this);
    plus_ = stepButton(QStringLiteral("+"), QStringLiteral("增加") + label, this);
    layout->addWidget(minus_);
    layout->addWidget(plus_);

    // A click steps the field, and the field's valueChanged then updates the buttons and emits
    // committed. A held button therefore emits committed once per repeat.
    connect(minus_, &QToolButton::clicked, this, &StepperRow::stepDown);
    connect(plus_, &QToolButton::clicked, this, &StepperRow::stepUp);
    connect(field_, &QSpinBox::valueChanged, this, [this](int v) {
        updateButtons();
        Q_EMIT committed(v);
    });
    updateButtons();
}

int StepperRow::value() const {
    return field_->value();
}

void StepperRow::setValue(int value) {
    // The blocker keeps valueChanged, and so committed, from firing. That is why the buttons are
    // updated by hand below.
    const QSignalBlocker blocker(field_);
    field_->setValue(value);
    updateButtons();
}

// stepBy moves by the single step and stops at the bounds. In a row with step 10, one press moves
// the value by 10.
void StepperRow::stepUp() {
    field_->stepBy(1);
}

void StepperRow::stepDown() {
    field_->stepBy(-1);
}

QString StepperRow::valueText() const {
    return field_->text();
}

// At a bound, the button pointing past it is disabled. For example, a value equal to the maximum
// disables plus.
void StepperRow::updateButtons() {
    minus_->setEnabled(field_->value() > field_->minimum());
    plus_->setEnabled(field_->value() < field_->maximum());
}

} // namespace tessarin
