/*
 * Keeps at most one QMainWindow per string id in a hash of guarded pointers: the first show of an
 * id builds the window, and later calls only bring it forward. Each window is a ManagedWindow that
 * reports an accepted close to windowWillClose, and nativeWindowDestroyed sends an outside
 * destruction down the same path. Closing removes the entry, reports the id through onClose,
 * recomputes the activation policy and schedules deletion, so the next show of that id builds
 * fresh content. The policy is regular while any window is tracked or keepsAppInDock_ is set, and
 * activationPolicyChanged is emitted only when the policy actually changes.
 */
#include "ui/WindowManager.h"

#include "ui/MainMenu.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMainWindow>
#include <QScreen>

namespace tessarin {

namespace {

// A top-level window that tells its manager when it closes.
class ManagedWindow : public QMainWindow {
public:
    explicit ManagedWindow(WindowManager& manager) : manager_(manager) {}

protected:
    // The base handler runs first so the event's acceptance is settled. Only an accepted close is
    // reported; a rejected one leaves the window tracked.
    void closeEvent(QCloseEvent* event) override {
        QMainWindow::closeEvent(event);
        if (event->isAccepted()) manager_.windowWillClose(this);
    }

private:
    WindowManager& manager_;
};

// Until a window has real content it shows its title.
QWidget* placeholder(const QString& title) {
    auto* label = new QLabel(title);
    label->setAlignment(Qt::AlignCenter);
    label->setMinimumSize(420, 240);
    return label;
}

} // namespace

WindowManager::WindowManager(QObject* parent) : QObject(parent) {}

WindowManager::~WindowManager() {
    // Then each tracked window is deleted; an entry whose window is already gone yields nullptr,
    // which delete ignores.
    onClose = nullptr;
    for (auto& window : windows_)
        delete window.data();
}

void WindowManager::show(const QString& id, const QString& title, const ContentBuilder& content) {
    QPointer<QMainWindow> window = windows_.value(id);
    if (!window) {
        auto* fresh = new ManagedWindow(*this);
        // Kept off because windowWillClose takes the entry out of the hash and then schedules the
        // deletion itself.
        fresh->setAttribute(Qt::WA_DeleteOnClose, false);
        fresh->setWindowTitle(title);
        fresh->setObjectName(id);
        // An empty builder, or one returning null, gets the title placeholder instead; body stays
        // null then, so the fixed-size check below is skipped.
        QWidget* body = content ? content() : nullptr;
        fresh->setCentralWidget(body ? body : placeholder(title));
        if (mainMenu_) mainMenu_->attach(*fresh);
        fresh->adjustSize();
        // Content of a designed, fixed size (the settings) makes a window of that size: one
        // that could be maximised would only show an empty area around it.
        if (body && body->minimumSize() == body->maximumSize()) {
            fresh->setFixedSize(fresh->size());
            fresh->setWindowFlag(Qt::WindowMaximizeButtonHint, false);
        }
        // frameGeometry includes the decorations, so the whole frame is centred on the primary
        // screen's available area. Without a primary screen the window keeps its default position.
        if (QScreen* screen = QGuiApplication::primaryScreen()) {
            QRect frame = fresh->frameGeometry();
            frame.moveCenter(screen->availableGeometry().center());
            fresh->move(frame.topLeft());
        }
        window = fresh;
        windows_.insert(id, window);
    }
    // Switched to regular before showing, so the application already has launcher presence when
    // the window appears; raise and activateWindow then bring an existing window forward too.
    setActivationPolicy(ActivationPolicy::regular);
    if (activateSelf) activateSelf();
    window->show();
    window->raise();
    window->activateWindow();
}

void WindowManager::windowWillClose(QObject* closing) {
    QString id;
    // The hash is keyed by id, so finding the closing window is a linear search by pointer;
    // entries whose window is gone are skipped.
    for (auto it = windows_.cbegin(); it != windows_.cend(); ++it) {
        if (it.value() && it.value().data() == closing) {
            id = it.key();
            break;
        }
    }
    // Not one of ours, or already taken out: nothing happens, so a second report for the same
    // window is a no-op.
    if (id.isNull()) return;
    // Taken out before onClose and the policy update, so both see the smaller hash. For example,
    // when the last window closes and keepsAppInDock_ is false, the policy becomes accessory.
    QPointer<QMainWindow> window = windows_.take(id);
    if (onClose) onClose(id);
    updateActivationPolicy();
    // Closed windows are built afresh next time.
    if (window) window->deleteLater();
}

// Matched by internalWinId, which is zero for a window that never had a native handle, so such a
// window never matches a real native id.
void WindowManager::nativeWindowDestroyed(quintptr nativeId) {
    for (const auto& window : std::as_const(windows_)) {
        if (window && window->internalWinId() == nativeId) {
            // Nothing is on screen any more: the window is closed, not only hidden.
            windowWillClose(window.data());
            return;
        }
    }
}

QMainWindow* WindowManager::window(const QString& id) const {
    return windows_.value(id).data();
}

QStringList WindowManager::openIds() const {
    // Keys come in hash order, not in the order the windows were opened.
    return windows_.keys();
}

bool WindowManager::hasVisibleWindows() const {
    for (const auto& window : windows_)
        if (window && window->isVisible()) return true;
    return false;
}

void WindowManager::setKeepsAppInDock(bool keeps) {
    keepsAppInDock_ = keeps;
    updateActivationPolicy();
}

void WindowManager::updateActivationPolicy() {
    setActivationPolicy(windows_.isEmpty() && !keepsAppInDock_ ? ActivationPolicy::accessory
                                                               : ActivationPolicy::regular);
}

void WindowManager::setActivationPolicy(ActivationPolicy policy) {
    // Setting the current policy again emits nothing.
    if (policy_ == policy) return;
    policy_ = policy;
    Q_EMIT activationPolicyChanged(policy);
}

} // namespace tessarin
