#pragma once

#include <QLabel>

namespace tessarin {

// A section's explanatory text: the full width of the section, from the leading edge, in a
// smaller, quieter type, with small insets on both sides.
class FooterText : public QLabel {
    Q_OBJECT
public:
    explicit FooterText(const QString& text = {}, QWidget* parent = nullptr);
};

} // namespace tessarin
