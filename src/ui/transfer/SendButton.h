#pragma once

#include <QAbstractButton>

namespace tessarin {

// The round send button of the composer: the accent colour, faint while there is nothing to
// send, with a paper plane in white.
class SendButton : public QAbstractButton {
    Q_OBJECT
public:
    SendButton(int diameter, QWidget* parent = nullptr);
    QSize sizeHint() const override { return {diameter_, diameter_}; }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    int diameter_;
};

} // namespace tessarin
