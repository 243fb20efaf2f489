#include "ui/settings/SettingsForm.h"

#include "ui/settings/FormSection.h"

#include <QVBoxLayout>

namespace tessarin {

SettingsForm::SettingsForm(QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(true);
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Not a Tab stop of its own (a nameless one, drawing no focus): it scrolls to whichever
    // of its controls has the focus.
    setFocusPolicy(Qt::NoFocus);
    auto* body = new QWidget;
    body->setBackgroundRole(QPalette::Window);
    sections_ = new QVBoxLayout(body);
    sections_->setContentsMargins(18, 16, 18, 16);
    sections_->setSpacing(18);
    sections_->addStretch(1);
    setWidget(body);
    viewport()->setBackgroundRole(QPalette::Window);
}

FormSection* SettingsForm::addSection(const QString& header, const QString& footer) {
    auto* section = new FormSection(header);
    if (!footer.isEmpty()) section->setFooter(footer);
    // Above the stretch and the rows at the foot.
    sections_->insertWidget(sections_->count() - 1 - feet_, section);
    return section;
}

void SettingsForm::addFoot(QWidget* row) {
    sections_->addWidget(row);
    ++feet_;
}

} // namespace tessarin
