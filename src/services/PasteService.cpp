#include "services/PasteService.h"

#include "models/AppSettings.h"
#include "models/ClipContent.h"
#include "models/PasteboardType.h"
#include "models/Snippet.h"
#include "seams/KeyInjector.h"
#include "seams/Pasteboard.h"
#include "seams/PasteboardContent.h"
#include "seams/PrimarySelection.h"
#include "seams/Prompts.h"
#include "services/ClipboardMonitor.h"
#include "support/Log.h"

#include <QTimer>
#include <algorithm>

namespace tessarin {

namespace {

// A Wayland window the desktop does not name (GNOME): it can be neither told apart from
// another nor brought back, only typed into while it has the focus.
bool isUnnamedWaylandWindow(const RunningApplication& application) {
    return application.isWaylandWindow && application.window == 0 &&
           application.processIdentifier == 0;
}

} // namespace

QString PasteService::copiedNotice(PasteChord chord) {
    return QStringLiteral("已复制，按 %1 粘贴").arg(chordName(chord));
}

namespace {

// A path as a POSIX shell reads it back: bare when the shell leaves all its characters alone,
// else in single quotes (a quote inside written '\'').
QString shellQuoted(const QString& path) {
    static const QString plain =
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789_-+=.,:/@%");
    const bool bare = !path.isEmpty() && std::all_of(path.begin(), path.end(), [](QChar c) {
        return c.unicode() < 0x80 && plain.contains(c);
    });
    if (bare) return path;
    QString quoted = path;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

} // namespace

QString PasteService::pathsAsText(const ClipContent& content) {
    QStringList paths;
    for (const QUrl& url : content.fileURLs())
        paths.append(shellQuoted(url.isLocalFile() ? url.toLocalFile() : url.toString()));
    return paths.join(QLatin1Char(' '));
}

PasteService::PasteService(Dependencies dependencies, QObject* parent, Timing timing)
    : QObject(parent), deps_(std::move(dependencies)), timing_(timing) {}

void PasteService::markOwnWrite() {
    deps_.monitor.setLastChangeCount(deps_.pasteboard.changeCount());
}

void PasteService::paste(const Snippet& snippet, const std::optional<RunningApplication>& target) {
    deps_.pasteboard.clearContents();
    deps_.pasteboard.setString(snippet.content, PasteboardType::plainText);
    if (snippet.isSecret) deps_.pasteboard.setString(QString(), PasteboardType::concealed);
    markOwnWrite();
    writtenText_ = snippet.content;
    writtenSecret_ = snippet.isSecret;
    if (snippet.isSecret) scheduleClear();
    sendPaste(target);
}

void PasteService::paste(const ClipContent& content, bool plainTextOnly,
                         const std::optional<RunningApplication>& target) {
    // Terminals paste text alone: files go there as their paths, beside the files themselves.
    const bool terminal = target && pasteChord(target->bundleIdentifier) != PasteChord::controlV;
    if (terminal && !content.plainText() && !content.fileURLs().isEmpty()) {
        QList<ClipContent::Item> items = content.items();
        items.front().append({PasteboardType::plainText, pathsAsText(content).toUtf8()});
        return paste(ClipContent(items), plainTextOnly, target);
    }
    writeClipContent(deps_.pasteboard, content, plainTextOnly);
    markOwnWrite();
    writtenText_ = content.plainText();
    writtenSecret_ = false;
    sendPaste(target);
}

void PasteService::scheduleClear() {
    const qint64 written = deps_.pasteboard.changeCount();
    const auto delay = timing_.secretClearUnit * deps_.settings.secretClearSeconds();
    // Every secret paste schedules its own clear; only the one whose write is still on
    // the clipboard acts, so a later copy (or a later secret) survives.
    QTimer::singleShot(delay, Qt::PreciseTimer, this, [this, written] {
        if (deps_.pasteboard.changeCount() != written) return;
        deps_.pasteboard.clearContents();
        markOwnWrite();
    });
}

void PasteService::sendPaste(std::optional<RunningApplication> target) {
    if (!deps_.settings.pastesAutomatically()) return;
    if (!deps_.keys.canPostKeystrokes()) {
        warnAboutPermission();
        return;
    }
    if (target && target->isSameApplication(deps_.workspace.currentApplication())) target.reset();
    // Known before any waiting: bringing that window back would not let us type into it.
    if (target && !deps_.keys.reaches(*target)) {
        leaveToUser(target);
        return;
    }
    // Such a window gets the focus back when our menu closes, as the desktop decides; the
    // keystroke goes to whatever Wayland window has it then, never to another X11 one.
    if (target && !isUnnamedWaylandWindow(*target)) deps_.workspace.activate(*target);
    awaitFocus(target, std::chrono::steady_clock::now() + timing_.focusDeadline);
}

void PasteService::awaitFocus(const std::optional<RunningApplication>& target,
                              std::chrono::steady_clock::time_point deadline) {
    const auto front = deps_.workspace.frontmostApplication();
    // While the focus moves between windows an X11 window manager briefly reports no active
    // window at all: that is one more state of "not settled yet", and only at the deadline
    // does it mean there is nothing to paste into (then silently).
    const bool ownIsFront = front && front->isSameApplication(deps_.workspace.currentApplication());
    const bool targetIsFront =
        front && (!target || target->isSameApplication(*front) ||
                  (isUnnamedWaylandWindow(*target) && isUnnamedWaylandWindow(*front)));
    // A window the keystroke cannot reach may also be a moment of a focus change that X11
    // does not see (XWayland reports no active window); only at the deadline does it count.
    const bool reachable = front && deps_.keys.reaches(*front);
    if (!front || ownIsFront || !targetIsFront || !reachable) {
        if (std::chrono::steady_clock::now() >= deadline) {
            if (front && !ownIsFront && !reachable)
                leaveToUser(front);
            else if (front && deps_.beep)
                deps_.beep();
            return;
        }
        if (target && !targetIsFront && !isUnnamedWaylandWindow(*target))
            deps_.workspace.activate(*target);
        QTimer::singleShot(timing_.focusPollInterval, Qt::PreciseTimer, this,
                           [this, target, deadline] { awaitFocus(target, deadline); });
        return;
    }
    QTimer::singleShot(timing_.keystrokeDelay, Qt::PreciseTimer, this, [this] { sendKeystroke(); });
}

void PasteService::sendKeystroke() {
    const auto front = deps_.workspace.frontmostApplication();
    // The focus left in the last moment and went nowhere: a keystroke now would land in
    // whatever window the X server happens to give it to.
    if (!front) return;
    if (front->isSameApplication(deps_.workspace.currentApplication())) {
        if (deps_.beep) deps_.beep();
        return;
    }
    if (!deps_.keys.reaches(*front)) {
        leaveToUser(front);
        return;
    }
    // Shift+Insert pastes PRIMARY there: without the entry on it, whatever was selected last
    // would be typed instead.
    if (readsPrimary(pasteChord(front->bundleIdentifier)) && !offerOnPrimary()) {
        if (deps_.beep) deps_.beep();
        return;
    }
    // The keystroke goes to whatever has the focus; the application decides which chord.
    deps_.keys.postPaste(*front);
}

bool PasteService::offerOnPrimary() {
    if (!deps_.primary || !writtenText_) return false;
    deps_.primary->setText(*writtenText_, writtenSecret_);
    const quint64 write = ++primaryWrites_;
    // A secret leaves PRIMARY as it leaves the clipboard: unless something was put there
    // since, by us (a later paste) or by anyone (a selection).
    if (writtenSecret_) {
        const auto delay = timing_.secretClearUnit * deps_.settings.secretClearSeconds();
        QTimer::singleShot(delay, Qt::PreciseTimer, this, [this, write] {
            if (primaryWrites_ == write) deps_.primary->clearOwn();
        });
    }
    return true;
}

void PasteService::leaveToUser(const std::optional<RunningApplication>& window) {
    if (deps_.notify)
        deps_.notify(copiedNotice(pasteChord(window ? window->bundleIdentifier : std::nullopt)));
}

void PasteService::warnAboutPermission() {
    if (warnedAboutPermission_) return;
    warnedAboutPermission_ = true;
    // Asked once the menu that chose the entry has closed.
    QTimer::singleShot(0, this, [this] {
        const auto choice = deps_.prompts.askToRepairAccessibility();
        if (!choice) return;
        switch (*choice) {
        case Prompts::PermissionChoice::reauthorize:
            reauthorize();
            break;
        case Prompts::PermissionChoice::openSystemSettings:
            logLine(QStringLiteral("automatic pasting needs the XTest extension of the X "
                                   "server; this display does not offer it"));
            break;
        }
    });
}

void PasteService::reauthorize() {
    logLine(QStringLiteral("automatic pasting needs the XTest extension of the X server; no "
                           "permission record exists to reset"));
}

} // namespace tessarin
