#pragma once

#include "platform/freedesktop/DesktopEntries.h"

#include <QWidget>

namespace tessarin {

// One application in the excluded list: its icon and name where a .desktop entry describes
// it, else a generic symbol and the identifier itself; then the identifier in small type.
class AppRow : public QWidget {
    Q_OBJECT
public:
    AppRow(const QString& bundleID, const std::optional<DesktopEntries::Application>& entry,
           QWidget* parent = nullptr);

    const QString& bundleID() const { return bundleID_; }
    QString displayName() const { return displayName_; }

    // The entry's icon (a theme name or a file), or the generic symbol.
    static QIcon icon(const std::optional<DesktopEntries::Application>& entry);

private:
    QString bundleID_;
    QString displayName_;
};

} // namespace tessarin
