#pragma once

#include <QPlainTextEdit>

namespace tessarin {

// The message field: grows from one line to six and scrolls beyond; Return (or Ctrl+Return)
// submits, Alt+Return or Shift+Return starts a new line. Drawn without a frame; its
// RoundedFrame gives it ground and border.
class ComposerField : public QPlainTextEdit {
    Q_OBJECT
public:
    static constexpr int maxLines = 6;

    explicit ComposerField(QWidget* parent = nullptr);

    // The height that shows `lines` lines of text.
    int heightForLines(int lines) const;

Q_SIGNALS:
    void submitted();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void fitHeight();
    void mendPlaceholder();
    int wanted_ = 0;
};

} // namespace tessarin
