// The stores and services a menu works with, over a scratch vault and fakes of the desktop,
// keeping up to 300 history entries. Each benchmark fills them with entries of its own.
#pragma once

#include "menu/MenuController.h"
#include "models/AppSettings.h"
#include "services/ClipboardMonitor.h"
#include "services/PasteService.h"
#include "storage/HistoryStore.h"
#include "storage/SnippetStore.h"
#include "storage/Vault.h"
#include "support/FakeKeyInjector.h"
#include "support/FakePasteboard.h"
#include "support/FakePrompts.h"
#include "support/FakeWorkspace.h"

#include <QSettings>
#include <QTemporaryDir>

namespace tessarin::bench {

struct MenuWorld {
    QTemporaryDir dir;
    QSettings defaults{dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    AppSettings settings{defaults};
    Vault vault{dir.filePath(QStringLiteral("Tessarin")), QByteArray(32, 'k')};
    HistoryStore history{vault};
    SnippetStore snippets{vault};
    test::FakePasteboard pasteboard;
    test::FakeWorkspace workspace;
    test::FakeKeyInjector keys;
    test::FakePrompts prompts;
    ClipboardMonitor monitor{settings, pasteboard, workspace};
    PasteService paste{{settings, pasteboard, workspace, keys, prompts, monitor, [] {}, {}}};

    MenuWorld() { settings.setMaxHistory(300); }
    MenuWorld(const MenuWorld&) = delete;
    MenuWorld& operator=(const MenuWorld&) = delete;

    MenuController::Dependencies dependencies() {
        return {history, snippets, settings, monitor, paste, workspace, prompts};
    }
};

} // namespace tessarin::bench
