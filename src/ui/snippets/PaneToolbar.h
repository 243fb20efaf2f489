#pragma once

#include <QKeySequence>
#include <QWidget>

class QHBoxLayout;
class QToolButton;

namespace tessarin {

// The strip under a list: a divider above a row of borderless buttons.
class PaneToolbar : public QWidget {
    Q_OBJECT
public:
    explicit PaneToolbar(QWidget* parent = nullptr);

    // A borderless button showing the symbol, with the tooltip; `name` is its object name.
    // A shortcut, when given, works anywhere in the window and is named in the tooltip.
    QToolButton* addButton(const QString& name, const QString& symbol, const QString& tooltip,
                           const QKeySequence& shortcut = {});
    void addWidget(QWidget* widget);
    // Space that pushes what follows to the right edge.
    void addFlexibleSpace();

private:
    QHBoxLayout* row_;
};

} // namespace tessarin
