#include "ui/settings/AppRow.h"

#include "ui/SymbolImages.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>

namespace tessarin {

QIcon AppRow::icon(const std::optional<DesktopEntries::Application>& entry) {
    if (entry && !entry->icon.isEmpty()) {
        const QString& name = entry->icon;
        const QIcon found = !QDir::isAbsolutePath(name) ? QIcon::fromTheme(name)
                            : QFileInfo::exists(name)   ? QIcon(name)
                                                        : QIcon();
        if (!found.isNull()) return found;
    }
    return SymbolImages::image(QStringLiteral("app.dashed"));
}

AppRow::AppRow(const QString& bundleID, const std::optional<DesktopEntries::Application>& entry,
               QWidget* parent)
    : QWidget(parent), bundleID_(bundleID), displayName_(entry ? entry->name : bundleID) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(8);
    auto* image = new QLabel(this);
    image->setFixedSize(18, 18);
    image->setPixmap(icon(entry).pixmap(18, 18));
    layout->addWidget(image);
    auto* name = new QLabel(displayName_, this);
    name->setObjectName(QStringLiteral("name"));
    name->setTextFormat(Qt::PlainText);
    layout->addWidget(name);
    auto* id = new QLabel(bundleID, this);
    id->setObjectName(QStringLiteral("bundleID"));
    id->setTextFormat(Qt::PlainText);
    QFont caption = id->font();
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    id->setFont(caption);
    id->setForegroundRole(QPalette::PlaceholderText);
    layout->addWidget(id);
    layout->addStretch(1);
    // The list draws the selection behind the row.
    setAttribute(Qt::WA_TranslucentBackground);
}

} // namespace tessarin
