#include "ui/snippets/PaneToolbar.h"

#include "ui/SymbolImages.h"

#include <QAction>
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
                                    const QString& tooltip, const QKeySequence& shortcut) {
    auto* button = new QToolButton;
    button->setObjectName(name);
    button->setAutoRaise(true);
    // A Tab stop like every other control, so the window works without a mouse.
    button->setFocusPolicy(Qt::TabFocus);
    button->setIcon(SymbolImages::image(symbol));
    button->setAccessibleName(tooltip);
    if (shortcut.isEmpty()) {
        button->setToolTip(tooltip);
    } else {
        button->setToolTip(tooltip + QStringLiteral("（") +
                           shortcut.toString(QKeySequence::NativeText) + QStringLiteral("）"));
        // A window-wide shortcut that only presses the button, so a disabled button ignores it.
        // Held by the toolbar: a tool button with actions of its own pops them up as a menu on
        // a long press and draws an arrow for it.
        auto* action = new QAction(button);
        action->setShortcut(shortcut);
        action->setShortcutContext(Qt::WindowShortcut);
        connect(action, &QAction::triggered, button, [button] {
            if (button->isEnabled()) button->click();
        });
        addAction(action);
    }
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
