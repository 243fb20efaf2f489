// MenuController opening menus and carrying out their items; building the items is in
// MenuControllerBuilding.cpp.
#include "menu/MenuController.h"

#include "menu/MenuWidget.h"
#include "models/AppSettings.h"
#include "models/ClipContent.h"
#include "models/ClipRecord.h"
#include "models/Snippet.h"
#include "models/TextPreview.h"
#include "seams/Prompts.h"
#include "services/ClipboardMonitor.h"
#include "services/MenuSearchIndex.h"
#include "services/PasteService.h"
#include "storage/HistoryStore.h"
#include "storage/SnippetStore.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QTimer>
#include <algorithm>

namespace tessarin {

namespace {

// The folder that snippets saved from a history entry go into; saveAsSnippet passes it both to the
// prompt and to `addSnippet`.
const QString favouritesFolder = QStringLiteral("收藏");
// Default title of a secret snippet whose title the user left empty, so that its content never
// appears as a menu title.
const QString secretSnippetTitle = QStringLiteral("机密片段");
// Characters of the saved text kept in a non-secret snippet's default title.
constexpr int snippetTitleLimit = 30;

} // namespace

MenuController::MenuController(Dependencies dependencies, QObject* parent)
    : QObject(parent), deps_(dependencies) {
    // These defaults can be replaced from outside; every caller tests them for null before
    // calling.
    beep = [] { QApplication::beep(); };
    terminate = [] {
        // Queued, so a menu that is closing finishes first.
        QTimer::singleShot(0, qApp, [] { QCoreApplication::quit(); });
    };
}

MenuController::~MenuController() = default;

// ---- opening ----

MenuWidget* MenuController::statusMenu() {
    // Made on first use and kept for the controller's lifetime; only its items change each time it
    // opens.
    if (!statusMenu_) {
        statusMenu_ = std::make_unique<MenuWidget>();
        statusMenu_->onChoose = [this](const MenuItem& item) { perform(item); };
        // Dropping the index when the menu hides makes the next opening gather history and
        // snippets afresh instead of searching old copies.
        connect(statusMenu_.get(), &QMenu::aboutToHide, this, [this] { searchIndex_.reset(); });
    }
    return statusMenu_.get();
}

QPoint MenuController::prepareStatusMenu() {
    // Filled before it is placed, so that a centred menu is centred at its real size.
    MenuWidget& menu = *statusMenu();
    menuNeedsUpdate(menu);
    return popUpPosition(menu.sizeHint());
}

void MenuController::menuNeedsUpdate(MenuWidget& menu) {
    // Recorded before the items are built, so a paste chosen from this menu goes to the
    // application that was in front when it opened.
    previousApp_ = deps_.workspace.frontmostApplication();
    // The status menu is always the main kind, with the commands section.
    menu.setItems(build(MenuKind::main, true));
    // This also discards any index left from an earlier opening.
    enableSearch(menu, MenuKind::main);
}

void MenuController::popUpMenu(MenuKind kind) {
    const auto self = deps_.workspace.currentApplication();
    const auto front = deps_.workspace.frontmostApplication();
    // A second hot key replaces the open menu; the application to paste into stays the one
    // that was in front before the first.
    const bool replacing = bool(openPopUp_);
    // `openPopUp_` is a QPointer, so it is already null once the earlier menu object has been
    // destroyed.
    if (openPopUp_) openPopUp_->close();
    // Example: the first hot key with an editor in front records the editor, and the menu then
    // activates this application. A second hot key then finds this application in front and keeps
    // the editor. With no menu open, whatever is in front is recorded.
    if (!replacing || !front || !front->isSameApplication(self)) previousApp_ = front;
    // A local object: `exec` below blocks in its own event loop until the menu closes, and
    // `openPopUp_` clears itself when this scope ends.
    MenuWidget menu;
    openPopUp_ = &menu;
    // Only main menus get the commands; the history and snippet menus show their section alone.
    menu.setItems(build(kind, kind == MenuKind::main));
    menu.onChoose = [this](const MenuItem& item) { perform(item); };
    enableSearch(menu, kind);
    // Placed after the items are set, so `sizeHint` measures the real menu when the position is
    // worked out.
    deps_.workspace.activateSelf();
    const QPoint at = popUpPosition(menu.sizeHint());
    deps_.workspace.menuWillOpen(at);
    menu.exec(at);
    // Freed as soon as the menu closes, before focus moves back.
    searchIndex_.reset();
    deps_.workspace.menuDidClose();
    // Focus goes back to the recorded application only when it is another one; if this application
    // was in front, focus stays here.
    if (previousApp_ && !previousApp_->isSameApplication(self))
        deps_.workspace.activate(*previousApp_);
}

QPoint MenuController::popUpPosition(QSize menu) {
    const std::optional<QPoint> pointer = deps_.workspace.pointerLocation();
    // With no pointer, or a pointer on no screen, the primary screen is used. With no screen at
    // all, the empty rectangle gives (0, 0).
    QScreen* screen = pointer ? QGuiApplication::screenAt(*pointer) : nullptr;
    if (!screen) screen = QGuiApplication::primaryScreen();
    return popUpPosition(pointer, screen ? screen->availableGeometry() : QRect(), menu);
}

QPoint MenuController::popUpPosition(std::optional<QPoint> pointer, const QRect& screen,
                                     QSize menu) {
    // The pointer is returned unchanged, even if the menu would extend past the screen edge.
    if (pointer) return *pointer;
    // Centred, and its top-left corner on the screen when the menu is larger.
    return QPoint(screen.x() + std::max(0, (screen.width() - menu.width()) / 2),
                  screen.y() + std::max(0, (screen.height() - menu.height()) / 2));
}

// ---- actions ----

void MenuController::later(std::function<void()> work) {
    // A zero-delay timer runs `work` after the current event has finished. Because `this` is the
    // context object, Qt drops the call if the controller is destroyed first.
    QTimer::singleShot(0, this, std::move(work));
}

void MenuController::perform(const MenuItem& item) {
    // Null for rows that stand for no entry; each handler below checks it.
    const QUuid id = item.representedObject;
    switch (item.action) {
    case MenuAction::none:
        return;
    case MenuAction::pasteHistory:
        return pasteHistory(id, false);
    case MenuAction::pastePlainText:
        return pasteHistory(id, true);
    case MenuAction::saveAsSnippet:
        return saveAsSnippet(id);
    case MenuAction::sendToDevices:
        return sendToDevices(id);
    case MenuAction::deleteHistory:
        // Deleting happens at once, with no prompt. A null id is ignored without a beep, unlike
        // the paste actions.
        if (!id.isNull()) deps_.history.remove(id);
        return;
    case MenuAction::pasteSnippet:
        return pasteSnippet(id);
    case MenuAction::togglePause:
        // Takes effect immediately; the next build shows the paused header and the checked
        // command.
        deps_.monitor.setPaused(!deps_.monitor.isPaused());
        return;
    case MenuAction::clearHistory:
        // Anything that opens a dialog or window is deferred, so it appears only after the menu's
        // own loop has returned.
        return later([this] { clearHistory(); });
    case MenuAction::editSnippets:
        return later([this] {
            if (onEditSnippets) onEditSnippets();
        });
    case MenuAction::transfer:
        return later([this] {
            if (onTransfer) onTransfer();
        });
    case MenuAction::openSettings:
        return later([this] {
            if (onOpenSettings) onOpenSettings();
        });
    case MenuAction::quit:
        if (terminate) terminate();
        return;
    }
}

std::optional<ClipContent> MenuController::chosenContent(const QUuid& id) {
    std::optional<ClipContent> content;
    // A null id skips the lookup, so a null id and a vanished entry both end in the beep.
    if (!id.isNull()) content = deps_.history.content(id);
    if (!content && beep) beep();
    return content;
}

void MenuController::pasteHistory(const QUuid& id, bool plainTextOnly) {
    const auto content = chosenContent(id);
    if (!content) return;
    // Marked used only once its content is known to exist, and before the paste starts.
    deps_.history.markUsed(id);
    // `previousApp_` is where the paste goes: the application recorded when the menu opened.
    deps_.pasteService.paste(*content, plainTextOnly, previousApp_);
}

void MenuController::pasteSnippet(const QUuid& id) {
    std::optional<Snippet> snippet;
    // Same rule as `chosenContent`: a null id or a snippet deleted since the menu was built beeps
    // and pastes nothing.
    if (!id.isNull()) snippet = deps_.snippets.snippet(id);
    if (!snippet) {
        if (beep) beep();
        return;
    }
    deps_.pasteService.paste(*snippet, previousApp_);
}

void MenuController::saveAsSnippet(const QUuid& id) {
    // Unlike pasting, a missing entry or one without plain text ends here silently. The menu
    // offers this action only for records with plain text.
    if (id.isNull()) return;
    const auto content = deps_.history.content(id);
    if (!content) return;
    const auto text = content->plainText();
    if (!text) return;
    // The text is captured by value, so the deferred prompt still has it even if the entry is
    // removed from the history in the meantime.
    later([this, id, text = *text] {
        const auto details =
            deps_.prompts.newSnippetDetails(favouritesFolder, deps_.settings.secretClearSeconds());
        // A cancelled prompt saves nothing.
        if (!details) return;
        Snippet snippet;
        snippet.id = QUuid::createUuid();
        // Title order: the user's title if given; else the fixed secret title; else the text's
        // first line, cut to `snippetTitleLimit` characters.
        snippet.title = details->title.value_or(
            details->isSecret ? secretSnippetTitle
                              : TextPreview::singleLine(text, snippetTitleLimit));
        snippet.content = text;
        snippet.isSecret = details->isSecret;
        snippet.isEnabled = true;
        deps_.snippets.addSnippet(snippet, favouritesFolder);
        // A secret must not stay readable in the history.
        if (snippet.isSecret) deps_.history.remove(id);
    });
}

void MenuController::sendToDevices(const QUuid& id) {
    const auto content = chosenContent(id);
    if (!content) return;
    // A copy of the content goes into the deferred call, so the callback gets it even if the entry
    // is deleted before it runs.
    later([this, content = *content] {
        if (onSendToDevices) onSendToDevices(content);
    });
}

void MenuController::clearHistory() {
    // Only history is removed; a declined confirmation leaves everything as it was.
    if (deps_.prompts.confirm(QStringLiteral("清空全部历史记录？"),
                              QStringLiteral("片段不受影响。此操作无法撤销。"),
                              QStringLiteral("清空")))
        deps_.history.removeAll();
}

} // namespace tessarin
