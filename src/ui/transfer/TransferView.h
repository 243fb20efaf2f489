#pragma once

#include "ui/transfer/MessageBubble.h"
#include "ui/transfer/TransferStyle.h"

#include <QWidget>
#include <optional>

class QButtonGroup;
class QLabel;
class QPushButton;
class QStackedWidget;

namespace tessarin {

class AppSettings;
class ContentUnavailableView;
class OfflineQRView;
class Pasteboard;
class TransferChat;
class TransferController;
class TransferSidebar;

// The content of the transfer window: the disabled panel while transfer is switched off;
// otherwise a toolbar (mode switch, countdown, session buttons) over the chat (sidebar and
// conversation), the offline QR view, or the failure panel. Redraws from the settings and
// the controller; keeps no copies of theirs.
class TransferView : public QWidget {
    Q_OBJECT
public:
    enum class Mode { chat, offline };

    struct Dependencies {
        AppSettings& settings;
        TransferController& controller;
        // Copying the link and filling the offline editor; may be null.
        Pasteboard* pasteboard = nullptr;
        // Shows a file in the file manager.
        MessageBubble::Reveal reveal;
    };

    static constexpr int minimumWidth = 780;
    static constexpr int minimumHeight = 560;

    explicit TransferView(Dependencies dependencies, QWidget* parent = nullptr);

    Mode mode() const { return mode_; }
    void setMode(Mode mode);

    // "9:59 后失效": whole seconds, minutes and two-digit seconds.
    static QString countdownText(double remaining);
    // Below a minute the countdown turns orange.
    static bool countdownIsUrgent(double remaining) { return remaining < 60.0; }

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    QWidget* buildDisabledPanel();
    QWidget* buildActive();
    QWidget* buildToolbar();
    void refresh();
    void refreshCountdown();

    AppSettings& settings_;
    TransferController& controller_;
    Pasteboard* pasteboard_;
    MessageBubble::Reveal reveal_;
    Mode mode_ = Mode::chat;
    bool activated_ = false;
    std::optional<TransferStyle::Ink> countdownInk_;

    QStackedWidget* pages_;
    QWidget* disabledPanel_;
    QWidget* active_;
    QStackedWidget* content_;
    ContentUnavailableView* failurePanel_;
    QWidget* chatPane_;
    OfflineQRView* offline_;
    QButtonGroup* modes_;
    QWidget* countdown_;
    QLabel* countdownIcon_;
    QLabel* countdownText_;
    QPushButton* stopButton_;
    QPushButton* newButton_;
    QPushButton* startButton_;
};

} // namespace tessarin
