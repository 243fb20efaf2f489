#include "ui/SymbolImages.h"

#include <QFile>
#include <QHash>
#include <QPainter>
#include <QStringList>

// The bundled drawings live in a static library: make sure the linker keeps them.
static void initSymbolResources() {
    Q_INIT_RESOURCE(symbols);
}

namespace tessarin::SymbolImages {

namespace {

// Icon theme names to try, best first, for each symbol.
const QHash<QString, QStringList>& themeNames() {
    static const QHash<QString, QStringList> names{
        {QStringLiteral("text.alignleft"), {QStringLiteral("format-justify-left")}},
        {QStringLiteral("textformat"), {QStringLiteral("format-text-bold")}},
        {QStringLiteral("photo"), {QStringLiteral("image-x-generic")}},
        {QStringLiteral("doc"), {QStringLiteral("text-x-generic")}},
        {QStringLiteral("folder"), {QStringLiteral("folder")}},
        {QStringLiteral("lock.fill"),
         {QStringLiteral("object-locked"), QStringLiteral("changes-prevent")}},
        {QStringLiteral("text.quote"),
         {QStringLiteral("format-text-blockquote"), QStringLiteral("insert-text")}},
        {QStringLiteral("doc.on.clipboard"), {QStringLiteral("edit-paste")}},
        {QStringLiteral("app.dashed"), {QStringLiteral("application-x-executable")}},
        {QStringLiteral("plus"), {QStringLiteral("list-add")}},
        {QStringLiteral("minus"), {QStringLiteral("list-remove")}},
        {QStringLiteral("square.and.arrow.down.on.square"), {QStringLiteral("document-import")}},
    };
    return names;
}

} // namespace

QIcon image(const QString& name) {
    static const bool resources = (initSymbolResources(), true);
    (void)resources;
    for (const QString& theme : themeNames().value(name))
        if (QIcon::hasThemeIcon(theme)) return QIcon::fromTheme(theme);
    const QString bundled = QStringLiteral(":/tessarin/symbols/%1.svg").arg(name);
    if (QFile::exists(bundled)) return QIcon(bundled);
    return {};
}

QIcon selectable(const QIcon& icon, const QColor& selectedColour, QSize size) {
    if (icon.isNull()) return icon;
    QIcon result;
    for (const qreal scale : {1.0, 2.0}) {
        const QPixmap normal = icon.pixmap(size, scale);
        if (normal.isNull()) continue;
        result.addPixmap(normal, QIcon::Normal);
        QPixmap selected = normal;
        QPainter painter(&selected);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(QRect(QPoint(), selected.size()), selectedColour);
        painter.end();
        result.addPixmap(selected, QIcon::Selected);
    }
    return result.isNull() ? icon : result;
}

} // namespace tessarin::SymbolImages
