/*
 * Lays out a settings form section as a vertical stack: an optional bold header, a SectionCard
 * holding the rows, and a FooterText created by the first setFooter. Every add method ends in
 * addRow(QWidget*), which reparents the row into the card, gives it insets and a 38 px minimum
 * height, and appends it to the card's layout. SectionCard draws the rounded background and the
 * separators between visible child widgets at paint time, so hiding a row also removes its line.
 */
#include "ui/settings/FormSection.h"

#include "ui/settings/FooterText.h"
#include "ui/settings/StepperRow.h"
#include "ui/settings/ToggleSwitch.h"

#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QVBoxLayout>

namespace tessarin {

namespace {

// The card behind a section's rows: the base colour with a hairline border, and a line
// between every two visible rows.
class SectionCard : public QWidget {
public:
    using QWidget::QWidget;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QPalette& pal = palette();
        QColor border = pal.color(QPalette::WindowText);
        // The border is the text colour at 14% opacity, so it follows both light and dark
        // palettes.
        border.setAlphaF(0.14);
        painter.setPen(QPen(border, 1));
        painter.setBrush(pal.color(QPalette::Base));
        // The rectangle is inset by half a pixel so the 1 px pen falls on pixel centres inside the
        // widget.
        painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), 8, 8);
        QWidget* previous = nullptr;
        // The card's layout is also a child but not a QWidget, so the cast skips it; rows are
        // visited in child order.
        for (QObject* child : children()) {
            auto* row = qobject_cast<QWidget*>(child);
            if (!row || row->isHidden()) continue;
            if (previous) {
                // The line goes midway between two rows; for example, bottom 40 and next top 42
                // give (40 + 42 + 1) / 2 = 41.
                const int y = (previous->geometry().bottom() + row->geometry().top() + 1) / 2;
                // Antialiasing is turned off so the 1 px separator stays crisp.
                painter.setRenderHint(QPainter::Antialiasing, false);
                painter.drawLine(12, y, width() - 12, y);
            }
            previous = row;
        }
    }
};

} // namespace

FormSection::FormSection(const QString& header, QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    if (!header.isEmpty()) {
        header_ = new QLabel(header, this);
        header_->setContentsMargins(8, 0, 8, 0);
        QFont font = header_->font();
        font.setBold(true);
        header_->setFont(font);
        layout->addWidget(header_);
    }
    card_ = new SectionCard(this);
    rows_ = new QVBoxLayout(card_);
    rows_->setContentsMargins(0, 2, 0, 2);
    rows_->setSpacing(1);
    layout->addWidget(card_);
}

void FormSection::addRow(QWidget* row) {
    row->setParent(card_);
    row->setContentsMargins(12, 6, 12, 6);
    row->setMinimumHeight(38);
    rows_->addWidget(row);
}

QWidget* FormSection::addRow(const QString& label, QWidget* trailing) {
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    auto* title = new QLabel(label, row);
    // Tied to its control: a screen reader reads the label with it, a click on it focuses it.
    if (trailing->focusPolicy() != Qt::NoFocus) {
        title->setBuddy(trailing);
        if (trailing->accessibleName().isEmpty()) trailing->setAccessibleName(label);
    }
    layout->addWidget(title, 1);
    layout->addWidget(trailing, 0, Qt::AlignRight | Qt::AlignVCenter);
    addRow(row);
    return row;
}

ToggleSwitch* FormSection::addSwitch(const QString& label) {
    // The switch receives the label too, besides the row's own title.
    auto* toggle = new ToggleSwitch(label);
    addRow(label, toggle);
    return toggle;
}

QComboBox* FormSection::addPicker(const QString& label, const QStringList& choices) {
    auto* picker = new QComboBox;
    picker->addItems(choices);
    picker->setAccessibleName(label);
    picker->setMinimumWidth(120);
    addRow(label, picker);
    return picker;
}

StepperRow* FormSection::addStepper(StepperRow* stepper) {
    addRow(stepper);
    return stepper;
}

FooterText* FormSection::setFooter(const QString& text) {
    // The footer is created once and appended below the card; later calls only replace its text.
    if (!footer_) {
        footer_ = new FooterText(text, this);
        layout()->addWidget(footer_);
    }
    footer_->setText(text);
    return footer_;
}

} // namespace tessarin
