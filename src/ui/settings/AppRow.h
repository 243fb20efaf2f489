#pragma once

#include "platform/freedesktop/DesktopEntries.h"

#include <QIcon>
#include <QWidget>

class QLabel;

namespace tessarin {

// One application in the excluded list: its icon and name where a .desktop entry describes
// it, else a generic symbol (`fallbackSymbol`) and the identifier itself; then the
// identifier in small type.
class AppRow : public QWidget {
    Q_OBJECT
public:
    AppRow(const QString& bundleID, const std::optional<DesktopEntries::Application>& entry,
           const QString& fallbackSymbol = QStringLiteral("app.dashed"), QWidget* parent = nullptr);

    const QString& bundleID() const { return bundleID_; }
    QString displayName() const { return displayName_; }

    // The entry's icon (a theme name or a file), or the generic symbol.
    static QIcon icon(const std::optional<DesktopEntries::Application>& entry);

    // Drawn over the selection: texts and the generic symbol in the selection's text colour.
    void setSelected(bool selected);

private:
    // The entry's own icon; null when it names none that can be found.
    static QIcon ownIcon(const std::optional<DesktopEntries::Application>& entry);

    QString bundleID_;
    QString displayName_;
    QIcon icon_;
    QLabel* image_;
    QLabel* name_;
    QLabel* id_;
};

} // namespace tessarin
