#pragma once

#include <QWidget>

class QComboBox;
class QLabel;
class QVBoxLayout;

namespace tessarin {

class FooterText;
class StepperRow;
class ToggleSwitch;

// One section of a grouped form: an optional header, a rounded card of rows separated by
// thin lines, and an optional footer text below it.
class FormSection : public QWidget {
    Q_OBJECT
public:
    explicit FormSection(const QString& header = {}, QWidget* parent = nullptr);

    // Adds a ready-made row (a stepper, say) to the card.
    void addRow(QWidget* row);
    // A row with the label on the leading side and `trailing` on the trailing side.
    QWidget* addRow(const QString& label, QWidget* trailing);
    ToggleSwitch* addSwitch(const QString& label);
    QComboBox* addPicker(const QString& label, const QStringList& choices);
    StepperRow* addStepper(StepperRow* stepper);

    // Sets (creating it the first time) the text under the card.
    FooterText* setFooter(const QString& text);
    FooterText* footer() const { return footer_; }
    QLabel* header() const { return header_; }

private:
    QLabel* header_ = nullptr;
    QWidget* card_;
    QVBoxLayout* rows_;
    FooterText* footer_ = nullptr;
};

} // namespace tessarin
