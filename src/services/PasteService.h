// The paste service, and the waits of a paste that tests shorten.
#pragma once

#include "seams/KeyInjector.h"
#include "seams/Workspace.h"

#include <QObject>
#include <chrono>
#include <functional>
#include <optional>

namespace tessarin {

class AppSettings;
class ClipContent;
class ClipboardMonitor;
class KeyInjector;
class Pasteboard;
class PrimarySelection;
class Prompts;
struct Snippet;

// The waits of a paste; tests shorten them.
struct PasteTiming {
    // Counted from the start of the paste.
    std::chrono::milliseconds focusDeadline{1200};
    std::chrono::milliseconds focusPollInterval{20};
    // Between the focus settling and the keystroke.
    std::chrono::milliseconds keystrokeDelay{40};
    // The length of one second of `secretClearSeconds`.
    std::chrono::milliseconds secretClearUnit{1000};
};

// Puts a history entry or a snippet on the clipboard and, when the user wants that, pastes
// it into the application that was in front: brings that application back, waits for it
// to have the focus, then sends it the paste keystroke. Where no keystroke can reach that
// window (a Wayland window on most Wayland desktops) the entry stays copied and a notice
// tells the user to paste; nothing is typed anywhere else. Secret snippets carry the
// concealed marker and are wiped a while later unless something else was copied since.
// Everything runs on the main thread; waiting is done by rescheduling, never by blocking.
class PasteService : public QObject {
    Q_OBJECT
public:
    using Timing = PasteTiming;
    struct Dependencies {
        AppSettings& settings;
        Pasteboard& pasteboard;
        Workspace& workspace;
        KeyInjector& keys;
        Prompts& prompts;
        // Told the change count after every write of our own, so it is never recorded.
        ClipboardMonitor& monitor;
        // The system beep.
        std::function<void()> beep;
        // Shows the user a short notice (when the paste is left to them).
        std::function<void(const QString&)> notify;
        // Where the keystroke of a window pastes PRIMARY (Shift+Insert in xterm), the entry
        // goes there as well; null where there is no such selection.
        PrimarySelection* primary = nullptr;
    };

    // Shown when the keystroke cannot reach the window in front, so the user pastes by hand
    // with the chord that window pastes with.
    static QString copiedNotice(PasteChord chord);

    explicit PasteService(Dependencies dependencies, QObject* parent = nullptr,
                          Timing timing = Timing());

    // Writes the snippet as plain text (with the concealed marker and a timed clear when it
    // is secret) and pastes it into `target`.
    void paste(const Snippet& snippet, const std::optional<RunningApplication>& target);
    // Replaces the clipboard with the content (or only its plain text) and pastes it.
    void paste(const ClipContent& content, bool plainTextOnly,
               const std::optional<RunningApplication>& target);

    // The paths of a file entry as a terminal takes them: separated by spaces, each quoted
    // for the shell where it needs that.
    static QString pathsAsText(const ClipContent& content);

    // Nothing on this desktop keeps a per-application permission record to reset: synthetic
    // keystrokes need the XTest extension of the X server. Says so in the log.
    static void reauthorize();

    bool warnedAboutPermission() const { return warnedAboutPermission_; }

private:
    void markOwnWrite();
    void scheduleClear();
    void sendPaste(std::optional<RunningApplication> target);
    void awaitFocus(const std::optional<RunningApplication>& target,
                    std::chrono::steady_clock::time_point deadline);
    void sendKeystroke();
    bool offerOnPrimary();
    void leaveToUser(const std::optional<RunningApplication>& window);
    void warnAboutPermission();

    Dependencies deps_;
    Timing timing_;
    bool warnedAboutPermission_ = false;
    // The text of the last entry written and whether it is a secret, for PRIMARY.
    std::optional<QString> writtenText_;
    bool writtenSecret_ = false;
    // Counts our writes of PRIMARY; a secret's clear acts only while its own is the last.
    quint64 primaryWrites_ = 0;
};

} // namespace tessarin
