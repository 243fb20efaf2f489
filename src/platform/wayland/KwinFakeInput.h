#pragma once

#include "platform/wayland/WaylandConnection.h"
#include "seams/KeyInjector.h"

#include <QElapsedTimer>
#include <QTimer>
#include <chrono>
#include <memory>
#include <vector>

struct org_kde_kwin_fake_input;

namespace tessarin {

class CompositorKeymap;

// Paste keystrokes into KDE Plasma's Wayland windows through KWin's
// org_kde_kwin_fake_input, which KWin offers only to programs whose desktop entry asks for it
// (X-KDE-Wayland-Interfaces). KWin takes the keys as from a keyboard of its own, read
// through its keymap for the active layout; they go to the window with the focus, so it
// types only into windows KWin's window list named. Its own connection.
class KwinFakeInput : public KeyInjector {
public:
    explicit KwinFakeInput(CompositorKeymap& keymap,
                           std::chrono::milliseconds hold = std::chrono::milliseconds(25));
    ~KwinFakeInput() override;

    // Whether KWin granted us fake input.
    bool isAvailable() const;

    bool canPostKeystrokes() override;
    bool reaches(const RunningApplication& application) override;
    void postPaste(const RunningApplication& target) override;

private:
    void sendKey(uint32_t key, bool down);
    void releaseKeys();

    CompositorKeymap& keymap_;
    std::unique_ptr<WaylandConnection> connection_;
    org_kde_kwin_fake_input* fakeInput_ = nullptr;
    // Keys we hold down, in the order they went down.
    std::vector<uint32_t> pressed_;
    QTimer release_;
    std::chrono::milliseconds hold_;
};

} // namespace tessarin
