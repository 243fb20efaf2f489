/*
 * Resolves symbol names to icons. sourceImage tries the desktop theme names in order, then a
 * bundled SVG, and otherwise returns a null icon. image wraps most sources in TextColouredEngine,
 * which retints the shape from the current palette at each draw and keeps the results in
 * QPixmapCache. tinted makes the one-colour silhouette the engine uses. selectable prerenders
 * normal and selected pixmaps at two scales for list rows. The bundled resources are registered on
 * the first call to sourceImage.
 */
#include "ui/SymbolImages.h"

#include "ui/Tones.h"

#include <QFile>
#include <QGuiApplication>
#include <QHash>
#include <QIconEngine>
#include <QPainter>
#include <QPalette>
#include <QPixmapCache>
#include <QStringList>

// The bundled drawings live in a static library: make sure the linker keeps them.
static void initSymbolResources() {
    // Kept in a global-namespace function because Q_INIT_RESOURCE cannot be used inside a
    // namespace.
    Q_INIT_RESOURCE(symbols);
}

namespace tessarin::SymbolImages {

namespace {

// Icon theme names to try, best first, for each symbol.
const QHash<QString, QStringList>& themeNames() {
    // Built once on first use. A name missing from the table gets an empty list and goes straight
    // to the bundled file.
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

// Status symbols whose colours carry their meaning (a green tick, an orange warning).
bool keepsItsColours(const QString& name) {
    // Matched by exact name; image returns these sources untinted.
    return name == QLatin1String("checkmark.circle.fill") ||
           name == QLatin1String("exclamationmark.triangle.fill");
}

// A symbol in the colour of the text beside it, taken from the application's palette at each
// drawing: an icon theme made for light panels draws dark glyphs, unseen on a dark palette.
class TextColouredEngine : public QIconEngine {
public:
    explicit TextColouredEngine(QIcon source) : source_(std::move(source)) {}

    // Copies of the icon call clone, so each copy gets its own engine over the same source.
    QIconEngine* clone() const override { return new TextColouredEngine(source_); }
    QString key() const override { return QStringLiteral("tessarin-text-coloured"); }
    bool isNull() override { return source_.isNull(); }
    // Sizes come from the source, whatever the mode or state.
    QSize actualSize(const QSize& size, QIcon::Mode, QIcon::State) override {
        return source_.actualSize(size);
    }
    QList<QSize> availableSizes(QIcon::Mode, QIcon::State) override {
        return source_.availableSizes();
    }
    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode,
               QIcon::State state) override {
        // Drawn in device pixels. A 16×16 rect at ratio 2 asks for a 32×32 pixmap, marked ratio 2
        // so it fills the 16×16 logical rect. With no device, the ratio is 1.
        const qreal ratio = painter->device() ? painter->device()->devicePixelRatioF() : 1.0;
        QPixmap shown = pixmap(rect.size() * ratio, mode, state);
        shown.setDevicePixelRatio(ratio);
        painter->drawPixmap(rect, shown);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State) override {
        // Read at each call and never stored, so a palette change shows at the next paint.
        const QPalette palette = QGuiApplication::palette();
        // Selected draws in HighlightedText, Disabled in the secondary text colour, and every
        // other mode in WindowText.
        const QColor colour = mode == QIcon::Selected   ? palette.color(QPalette::HighlightedText)
                              : mode == QIcon::Disabled ? Tones::secondaryText(palette)
                                                        : palette.color(QPalette::WindowText);
        // Drawn at every paint of menus and lists: Qt's own pixmap cache is bounded and goes
        // with the application.
        const QString key = QStringLiteral("tessarin-tinted:%1:%2x%3:%4")
                                .arg(source_.cacheKey())
                                .arg(size.width())
                                .arg(size.height())
                                .arg(colour.rgba(), 0, 16);
        QPixmap shown;
        if (QPixmapCache::find(key, &shown)) return shown;
        shown = tinted(source_, size, colour);
        QPixmapCache::insert(key, shown);
        return shown;
    }

private:
    QIcon source_;
};

} // namespace

QIcon sourceImage(const QString& name) {
    // A function-local static, so initSymbolResources runs only once, on the first call.
    static const bool resources = (initSymbolResources(), true);
    (void)resources;
    // The first theme name the desktop has wins.
    for (const QString& theme : themeNames().value(name))
        if (QIcon::hasThemeIcon(theme)) return QIcon::fromTheme(theme);
    const QString bundled = QStringLiteral(":/tessarin/symbols/%1.svg").arg(name);
    // With no bundled file either, the icon is null, and image returns it as it is.
    if (QFile::exists(bundled)) return QIcon(bundled);
    return {};
}

QIcon image(const QString& name) {
    QIcon source = sourceImage(name);
    if (source.isNull() || keepsItsColours(name)) return source;
    // The QIcon takes ownership of the new engine.
    return QIcon(new TextColouredEngine(std::move(source)));
}

QPixmap tinted(const QIcon& icon, QSize pixels, const QColor& colour) {
    QPixmap pixmap(pixels);
    // Transparent first, so the area outside the shape stays clear under SourceIn.
    pixmap.fill(Qt::transparent);
    {
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        icon.paint(&painter, QRect(QPoint(), pixels));
        // One colour, whatever the drawing's own.
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(pixmap.rect(), colour);
    }
    return pixmap;
}

QIcon selectable(const QIcon& icon, const QColor& selectedColour, QSize size) {
    if (icon.isNull()) return icon;
    QIcon result;
    // Both one and two device pixels per point, for ordinary and high-density screens.
    for (const qreal scale : {1.0, 2.0}) {
        const QPixmap normal = icon.pixmap(size, scale);
        // A scale the icon cannot give is skipped. If neither scale gives a pixmap, the result
        // stays null and the original icon is returned.
        if (normal.isNull()) continue;
        result.addPixmap(normal, QIcon::Normal);
        QPixmap selected = normal;
        QPainter painter(&selected);
        painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
        painter.fillRect(QRect(QPoint(), selected.size()), selectedColour);
        // Painting is ended before the pixmap is added to the icon.
        painter.end();
        result.addPixmap(selected, QIcon::Selected);
    }
    return result.isNull() ? icon : result;
}

} // namespace tessarin::SymbolImages
