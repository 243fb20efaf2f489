#pragma once

#include <QList>
#include <QMap>
#include <QString>
#include <functional>
#include <optional>

namespace tessarin {

// A desktop service that binds system-wide shortcuts on the program's behalf and tells it
// when one is pressed (the GlobalShortcuts portal). Used on the main thread only.
class GlobalShortcutsBackend {
public:
    struct Shortcut {
        QString id;
        QString description;
        QString preferredTrigger; // in the shortcuts format: "LOGO+SHIFT+v"
    };
    // For each shortcut bound, by id, the trigger the desktop settled on as it describes it
    // ("" where it assigned none); nothing when there is no such service or it refused.
    using Bound = std::function<void(std::optional<QMap<QString, QString>> triggers)>;
    using Activated = std::function<void(const QString& id)>;

    virtual ~GlobalShortcutsBackend() = default;

    // Asks once for the shortcuts. `bound` runs once, later; `activated` runs each time the
    // user presses a bound shortcut.
    virtual void bind(const QList<Shortcut>& shortcuts, Bound bound, Activated activated) = 0;
};

} // namespace tessarin
