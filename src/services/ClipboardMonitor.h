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
// copy, only its text, to know it again). Main thread only.
class ClipboardMonitor : public QObject {
    Q_OBJECT
public:
    static constexpr std::chrono::milliseconds defaultInterval{500};

    // Types whose presence marks a copy as not to be recorded.
    static const QSet<QString>& ignoredMarkerTypes();
    // Identifiers of password managers, as bundle identifiers and as X11 WM_CLASS names.
    static const QSet<QString>& builtInExcludedApps();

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
    void rememberConcealedText(qint64 count);
    void record(qint64 count, const QSet<QString>& allowed);

    AppSettings& settings_;
    Pasteboard& pasteboard_;
    Workspace& workspace_;
    qint64 lastChangeCount_;
    bool isPaused_ = false;
    bool listening_ = false;
    QTimer timer_;
    ConcealedTexts concealedTexts_;
};

} // namespace tessarin
