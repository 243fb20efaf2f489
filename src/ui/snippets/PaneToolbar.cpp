#include "ui/snippets/PaneToolbar.h"

#include "ui/SymbolImages.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QToolButton>
#include <QVBoxLayout>

namespace tessarin {

PaneToolbar::PaneToolbar(QWidget* parent) : QWidget(parent) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    auto* divider = new QFrame;
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Plain);
    divider->setForegroundRole(QPalette::Mid);
    column->addWidget(divider);
    row_ = new QHBoxLayout;
    row_->setContentsMargins(8, 6, 8, 6);
    row_->setSpacing(6);
    column->addLayout(row_);
}

QToolButton* PaneToolbar::addButton(const QString& name, const QString& symbol,
                                    const QString& tooltip) {
    auto* button = new QToolButton;
    button->setObjectName(name);
    button->setAutoRaise(true);
    // Out of the tab order, like borderless buttons elsewhere: Tab goes from list to form.
    button->setFocusPolicy(Qt::NoFocus);
    button->setIcon(SymbolImages::image(symbol));
    button->setToolTip(tooltip);
    button->setAccessibleName(tooltip);
    addWidget(button);
    return button;
}

void PaneToolbar::addWidget(QWidget* widget) {
    row_->addWidget(widget, 0, Qt::AlignVCenter);
}

void PaneToolbar::addFlexibleSpace() {
    row_->addStretch(1);
}

} // namespace tessarin
