/*
 * Decides, for each fixed hot key, how its presses reach the program. It weighs the session kind
 * read from the environment, the X11 grab outcome, the portal's triggers and GNOME's custom
 * shortcuts. rows builds the facts for each row and hands them to decide, and the formatting
 * helpers write each combination in the portal's, GNOME's and the program's own notation. The
 * shell helpers quote the program path into a `--menu` command and split existing commands back
 * into words, so the program's own GNOME shortcuts are recognised even at another settings path.
 */
#include "services/HotKeyRouting.h"

#include "services/HotKeyCenter.h"
#include "support/KeyNames.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>

namespace tessarin {

HotKeySession HotKeySession::fromEnvironment(const QProcessEnvironment& environment) {
    HotKeySession session;
    // Either the session type or a non-empty WAYLAND_DISPLAY counts as Wayland.
    session.wayland =
        environment.value(QStringLiteral("XDG_SESSION_TYPE")) == QLatin1String("wayland") ||
        !environment.value(QStringLiteral("WAYLAND_DISPLAY")).isEmpty();
    // A colon-separated list such as "ubuntu:GNOME".
    const QStringList desktops =
        environment.value(QStringLiteral("XDG_CURRENT_DESKTOP")).split(u':', Qt::SkipEmptyParts);
    // Matched per entry and case-insensitively, so "ubuntu:GNOME" counts as GNOME.
    session.gnome = desktops.contains(QStringLiteral("GNOME"), Qt::CaseInsensitive);
    session.kde = desktops.contains(QStringLiteral("KDE"), Qt::CaseInsensitive);
    return session;
}

namespace HotKeyRouting {

namespace {

const QString gnomeShortcutFolder =
    QStringLiteral("/org/gnome/settings-daemon/plugins/media-keys/custom-keybindings/");

QString ownGnomePath(int row) {
    return gnomeShortcutFolder + QStringLiteral("tessarin-") + menuName(row) + u'/';
}

// Characters a POSIX shell and GLib's command-line parser take literally.
bool isPlainShellWord(const QString& word) {
    // An empty word is not plain, so shellQuoted turns it into ''.
    if (word.isEmpty()) return false;
    for (const QChar c : word) {
        const bool plain = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') ||
                           (c >= u'0' && c <= u'9') || QStringLiteral("/._-+,:@=").contains(c);
        if (!plain) return false;
    }
    return true;
}

QString shellQuoted(const QString& word) {
    if (isPlainShellWord(word)) return word;
    QString quoted = word;
    // Inside single quotes nothing is special, so each ' closes the quote, adds an escaped quote
    // and reopens it: a path it's becomes 'it'\''s'.
    quoted.replace(u'\'', QStringLiteral("'\\''"));
    return u'\'' + quoted + u'\'';
}

// The words of a command line as a shell splits them (quotes and backslashes; no
// expansions), enough to recognise our own commands among the user's.
QStringList shellWords(const QString& line) {
    QStringList words;
    QString word;
    bool inWord = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        // Whitespace ends a word; because inWord is set on a quote, an empty quoted word such as
        // '' still counts as a word.
        if (c == u' ' || c == u'\t' || c == u'\n') {
            if (inWord) words.append(word);
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == u'\'') {
            const qsizetype end = line.indexOf(u'\'', i + 1);
            // An unclosed quote makes the whole line unreadable, giving an empty list, which
            // runsOurMenu treats as not ours.
            if (end < 0) return {};
            word += line.mid(i + 1, end - i - 1);
            i = end;
        } else if (c == u'"') {
            for (++i; i < line.size() && line[i] != u'"'; ++i) {
                // Inside double quotes a backslash escapes only ", \, $ and `; before any other
                // character it is kept as itself.
                if (line[i] == u'\\' && i + 1 < line.size() &&
                    QStringLiteral("\"\\$`").contains(line[i + 1]))
                    ++i;
                word += line[i];
            }
            if (i >= line.size()) return {};
        } else if (c == u'\\' && i + 1 < line.size()) {
            word += line[++i];
        } else {
            word += c;
        }
    }
    if (inWord) words.append(word);
    return words;
}

bool runsOurMenu(const QString& command, int row) {
    const QStringList words = shellWords(command);
    // Only the file name of the first word is compared, so /opt/x/tessarin and a bare tessarin
    // both match.
    if (words.isEmpty() || QFileInfo(words[0]).fileName() != QLatin1String("tessarin"))
        return false;
    const QString name = menuName(row);
    for (qsizetype i = 1; i < words.size(); ++i) {
        // Both --menu=NAME and --menu NAME are accepted, anywhere after the program word.
        if (words[i] == QLatin1String("--menu=") + name) return true;
        if (words[i] == QLatin1String("--menu") && i + 1 < words.size() && words[i + 1] == name)
            return true;
    }
    return false;
}

} // namespace

HotKeyRoute decide(const HotKeySession& session, const HotKeyFacts& facts) {
    // Outside Wayland only the X11 grab counts, and a failed grab means another program holds the
    // combination.
    if (!session.wayland) return facts.grabbed ? HotKeyRoute::x11Grab : HotKeyRoute::taken;
    // The portal bound it but could give it no key: something else holds the combination.
    if (facts.portalTrigger)
        return facts.portalTrigger->isEmpty() ? HotKeyRoute::taken : HotKeyRoute::portal;
    // Portal facts win over a GNOME shortcut; with neither, the user is left to bind the command.
    if (facts.gnomeBinding) return HotKeyRoute::gnomeShortcut;
    return HotKeyRoute::command;
}

QList<HotKeyRouteRow> rows(const HotKeySession& session, const QList<HotKeyStatus>& grabs,
                           const std::optional<QMap<QString, QString>>& portalTriggers,
                           const QList<CustomShortcut>& customShortcuts, const QString& program) {
    QList<HotKeyRouteRow> result;
    for (int row = 0; row < grabs.size(); ++row) {
        HotKeyFacts facts;
        facts.grabbed = grabs[row].registered;
        // A menu name absent from the map leaves portalTrigger unset, which decide reads as not
        // bound by the portal, whereas an empty trigger reads as taken.
        if (portalTriggers && portalTriggers->contains(menuName(row)))
            facts.portalTrigger = portalTriggers->value(menuName(row));
        if (const auto own = findGnomeShortcut(customShortcuts, row))
            facts.gnomeBinding = own->binding;
        // keys starts as the fixed combination's display text, and command is empty when the path
        // cannot be carried in a command.
        HotKeyRouteRow line{grabs[row].name, grabs[row].combo, decide(session, facts),
                            grabs[row].combo.display,
                            menuCommand(program, row).value_or(QString())};
        // The desktop's own words for it (KDE: "Meta+Shift+V"), in ours.
        if (line.route == HotKeyRoute::portal)
            line.keys = KeyNames::normalized(*facts.portalTrigger);
        if (line.route == HotKeyRoute::gnomeShortcut)
            line.keys = displayGnomeBinding(*facts.gnomeBinding);
        result.append(line);
    }
    return result;
}

QString menuName(int row) {
    static const QString names[] = {QStringLiteral("main"), QStringLiteral("history"),
                                    QStringLiteral("snippets")};
    // Rows outside 0..2 get an empty name, which menuCommand uses to refuse them.
    return row >= 0 && row < 3 ? names[row] : QString();
}

std::optional<QString> menuCommand(const QString& program, int row) {
    if (program.isEmpty() || !QDir::isAbsolutePath(program) || menuName(row).isEmpty())
        return std::nullopt;
    for (const QChar c : program)
        if (c.unicode() < 0x20 || c.unicode() == 0x7f || c == u'%') return std::nullopt;
    // For /usr/bin/tessarin and row 0 this gives /usr/bin/tessarin --menu main; a path containing
    // a space comes out single-quoted.
    return shellQuoted(program) + QStringLiteral(" --menu ") + menuName(row);
}

QString portalTrigger(const HotKeyCombo& combo) {
    QStringList parts;
    // Written in the order CTRL, ALT, SHIFT, LOGO, so Super+Shift+V becomes SHIFT+LOGO+v.
    if (combo.modifiers & HotKeyCombo::control) parts.append(QStringLiteral("CTRL"));
    if (combo.modifiers & HotKeyCombo::option) parts.append(QStringLiteral("ALT"));
    if (combo.modifiers & HotKeyCombo::shift) parts.append(QStringLiteral("SHIFT"));
    if (combo.modifiers & HotKeyCombo::command) parts.append(QStringLiteral("LOGO"));
    // Only B and V are told apart, and any other key code is written as v.
    parts.append(combo.keyCode == HotKeyCombo::keyB ? QStringLiteral("b") : QStringLiteral("v"));
    return parts.join(u'+');
}

QString gnomeBinding(const HotKeyCombo& combo) {
    QString binding;
    if (combo.modifiers & HotKeyCombo::control) binding += QStringLiteral("<Control>");
    if (combo.modifiers & HotKeyCombo::option) binding += QStringLiteral("<Alt>");
    if (combo.modifiers & HotKeyCombo::shift) binding += QStringLiteral("<Shift>");
    if (combo.modifiers & HotKeyCombo::command) binding += QStringLiteral("<Super>");
    return binding + (combo.keyCode == HotKeyCombo::keyB ? u'b' : u'v');
}

QString displayGnomeBinding(const QString& binding) {
    // GTK accelerator names.
    static const std::pair<QLatin1StringView, Qt::KeyboardModifier> modifiers[] = {
        {QLatin1StringView("<control>"), Qt::ControlModifier},
        {QLatin1StringView("<primary>"), Qt::ControlModifier},
        {QLatin1StringView("<ctrl>"), Qt::ControlModifier},
        {QLatin1StringView("<super>"), Qt::MetaModifier},
        {QLatin1StringView("<mod4>"), Qt::MetaModifier},
        {QLatin1StringView("<alt>"), Qt::AltModifier},
        {QLatin1StringView("<mod1>"), Qt::AltModifier},
        {QLatin1StringView("<shift>"), Qt::ShiftModifier},
    };
    QString rest = binding.trimmed();
    Qt::KeyboardModifiers held;
    for (const auto& [name, modifier] : modifiers) {
        // Each name is removed wherever it occurs, ignoring case, so <Primary> and <Control> both
        // give Control, and <Shift><Super>v leaves just v.
        if (rest.contains(name, Qt::CaseInsensitive)) {
            rest.remove(name, Qt::CaseInsensitive);
            held |= modifier;
        }
    }
    // Whatever else sits in angle brackets is a modifier we do not name.
    rest.remove(QRegularExpression(QStringLiteral("<[^>]*>")));
    // A binding of modifiers alone, or an empty one, has no key and shows as nothing.
    if (rest.isEmpty()) return {};
    return KeyNames::combination(held, rest);
}

std::optional<CustomShortcut> findGnomeShortcut(const QList<CustomShortcut>& existing, int row) {
    // The first match wins, found either by our own settings path or by a command that runs our
    // menu for the row.
    for (const CustomShortcut& shortcut : existing)
        if (shortcut.path == ownGnomePath(row) || runsOurMenu(shortcut.command, row))
            return shortcut;
    return std::nullopt;
}

QList<CustomShortcut> missingGnomeShortcuts(const QList<CustomShortcut>& existing,
                                            const QString& program) {
    QList<CustomShortcut> missing;
    const auto& table = HotKeys::fixedCombinations();
    for (int row = 0; row < table.size(); ++row) {
        if (findGnomeShortcut(existing, row)) continue;
        const auto command = menuCommand(program, row);
        // One row that cannot get a command empties the whole result, so nothing is ever added for
        // only some rows.
        if (!command) return {};
        // Each new entry sits at our own path, so later lookups find it by path even if its
        // command is edited.
        missing.append({ownGnomePath(row), QStringLiteral("Tessarin ") + table[row].name, *command,
                        gnomeBinding(table[row].combo)});
    }
    return missing;
}

} // namespace HotKeyRouting

} // namespace tessarin
