#pragma once

#include <QMargins>
#include <QWidget>

namespace tessarin {

// A text area's ground: a rounded rectangle in the text-background colour with a hairline
// border, holding one child inset by `margins`.
class RoundedFrame : public QWidget {
public:
    RoundedFrame(QWidget* child, qreal radius, QMargins margins, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal radius_;
};

// Makes a text editor draw nothing behind its text, so the frame around it shows.
void clearEditorGround(QWidget& editor);

} // namespace tessarin
