#pragma once

#include "models/ClipContent.h"
#include "services/ConcealedTexts.h"

#include <QObject>
#include <QSet>
#include <QString>
#include <QTimer>

#include <chrono>
#include <functional>

namespace tessarin {

class AppSettings;
class Pasteboard;
class Workspace;

// Looks at the clipboard whenever its change counter moves (told by the clipboard, or by
// polling one that cannot tell) and hands every new state that may be recorded to
// onCapture. Nothing is recorded while paused, when the copying application marked the
// content as concealed or transient, while a password manager or a user-excluded
// application is in front, or when only blank text would remain. A text once seen with a
// concealed marker is not recorded when it comes back without one either. Only the types
// that may be recorded are read, and only once those checks have passed (of a concealed
// copy, only its text, to know it again). Where the user wants it, the mouse selection
// (PRIMARY) is recorded too, its text alone, by the same rules, once it has settled.
// Main thread only.
class ClipboardMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultInterval{500};

    // Types whose presence marks a copy as not to be recorded.
    static const QSet<QString>& ignoredMarkerTypes();
    // A password manager never recorded while in front: its name, its icon's theme name, and
    // what its windows are known by (X11 window classes, Wayland app ids, desktop file ids).
    struct ExcludedApp {
        QString name;
        QString icon;
        QStringList identifiers;
    };
    // The Linux password managers people use, in the order they are listed.
    static const QList<ExcludedApp>& builtInExcludedApps();
    // Whether an application known by this identifier is one of them (in any letter case:
    // programs write their class names as they please).
    static bool isBuiltInExcluded(const QString& identifier);

    // How start() learns of changes.
    enum class Watch {
        // From the clipboard when it can tell, else by polling.
        changes,
        // By polling, whatever the clipboard can do (to compare the two).
        polling,
    };

    // Whatever is on the clipboard now counts as seen. All three must outlive the monitor.
    ClipboardMonitor(AppSettings& settings, Pasteboard& pasteboard, Workspace& workspace,
                     QObject* parent = nullptr,
                     std::chrono::milliseconds interval = defaultInterval);
    ~ClipboardMonitor() override;

    // Starts watching; it stops with the monitor.
    void start(Watch watch = Watch::changes);
    // One look at the clipboard. Changes and the timer call it; so may tests.
    void poll();

    // How long a mouse selection stays unchanged before it counts: a drag changes it at
    // every step, and only where it ends is recorded.
    static constexpr std::chrono::milliseconds defaultSettleTime{700};
    // Also records the text of this selection (which must outlive the monitor) while
    // `capturesSelections` is on. Whatever it holds now counts as seen.
    void watchSelection(Pasteboard& selection,
                        std::chrono::milliseconds settleTime = defaultSettleTime);
    // One look at the selection. The settling calls it; so may tests.
    void pollSelection();

    // The types the current settings allow to be recorded.
    QSet<QString> allowedTypes() const;

    bool isPaused() const { return isPaused_; }
    void setPaused(bool paused) { isPaused_ = paused; }

    // Writers of the clipboard set this to the new change count after their own writes; a
    // concealed text among them is known again like another program's.
    qint64 lastChangeCount() const { return lastChangeCount_; }
    void setLastChangeCount(qint64 count);

    // Whether this text was seen with a concealed marker (and so is never recorded).
    bool knowsConcealedText(const QString& text) const { return concealedTexts_.contains(text); }

    // Called with every recorded content.
    std::function<void(const ClipContent&)> onCapture;

private:
    bool isExcluded(const QString& bundleIdentifier) const;
    // A marker among these types, or an excluded application in front: nothing is recorded.
    bool refuses(const QStringList& types) const;
    void rememberConcealedText(qint64 count);
    void record(Pasteboard& from, qint64 count, const QSet<QString>& allowed);

    AppSettings& settings_;
    Pasteboard& pasteboard_;
    Workspace& workspace_;
    qint64 lastChangeCount_;
    bool isPaused_ = false;
    bool listening_ = false;
    QTimer timer_;
    ConcealedTexts concealedTexts_;
    // The mouse selection, when watched: its last change seen, and the wait for it to settle.
    Pasteboard* selection_ = nullptr;
    qint64 selectionChangeCount_ = 0;
    QTimer settleTimer_;
};

} // namespace tessarin
