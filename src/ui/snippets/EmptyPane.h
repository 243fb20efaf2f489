#pragma once

#include <QLabel>

namespace tessarin {

// A pane with nothing to show but a hint, centred in the secondary text colour.
class EmptyPane : public QLabel {
    Q_OBJECT
public:
    explicit EmptyPane(const QString& text, QWidget* parent = nullptr);
};

} // namespace tessarin
