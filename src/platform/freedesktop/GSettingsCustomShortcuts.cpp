#include "platform/freedesktop/GSettingsCustomShortcuts.h"

#include <gio/gio.h>

#include <memory>
#include <vector>

namespace tessarin {

namespace {

constexpr char listSchema[] = "org.gnome.settings-daemon.plugins.media-keys";
constexpr char entrySchema[] = "org.gnome.settings-daemon.plugins.media-keys.custom-keybinding";
constexpr char listKey[] = "custom-keybindings";

struct Unref {
    void operator()(gpointer object) const { g_object_unref(object); }
};
using Settings = std::unique_ptr<GSettings, Unref>;

bool schemaInstalled(const char* id) {
    GSettingsSchemaSource* source = g_settings_schema_source_get_default();
    if (!source) return false;
    GSettingsSchema* schema = g_settings_schema_source_lookup(source, id, TRUE);
    if (!schema) return false;
    g_settings_schema_unref(schema);
    return true;
}

// GSettings aborts the process on a malformed path, so the list's entries are checked
// first: absolute, ending in a slash, no empty element.
bool isSettingsPath(const QByteArray& path) {
    return path.startsWith('/') && path.endsWith('/') && !path.contains("//");
}

QString readString(GSettings* settings, const char* key) {
    gchar* value = g_settings_get_string(settings, key);
    QString text = QString::fromUtf8(value);
    g_free(value);
    return text;
}

QList<QByteArray> readList(GSettings* settings) {
    QList<QByteArray> paths;
    gchar** values = g_settings_get_strv(settings, listKey);
    for (gchar** value = values; value && *value; ++value)
        paths.append(QByteArray(*value));
    g_strfreev(values);
    return paths;
}

} // namespace

bool GSettingsCustomShortcuts::available() const {
    return schemaInstalled(listSchema) && schemaInstalled(entrySchema);
}

QList<CustomShortcut> GSettingsCustomShortcuts::list() const {
    QList<CustomShortcut> shortcuts;
    if (!available()) return shortcuts;
    const Settings media(g_settings_new(listSchema));
    for (const QByteArray& path : readList(media.get())) {
        if (!isSettingsPath(path)) continue;
        const Settings entry(g_settings_new_with_path(entrySchema, path.constData()));
        shortcuts.append({QString::fromUtf8(path), readString(entry.get(), "name"),
                          readString(entry.get(), "command"), readString(entry.get(), "binding")});
    }
    return shortcuts;
}

std::optional<QString> GSettingsCustomShortcuts::add(const QList<CustomShortcut>& shortcuts) {
    if (!available())
        return QStringLiteral("没有安装 GNOME 的快捷键设置（gnome-settings-daemon）。");
    const Settings media(g_settings_new(listSchema));
    if (!g_settings_is_writable(media.get(), listKey))
        return QStringLiteral("GNOME 的自定义快捷键列表不允许修改。");
    QList<QByteArray> paths = readList(media.get());
    // Each entry is complete before the list names it, so the settings daemon never sees a
    // shortcut without its command.
    for (const CustomShortcut& shortcut : shortcuts) {
        const QByteArray path = shortcut.path.toUtf8();
        if (!isSettingsPath(path)) return QStringLiteral("无效的设置路径：%1").arg(shortcut.path);
        const Settings entry(g_settings_new_with_path(entrySchema, path.constData()));
        if (!g_settings_set_string(entry.get(), "name", shortcut.name.toUtf8().constData()) ||
            !g_settings_set_string(entry.get(), "command", shortcut.command.toUtf8().constData()) ||
            !g_settings_set_string(entry.get(), "binding", shortcut.binding.toUtf8().constData()))
            return QStringLiteral("GNOME 设置拒绝写入 %1。").arg(shortcut.path);
        if (!paths.contains(path)) paths.append(path);
    }
    std::vector<const gchar*> values;
    for (const QByteArray& path : paths)
        values.push_back(path.constData());
    values.push_back(nullptr);
    if (!g_settings_set_strv(media.get(), listKey, values.data()))
        return QStringLiteral("GNOME 设置拒绝写入自定义快捷键列表。");
    // Writes to dconf go out asynchronously; the user should find them when the call returns.
    g_settings_sync();
    return std::nullopt;
}

} // namespace tessarin
