/*
 * Builds one row of the excluded-apps list from an optional desktop entry: an 18×18 icon, the
 * display name and the identifier in smaller secondary type. ownIcon resolves the entry's icon as
 * a theme name or as an existing absolute file. When that yields nothing, the row uses a fallback
 * symbol prepared to turn light over the selection. setSelected swaps the pixmap mode and the text
 * colour role whenever the list's selection changes.
 */
#include "ui/settings/AppRow.h"

#include "ui/SymbolImages.h"
#include "ui/Tones.h"

#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QIcon>
#include <QLabel>

namespace tessarin {

QIcon AppRow::ownIcon(const std::optional<DesktopEntries::Application>& entry) {
    // With no entry or no icon name the result is a null icon, and the caller picks a fallback.
    if (!entry || entry->icon.isEmpty()) return {};
    const QString& name = entry->icon;
    // A relative name is looked up in the icon theme. An absolute path is used only if the file
    // exists; otherwise the icon is null, so callers fall back instead of showing a blank.
    return !QDir::isAbsolutePath(name) ? QIcon::fromTheme(name)
           : QFileInfo::exists(name)   ? QIcon(name)
                                       : QIcon();
}

QIcon AppRow::icon(const std::optional<DesktopEntries::Application>& entry) {
    const QIcon own = ownIcon(entry);
    return own.isNull() ? SymbolImages::image(QStringLiteral("app.dashed")) : own;
}

AppRow::AppRow(const QString& bundleID, const std::optional<DesktopEntries::Application>& entry,
               const QString& fallbackSymbol, QWidget* parent)
    : QWidget(parent), bundleID_(bundleID), displayName_(entry ? entry->name : bundleID) {
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(8, 4, 8, 4);
    layout->setSpacing(8);
    image_ = new QLabel(this);
    image_->setFixedSize(18, 18);
    // An application's own icon stays as it is; the generic symbol, a drawing in one colour,
    // turns light over the selection.
    icon_ = ownIcon(entry);
    if (icon_.isNull())
        icon_ = SymbolImages::selectable(SymbolImages::image(fallbackSymbol),
                                         palette().color(QPalette::HighlightedText), {18, 18});
    image_->setPixmap(icon_.pixmap(18, 18));
    layout->addWidget(image_);
    name_ = new QLabel(displayName_, this);
    name_->setObjectName(QStringLiteral("name"));
    name_->setTextFormat(Qt::PlainText);
    layout->addWidget(name_);
    id_ = new QLabel(bundleID, this);
    id_->setObjectName(QStringLiteral("bundleID"));
    id_->setTextFormat(Qt::PlainText);
    QFont caption = id_->font();
    // The caption is 0.85 of the label's font size; for example, 10 pt becomes 8.5 pt.
    caption.setPointSizeF(caption.pointSizeF() * 0.85);
    id_->setFont(caption);
    Tones::makeSecondary(id_, QPalette::Base);
    layout->addWidget(id_);
    // An identifier that stands in for the name is not written twice.
    id_->setVisible(displayName_ != bundleID);
    layout->addStretch(1);
    // The list draws the selection behind the row.
    setAttribute(Qt::WA_TranslucentBackground);
}

void AppRow::setSelected(bool selected) {
    // The Selected mode picks the light variant of the fallback symbol. The texts use
    // HighlightedText over the selection and WindowText otherwise.
    image_->setPixmap(icon_.pixmap(18, 18, selected ? QIcon::Selected : QIcon::Normal));
    const QPalette::ColorRole role = selected ? QPalette::HighlightedText : QPalette::WindowText;
    name_->setForegroundRole(role);
    id_->setForegroundRole(role);
}

} // namespace tessarin
