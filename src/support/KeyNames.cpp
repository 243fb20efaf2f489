/*
 * Writes key combinations in one fixed form. combination lists the held modifiers in the order of
 * the modifiers table, then the key, joined by "+". normalized splits another program's text on
 * "+", gathers the parts it recognises as modifier names into flags, and passes those flags and
 * the remaining parts to combination, so both paths end in the same spelling.
 */
#include "support/KeyNames.h"

#include <QStringList>

namespace tessarin::KeyNames {

namespace {

struct Modifier {
    Qt::KeyboardModifier flag;
    QLatin1StringView name;
};
// In the order they are written.
constexpr Modifier modifiers[] = {
    {Qt::ControlModifier, QLatin1StringView("Ctrl")},
    {Qt::MetaModifier, QLatin1StringView("Super")},
    {Qt::AltModifier, QLatin1StringView("Alt")},
    {Qt::ShiftModifier, QLatin1StringView("Shift")},
};

// The modifier another program's name stands for, or none.
Qt::KeyboardModifiers modifierNamed(const QString& name) {
    const QString n = name.trimmed().toLower();
    if (n == u"ctrl" || n == u"control" || n == u"primary") return Qt::ControlModifier;
    if (n == u"super" || n == u"meta" || n == u"logo" || n == u"win" || n == u"mod4")
        return Qt::MetaModifier;
    if (n == u"alt" || n == u"option" || n == u"mod1") return Qt::AltModifier;
    if (n == u"shift") return Qt::ShiftModifier;
    return {};
}

} // namespace

QString combination(Qt::KeyboardModifiers held, const QString& key) {
    QStringList parts;
    for (const Modifier& m : modifiers)
        if (held & m.flag) parts.append(m.name);
    // A one-character key is upper-cased ("v" becomes "V"); longer names such as "F5" stay as
    // written.
    if (!key.isEmpty()) parts.append(key.size() == 1 ? key.toUpper() : key);
    return parts.join(u'+');
}

QString normalized(const QString& described) {
    if (described.trimmed().isEmpty()) return described;
    Qt::KeyboardModifiers held;
    QStringList rest;
    // "+" itself may be the key ("Ctrl++").
    const QStringList parts = described.split(u'+');
    for (qsizetype i = 0; i < parts.size(); ++i) {
        const QString& part = parts[i];
        // Splitting "Ctrl++" gives "Ctrl", "", "": two empty parts in a row stand for the "+" key,
        // while a single empty part (a stray "+") is dropped.
        if (part.isEmpty()) {
            if (i + 1 < parts.size() && parts[i + 1].isEmpty()) {
                rest.append(QStringLiteral("+"));
                ++i;
            }
            continue;
        }
        const Qt::KeyboardModifiers m = modifierNamed(part);
        // A modifier name counts as a modifier only when another part follows it. So "Shift"
        // alone, or the last part of "Ctrl+Alt", is kept as key text: "Ctrl+Alt" stays "Ctrl+Alt".
        if (m && i + 1 < parts.size())
            held |= m;
        else
            rest.append(part.trimmed());
    }
    return combination(held, rest.join(u'+'));
}

} // namespace tessarin::KeyNames
