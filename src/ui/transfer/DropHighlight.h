#pragma once

#include <QWidget>

namespace tessarin {

// Shown over the conversation while files are dragged over it: a dashed accent frame saying
// they go to every device once let go. It lets every mouse event through.
class DropHighlight : public QWidget {
public:
    explicit DropHighlight(QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;
};

} // namespace tessarin
