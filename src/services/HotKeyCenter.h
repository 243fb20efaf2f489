// The hot-key center, and the status of each registration it reports.
#pragma once

#include "models/HotKeyCombo.h"
#include "seams/HotKeyBackend.h"

#include <QList>
#include <QObject>
#include <functional>
#include <map>
#include <memory>

namespace tessarin {

class Prompts;

// Registry of system-wide key combinations: each registration gets the next id (from 1,
// used up even when the desktop refuses the combination) and its action runs on the main
// thread, queued after the key event has been handled.
class HotKeyCenter : public QObject {
    Q_OBJECT
public:
    explicit HotKeyCenter(std::unique_ptr<HotKeyBackend> backend, QObject* parent = nullptr);
    // Gives every registered combination back to the desktop.
    ~HotKeyCenter() override;

    // True when the combination is now registered.
    bool registerHotKey(const HotKeyCombo& combo, std::function<void()> action);

    // The id the next registration gets.
    quint32 nextID() const { return nextID_; }
    // Ids registered with the desktop, in order.
    QList<quint32> registeredIDs() const;

private:
    bool installEventHandlerIfNeeded();
    void pressed(quint32 id);

    std::unique_ptr<HotKeyBackend> backend_;
    std::map<quint32, std::function<void()>> handlers_;
    bool eventHandlerInstalled_ = false;
    quint32 nextID_ = 1;
};

// One of the application's fixed combinations and what became of its registration.
struct HotKeyStatus {
    QString name;
    HotKeyCombo combo;
    bool registered = false;
    friend bool operator==(const HotKeyStatus&, const HotKeyStatus&) = default;
};

namespace HotKeys {

// The fixed combinations in registration order: the main menu, the history alone, the
// snippets alone (rows 0, 1, 2). `registered` is false in this table.
const QList<HotKeyStatus>& fixedCombinations();

inline const QString failureMessage = QStringLiteral("部分快捷键注册失败");
// The alert's informative text naming every failed combination, or nothing when all
// registered.
std::optional<QString> failureInfo(const QList<HotKeyStatus>& status);

// Registers the fixed combinations, `open` receiving the row of the one pressed; warns
// once through `prompts` when some could not be registered, unless `warns` is false.
// Returns the status table.
QList<HotKeyStatus> registerFixed(HotKeyCenter& center, std::function<void(int row)> open,
                                  Prompts& prompts, bool warns = true);

} // namespace HotKeys

} // namespace tessarin
