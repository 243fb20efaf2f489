#pragma once

#include <QWidget>

namespace tessarin {

// A hairline between sections, in the separator colour of the theme.
class Divider : public QWidget {
public:
    explicit Divider(Qt::Orientation orientation, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tessarin
