/*
 * Decides once, at construction, which compositor services back the window list and the Wayland
 * keystrokes, and joins them with the X11 ones in a SessionWorkspace and a SessionKeyInjector. On
 * Wayland it tries the foreign toplevel list with a virtual keyboard first. Without that list it
 * tries KWin's window list and fake input, and outside KDE it falls back to mutter's remote
 * desktop. Each service is created, probed and dropped when unavailable, so a null member means it
 * is not offered. waylandPaste and describePasting read those members afterwards to report the
 * route in use.
 */
#include "platform/DesktopSession.h"

#include "platform/freedesktop/KwinInterfaceGrant.h"
#include "platform/freedesktop/MutterRemoteDesktop.h"
#include "platform/wayland/CompositorKeymap.h"
#include "platform/wayland/ForeignToplevels.h"
#include "platform/wayland/KwinFakeInput.h"
#include "platform/wayland/PlasmaWindows.h"
#include "platform/wayland/VirtualKeyboard.h"
#include "support/Log.h"

#include <QCoreApplication>
#include <QProcess>
#include <QStandardPaths>

namespace tessarin {

DesktopSession::DesktopSession(std::function<bool()> allowsRemoteDesktop)
    : allowsRemoteDesktop_(std::move(allowsRemoteDesktop)) {
    // XDG_CURRENT_DESKTOP is a colon-separated list, e.g. "ubuntu:GNOME". Any element equal to
    // KDE, ignoring case, marks a KDE session.
    wayland_ = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    kde_ = qEnvironmentVariable("XDG_CURRENT_DESKTOP")
               .split(u':')
               .contains(QStringLiteral("KDE"), Qt::CaseInsensitive);
    // These borrow from the members. workspace_ and keys_ are declared after the services they
    // point to, so they are destroyed first.
    ToplevelList* toplevels = nullptr;
    KeyInjector* waylandKeys = nullptr;
    if (wayland_) {
        toplevels_ = std::make_unique<ForeignToplevels>();
        if (!toplevels_->isAvailable()) toplevels_.reset();
        // Typing into a Wayland window needs to know which one is in front.
        if (toplevels_) {
            toplevels = toplevels_.get();
            virtualKeyboard_ = std::make_unique<VirtualKeyboard>();
            // A virtual keyboard that cannot post is dropped, leaving waylandKeys null. The
            // toplevel list is still used for the workspace.
            if (!virtualKeyboard_->canPostKeystrokes()) virtualKeyboard_.reset();
            waylandKeys = virtualKeyboard_.get();
        } else {
            // The layout the compositor types with is the one XWayland was last told about:
            // our menu had the keyboard just before the paste.
            keymap_ =
                std::make_unique<CompositorKeymap>([this] { return xtest_.keyboardLayout(); });
            joinKwin();
            if (plasmaWindows_) toplevels = plasmaWindows_.get();
            if (fakeInput_) {
                waylandKeys = fakeInput_.get();
            } else if (!kde_ && MutterRemoteDesktop::isOffered()) {
                remoteDesktop_ = std::make_unique<MutterRemoteDesktop>(
                    *keymap_, [this] { return !allowsRemoteDesktop_ || allowsRemoteDesktop_(); });
                waylandKeys = remoteDesktop_.get();
            }
        }
    }
    // The EWMH workspace and XTest are always included, so X11 windows keep working. toplevels is
    // null on X11 or when no Wayland window list was found.
    workspace_ = std::make_unique<SessionWorkspace>(ewmh_, wayland_, toplevels);
    keys_ = std::make_unique<SessionKeyInjector>(xtest_, waylandKeys);
}

DesktopSession::~DesktopSession() = default;

void DesktopSession::joinKwin() {
    // Run twice on KDE. Each run replaces the earlier objects and probes them again, so the second
    // run sees a grant made in between.
    const auto connect = [this] {
        plasmaWindows_ = std::make_unique<PlasmaWindows>();
        if (!plasmaWindows_->isAvailable()) plasmaWindows_.reset();
        fakeInput_ = std::make_unique<KwinFakeInput>(*keymap_);
        if (!fakeInput_->isAvailable()) fakeInput_.reset();
    };
    connect();
    // Outside KDE there is no grant to ask for, so one attempt is final. On KDE, having both
    // services also ends it.
    if (!kde_ || (plasmaWindows_ && fakeInput_)) return;
    // Not granted: this program was not started through an entry that asks for it (a build
    // folder, or an entry KWin has not read yet). KWin reads the entries again when a
    // program connects, once its service cache has seen the new one.
    if (!KwinInterfaceGrant::writeUserEntry(QCoreApplication::applicationFilePath())) return;
    const QString rebuild = QStandardPaths::findExecutable(QStringLiteral("kbuildsycoca5"));
    if (!rebuild.isEmpty()) QProcess::execute(rebuild, {});
    connect();
    // Only missing fake input is logged; a missing window list after the retry goes unreported.
    if (!fakeInput_)
        logLine(QStringLiteral("KWin does not grant fake input to this program yet; it will "
                               "at the next start"));
}

// The order is the priority: a virtual keyboard, then KWin fake input, then on KDE the ungranted
// state. Mutter's remote desktop counts only while canPostKeystrokes says yes, so the result can
// switch between mutterRemoteDesktop and none during a session.
DesktopSession::WaylandPaste DesktopSession::waylandPaste() const {
    if (!wayland_) return WaylandPaste::notWayland;
    if (virtualKeyboard_) return WaylandPaste::virtualKeyboard;
    if (fakeInput_) return WaylandPaste::kwinFakeInput;
    if (kde_) return WaylandPaste::kwinNotGranted;
    if (remoteDesktop_ && remoteDesktop_->canPostKeystrokes())
        return WaylandPaste::mutterRemoteDesktop;
    return WaylandPaste::none;
}

QString DesktopSession::describePasting() const {
    switch (waylandPaste()) {
    case WaylandPaste::notWayland:
        return QStringLiteral("X11 会话：通过 XTest 模拟 Ctrl+V 直接粘贴。");
    case WaylandPaste::virtualKeyboard:
        return QStringLiteral("Wayland 窗口通过合成器的虚拟键盘直接粘贴。");
    case WaylandPaste::kwinFakeInput:
        return QStringLiteral("Wayland 窗口通过 KWin 的模拟输入直接粘贴。");
    case WaylandPaste::kwinNotGranted:
        return QStringLiteral("KWin 未授予模拟输入：Wayland 窗口只复制并提示按键。从已安装的 "
                              "Tessarin 启动（其桌面文件申请了该权限），或重新启动 Tessarin "
                              "即可直接粘贴。");
    case WaylandPaste::mutterRemoteDesktop:
        return QStringLiteral("Wayland 窗口通过 GNOME 的远程桌面服务直接粘贴；每次粘贴时屏幕"
                              "共享图标会短暂显示。");
    case WaylandPaste::none:
        break;
    }
    // Reaching here with a remote desktop object means GNOME offers it but it is not posting now,
    // so the text points to the setting instead of saying nothing is possible.
    if (remoteDesktop_)
        return QStringLiteral("Wayland 窗口只复制并提示按键。打开“通过远程桌面粘贴”即可直接"
                              "粘贴（屏幕共享图标会短暂显示）。");
    return QStringLiteral("这个桌面不允许程序向 Wayland 窗口模拟按键：只复制并提示按键粘贴。"
                          "X11 窗口照常直接粘贴。");
}

} // namespace tessarin
