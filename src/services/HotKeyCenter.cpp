/*
 * Owns a backend and routes its key presses to registered actions. The first registration installs
 * the backend's event handler, each registration takes the next id and stores its action under it,
 * and a press with that id queues the action on the Qt event loop. The HotKeys functions register
 * the application's fixed table through a center and build the warning for any that failed.
 */
#include "services/HotKeyCenter.h"

#include "seams/Prompts.h"

#include <QTimer>

namespace tessarin {

HotKeyCenter::HotKeyCenter(std::unique_ptr<HotKeyBackend> backend, QObject* parent)
    : QObject(parent), backend_(std::move(backend)) {}

HotKeyCenter::~HotKeyCenter() {
    for (const auto& [id, action] : handlers_)
        backend_->unregisterHotKey(id);
}

bool HotKeyCenter::installEventHandlerIfNeeded() {
    // Tried again at each registration until the backend reports success; once installed it is not
    // installed again.
    if (!eventHandlerInstalled_)
        eventHandlerInstalled_ = backend_->installEventHandler([this](quint32 id) { pressed(id); });
    return eventHandlerInstalled_;
}

bool HotKeyCenter::registerHotKey(const HotKeyCombo& combo, std::function<void()> action) {
    if (!installEventHandlerIfNeeded()) return false;
    // The id is used up before the backend answers, so a refused combination leaves a gap: with
    // ids 1 and 2 taken, a failed third registration leaves the next one id 4.
    const quint32 id = nextID_++;
    if (!backend_->registerHotKey(combo, id)) return false;
    handlers_[id] = std::move(action);
    return true;
}

QList<quint32> HotKeyCenter::registeredIDs() const {
    QList<quint32> ids;
    for (const auto& [id, action] : handlers_)
        ids.append(id);
    return ids;
}

void HotKeyCenter::pressed(quint32 id) {
    // The action opens a menu with its own event loop: run it once the key event is done.
    QTimer::singleShot(0, this, [this, id] {
        // Looked up when the queued call runs, so an id with no handler, or with an empty action,
        // does nothing.
        const auto found = handlers_.find(id);
        if (found != handlers_.end() && found->second) found->second();
    });
}

namespace HotKeys {

const QList<HotKeyStatus>& fixedCombinations() {
    static const QList<HotKeyStatus> table = {
        {QStringLiteral("主菜单"),
         {HotKeyCombo::keyV, HotKeyCombo::command | HotKeyCombo::shift,
          QStringLiteral("Super+Shift+V")}},
        {QStringLiteral("仅历史记录"),
         {HotKeyCombo::keyV, HotKeyCombo::command | HotKeyCombo::control,
          QStringLiteral("Ctrl+Super+V")}},
        {QStringLiteral("仅片段"),
         {HotKeyCombo::keyB, HotKeyCombo::command | HotKeyCombo::shift,
          QStringLiteral("Super+Shift+B")}},
    };
    return table;
}

std::optional<QString> failureInfo(const QList<HotKeyStatus>& status) {
    QStringList failed;
    for (const auto& row : status)
        if (!row.registered)
            failed.append(row.combo.display + QStringLiteral("（") + row.name +
                          QStringLiteral("）"));
    if (failed.isEmpty()) return std::nullopt;
    return failed.join(QStringLiteral("、")) +
           QStringLiteral(" 已被其他应用占用。请退出 Clipy 等应用后重新打开 Tessarin。");
}

QList<HotKeyStatus> registerFixed(HotKeyCenter& center, std::function<void(int row)> open,
                                  Prompts& prompts, bool warns) {
    QList<HotKeyStatus> status = fixedCombinations();
    // Each action captures its row, so `open` learns which entry of the table was pressed.
    for (int row = 0; row < status.size(); ++row)
        status[row].registered = center.registerHotKey(status[row].combo, [open, row] {
            if (open) open(row);
        });
    if (const auto info = failureInfo(status); info && warns) prompts.alert(failureMessage, *info);
    return status;
}

} // namespace HotKeys

} // namespace tessarin
