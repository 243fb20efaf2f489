#pragma once

#include <QWidget>
#include <optional>

class QLabel;
class QPlainTextEdit;

namespace tessarin {

class Pasteboard;
class QRCodeView;
class TransferController;

// Turns typed text into a QR code, with no network service at all. The text lives in the
// controller, so it outlasts the window.
class OfflineQRView : public QWidget {
    Q_OBJECT
public:
    // The most UTF-8 bytes put into one code.
    static constexpr qsizetype byteLimit = 900;

    // `pasteboard` fills the editor; it may be null.
    OfflineQRView(TransferController& controller, Pasteboard* pasteboard,
                  QWidget* parent = nullptr);

    // "123 / 900 字节".
    static QString counterText(qsizetype bytes);

private:
    void refresh();
    void refreshExplanation();
    void fillFromPasteboard();

    TransferController& controller_;
    Pasteboard* pasteboard_;
    QLabel* explanation_;
    QPlainTextEdit* editor_;
    QLabel* counter_;
    QRCodeView* code_;
    // The text the code shows; none before the first drawing.
    std::optional<QString> codeText_;
};

} // namespace tessarin
