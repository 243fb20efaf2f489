#pragma once

#include "transfer/TransferPeer.h"

#include <QWidget>
#include <chrono>

class QLabel;
class QPushButton;
class QVBoxLayout;

namespace tessarin {

class Pasteboard;
class QRCodeView;
class TransferController;

// The left column of the chat mode: the session's QR code and link, the devices online now
// and where received files go.
class TransferSidebar : public QWidget {
    Q_OBJECT
public:
    static constexpr int width = 240;
    static constexpr std::chrono::milliseconds copiedFeedback{1500};

    // `pasteboard` receives the copied link; it may be null (nothing to copy to).
    TransferSidebar(TransferController& controller, Pasteboard* pasteboard,
                    QWidget* parent = nullptr);

    bool linkCopied() const { return linkCopied_; }
    // Redraws from the controller; also the moment "online" is judged.
    void refresh();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void copyLink();
    void setLinkCopied(bool copied);
    void showPeers(const QList<TransferPeer>& online);

    TransferController& controller_;
    Pasteboard* pasteboard_;
    bool linkCopied_ = false;
    QWidget* codeSection_;
    QRCodeView* code_;
    QString codeURL_;
    QLabel* scanHint_;
    QPushButton* copyButton_;
    QPushButton* startButton_;
    QLabel* count_;
    QWidget* peerList_;
    QVBoxLayout* peerRows_;
    QLabel* noPeers_;
    QList<QPair<QString, bool>> shownPeers_;
    bool shownRunning_ = false;
};

} // namespace tessarin
