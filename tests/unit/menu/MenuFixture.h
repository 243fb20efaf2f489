/*
 * Builds one whole menu stack for tests inside a single temporary directory: settings on an ini
 * file, a vault with history and snippet stores, the clipboard monitor, the paste service and the
 * menu controller, with fakes standing in for the pasteboard, workspace, key injection and
 * prompts. Members are built in declaration order, and each one after dir takes references to
 * fields declared above it, so moving a field up would hand a constructor an object not yet built.
 * The free helpers reduce a menu's items to the plain rows, titles and keys that tests compare.
 */
#pragma once

#include "menu/MenuController.h"
#include "models/AppSettings.h"
#include "models/ClipContent.h"
#include "models/PasteboardType.h"
#include "services/ClipboardMonitor.h"
#include "services/PasteService.h"
#include "storage/HistoryStore.h"
#include "storage/SnippetStore.h"
#include "storage/Vault.h"
#include "support/FakeKeyInjector.h"
#include "support/FakePasteboard.h"
#include "support/FakePrompts.h"
#include "support/FakeWorkspace.h"
#include "support/ImageFixtures.h"
#include "support/QtPrinters.h"
#include "support/StorageTestSupport.h"

#include <QBuffer>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>

namespace tessarin::test {

inline ClipContent textContent(const QString& text) {
    // Wraps the text as one plain-text representation in UTF-8, the simplest history entry a test
    // can add.
    return ClipContent({{{PasteboardType::plainText, text.toUtf8()}}});
}

// The menu controller on real stores in a temporary vault, with fake desktop pieces.
struct MenuFixture {
    QTemporaryDir dir;
    QSettings defaults{dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    AppSettings settings{defaults};
    // Advanced by hand in add and addTexts, so each entry recorded through them gets a later time
    // than the one before.
    ManualClock clock;
    Vault vault{dir.filePath(QStringLiteral("Tessarin")), testKey()};
    HistoryStore history{vault, clock.clock()};
    SnippetStore snippets{vault, nullptr, std::chrono::milliseconds(0)};
    FakePasteboard pasteboard;
    FakeWorkspace workspace;
    FakeKeyInjector keys;
    FakePrompts prompts;
    ClipboardMonitor monitor{settings, pasteboard, workspace};
    // Shared by the paste service's callback and the menu's beep, so a test sees one total
    // whichever of them beeped.
    int beeps = 0;
    PasteService paste{
        {settings, pasteboard, workspace, keys, prompts, monitor, [this] { ++beeps; }, {}},
        nullptr,
        PasteTiming{std::chrono::milliseconds(200), std::chrono::milliseconds(1),
                    std::chrono::milliseconds(1), std::chrono::milliseconds(1)}};
    MenuController menu{{history, snippets, settings, monitor, paste, workspace, prompts}};
    int quits = 0;

    // The controller's beep and terminate hooks are replaced by counters, so tests can check that
    // they were called and how often.
    MenuFixture() {
        menu.beep = [this] { ++beeps; };
        menu.terminate = [this] { ++quits; };
    }

    // Records "t0" … "t<n-1>", the last one newest.
    void addTexts(int n) {
        for (int i = 0; i < n; ++i) {
            // One second per entry gives every record a distinct, increasing time, so "t<n-1>" is
            // newest and lists first.
            clock.advance(std::chrono::seconds(1));
            history.add(textContent(QStringLiteral("t%1").arg(i)), 300);
        }
    }
    void add(const ClipContent& content) {
        clock.advance(std::chrono::seconds(1));
        history.add(content, 300);
    }
};

// The items a user sees without modifiers held.
inline std::vector<MenuItem> primaries(const MenuItems& items) {
    std::vector<MenuItem> shown;
    // Keeps primary rows in their original order, so indexes into the result match the rows a user
    // sees.
    for (const auto& item : items)
        if (!item.isAlternate) shown.push_back(item);
    return shown;
}

inline QStringList titles(const std::vector<MenuItem>& items) {
    QStringList list;
    for (const auto& item : items)
        list.append(item.isSeparator ? QStringLiteral("---") : item.title);
    return list;
}

inline QStringList keys(const std::vector<MenuItem>& items) {
    QStringList list;
    for (const auto& item : items)
        list.append(item.keyEquivalent);
    return list;
}

} // namespace tessarin::test
