#pragma once

#include <QScrollArea>

class QVBoxLayout;

namespace tessarin {

class FormSection;

// A grouped form: sections from top to bottom, scrolling when they do not fit.
class SettingsForm : public QScrollArea {
    Q_OBJECT
public:
    explicit SettingsForm(QWidget* parent = nullptr);

    FormSection* addSection(const QString& header = {}, const QString& footer = {});
    // A row at the foot of the form, below the space the sections leave.
    void addFoot(QWidget* row);

private:
    QVBoxLayout* sections_;
    int feet_ = 0;
};

} // namespace tessarin
