#include "platform/SessionWorkspace.h"

#include "platform/EwmhWorkspace.h"
#include "platform/wayland/ToplevelList.h"

namespace tessarin {

namespace {

bool sameName(const std::optional<QString>& a, const QString& b) {
    return a && !b.isEmpty() && a->compare(b, Qt::CaseInsensitive) == 0;
}

} // namespace

SessionWorkspace::SessionWorkspace(Workspace& x11, bool waylandSession, ToplevelList* toplevels)
    : x11_(x11), waylandSession_(waylandSession), toplevels_(toplevels) {}

std::optional<RunningApplication> SessionWorkspace::frontmostApplication() {
    auto x11 = x11_.frontmostApplication();
    if (!waylandSession_) return x11;
    if (!toplevels_) {
        if (x11) return x11;
        RunningApplication unnamed;
        unnamed.isWaylandWindow = true;
        return unnamed;
    }
    const auto active = toplevels_->activeWindow();
    // No toplevel has the focus (a menu may): X11 knows best, or nothing is in front.
    if (!active) return x11;
    // The compositor lists X11 windows too, under their class. Ours are X11 windows, also in
    // the moment before X11 reports them active: they must never look like another program.
    const RunningApplication self = x11_.currentApplication();
    if (sameName(self.bundleIdentifier, active->appId)) return self;
    if (x11 && sameName(x11->bundleIdentifier, active->appId)) return x11;
    RunningApplication window;
    window.isWaylandWindow = true;
    window.window = active->id;
    if (!active->appId.isEmpty()) window.bundleIdentifier = active->appId;
    return window;
}

RunningApplication SessionWorkspace::currentApplication() {
    return x11_.currentApplication();
}

void SessionWorkspace::activate(const RunningApplication& application) {
    if (!application.isWaylandWindow) {
        x11_.activate(application);
        return;
    }
    if (toplevels_ && application.window != 0) toplevels_->activate(application.window);
}

void SessionWorkspace::activateSelf() {
    x11_.activateSelf();
}

std::optional<QPoint> SessionWorkspace::pointerLocation() {
    return x11_.pointerLocation();
}

void SessionWorkspace::menuWillOpen(const QPoint& at) {
    x11_.menuWillOpen(at);
    // The window that holds the keyboard for the menu gets the focus through the window
    // list too, where there is one: sway focuses a new window only as its rules say (not over
    // a fullscreen one, for one), and asks for no X11 activation request to be honoured.
    if (waylandSession_ && toplevels_)
        toplevels_->activateWhenListed(EwmhWorkspace::keyboardHolderTitle);
}

void SessionWorkspace::menuDidClose() {
    if (toplevels_) toplevels_->activateWhenListed(QString());
    x11_.menuDidClose();
}

std::optional<QString> SessionWorkspace::urlForApplication(const QString& bundleIdentifier) {
    return x11_.urlForApplication(bundleIdentifier);
}

} // namespace tessarin
