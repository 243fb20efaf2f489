#pragma once

#include <QLabel>

namespace tessarin {

// The selectable text of a bubble. What it shows carries invisible break chances (BubbleText)
// and, collapsed, only the first lines; whatever it puts on a clipboard, PRIMARY included, is
// the selected characters as the message has them.
class BubbleLabel : public QLabel {
    Q_OBJECT
public:
    // `message` is the whole text of the message; it must outlive the label.
    BubbleLabel(const QString& message, QWidget* parent = nullptr);

    // The selected characters, without the break chances that only the display has.
    QString selectedMessageText() const;

public Q_SLOTS:
    // Reached by Ctrl+C and by the window's Edit commands, which call the focused widget's.
    void copy();
    void selectAll();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

private:
    // The label puts its selection on PRIMARY as shown: put the message's characters there.
    void mendSelectionClipboard();
    void watchSelection();

    const QString& message_;
    bool watchesSelection_ = false;
};

} // namespace tessarin
