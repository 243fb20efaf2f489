#include "platform/wayland/KwinFakeInput.h"

#include "fake-input-client-protocol.h"
#include "platform/wayland/CompositorKeymap.h"

#include <wayland-client.h>

namespace tessarin {

namespace {

// keyboard_key came with version 4.
constexpr uint32_t fakeInputVersion = 4;

} // namespace

KwinFakeInput::KwinFakeInput(CompositorKeymap& keymap, std::chrono::milliseconds hold)
    : keymap_(keymap), connection_(WaylandConnection::open()), hold_(hold) {
    release_.setSingleShot(true);
    QObject::connect(&release_, &QTimer::timeout, &release_, [this] { releaseKeys(); });
    if (!connection_) return;
    const auto global = connection_->global("org_kde_kwin_fake_input");
    if (!global || global->version < fakeInputVersion) return;
    fakeInput_ = static_cast<org_kde_kwin_fake_input*>(
        connection_->bind(*global, &org_kde_kwin_fake_input_interface, fakeInputVersion));
    // KWin ignores fake input until the program has said who it is and why.
    org_kde_kwin_fake_input_authenticate(fakeInput_, "Tessarin", "粘贴从剪贴板历史中选择的内容");
    connection_->roundtrip();
}

KwinFakeInput::~KwinFakeInput() {
    releaseKeys();
    if (fakeInput_) org_kde_kwin_fake_input_destroy(fakeInput_);
    if (connection_) connection_->flush();
}

bool KwinFakeInput::isAvailable() const {
    return fakeInput_ && !connection_->isBroken();
}

bool KwinFakeInput::canPostKeystrokes() {
    return isAvailable() && keymap_.pasteKeys().has_value();
}

bool KwinFakeInput::reaches(const RunningApplication& application) {
    return application.isWaylandWindow && application.window != 0 && canPostKeystrokes();
}

void KwinFakeInput::sendKey(uint32_t key, bool down) {
    org_kde_kwin_fake_input_keyboard_key(
        fakeInput_, key, down ? WL_KEYBOARD_KEY_STATE_PRESSED : WL_KEYBOARD_KEY_STATE_RELEASED);
    if (down)
        pressed_.push_back(key);
    else
        std::erase(pressed_, key);
}

void KwinFakeInput::releaseKeys() {
    release_.stop();
    if (pressed_.empty() || !isAvailable()) {
        pressed_.clear();
        return;
    }
    while (!pressed_.empty())
        sendKey(pressed_.back(), false);
    connection_->flush();
}

void KwinFakeInput::postPaste(const RunningApplication& target) {
    const auto keys = keymap_.pasteKeys();
    if (!isAvailable() || !keys) return;
    // A paste still holding its keys ends first.
    releaseKeys();
    // KWin derives the modifiers from the keys, as from a real keyboard.
    for (const uint32_t key : keys->strokes(pasteChord(target.bundleIdentifier)))
        sendKey(key, true);
    connection_->flush();
    // Up again after the hold, or at once should this injector go first.
    release_.start(hold_);
}

} // namespace tessarin
