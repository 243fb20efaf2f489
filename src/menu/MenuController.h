#pragma once

#include "menu/MenuModel.h"
#include "seams/Workspace.h"

#include <QHash>
#include <QIcon>
#include <QImage>
#include <QObject>
#include <QPixmap>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <functional>
#include <memory>
#include <optional>

namespace tessarin {

class AppSettings;
class ClipContent;
class ClipboardMonitor;
class HistoryStore;
class MenuWidget;
class PasteService;
class Prompts;
class MenuSearchIndex;
class SearchQuery;
class SnippetStore;
struct ClipRecord;
struct Snippet;

// Builds the status menu and the hot-key menus afresh each time one opens (history with
// numbered groups, enabled snippet folders, commands) and carries out their items.
// Main thread only.
class MenuController : public QObject {
    Q_OBJECT
public:
    static constexpr QSize thumbnailSize{64, 40};
    // Most matches a searched menu lists at once.
    static constexpr int searchMatchesShown = 50;

    struct Dependencies {
        HistoryStore& history;
        SnippetStore& snippets;
        AppSettings& settings;
        ClipboardMonitor& monitor;
        PasteService& pasteService;
        Workspace& workspace;
        Prompts& prompts;
    };
    explicit MenuController(Dependencies dependencies, QObject* parent = nullptr);
    ~MenuController() override;

    std::function<void()> onEditSnippets;
    std::function<void()> onOpenSettings;
    std::function<void()> onTransfer;
    std::function<void(const ClipContent&)> onSendToDevices;
    // The system beep, for entries that vanished since the menu was built.
    std::function<void()> beep;
    // Ends the application (its quit sequence runs on the way out).
    std::function<void()> terminate;

    // The items of a menu of this kind, built from the current history, snippets and settings.
    MenuItems build(MenuKind kind, bool includesCommands);
    // The items of an open menu of this kind while the user types `query` into it: the query,
    // then the entries it matches, numbered among themselves. The entries are gathered once
    // per opening: after its first paint, or at the first keystroke if that comes sooner.
    // At most `limit` matches are listed, and a line counts the rest.
    MenuItems searchItems(MenuKind kind, const QString& query, int limit = searchMatchesShown);

    // The menu of the status item, filled by `prepareStatusMenu` each time it opens.
    MenuWidget* statusMenu();
    // Fills the status menu afresh and says where it opens, as `popUpMenu` places its menus.
    QPoint prepareStatusMenu();
    // Remembers the application in front and fills the menu with everything.
    void menuNeedsUpdate(MenuWidget& menu);
    // Opens a menu of this kind at the pointer, or centred on the screen when the desktop does
    // not know where the pointer is (the hot keys, the command-line verbs); returns once it has
    // closed, and gives the focus back to the application that had it.
    void popUpMenu(MenuKind kind);
    // Where a menu of that size opens: at the pointer when it is known (the menu moves itself
    // onto the screen), else centred on the screen.
    static QPoint popUpPosition(std::optional<QPoint> pointer, const QRect& screen, QSize menu);
    // The same for the pointer as the desktop reports it now, on the screen it is on.
    QPoint popUpPosition(QSize menu);

    // Carries out a chosen item.
    void perform(const MenuItem& item);
    // Asks, then empties the history.
    void clearHistory();

    const std::optional<RunningApplication>& previousApp() const { return previousApp_; }
    void setPreviousApp(std::optional<RunningApplication> app) { previousApp_ = std::move(app); }
    int cachedThumbnailCount() const { return int(thumbnails_.size()); }

    // The image scaled down (never up) to fit `size`, keeping its proportions.
    static QImage aspectFit(const QImage& image, QSize size);
    // An image entry's thumbnail: aspectFit into thumbnailSize points, at `ratio` device
    // pixels per point.
    static QPixmap thumbnailPixmap(const QImage& image, qreal ratio);

private:
    int base() const;
    QString keyEquivalent(int position) const;
    QString numbered(const QString& title, int position) const;
    void addHistorySection(MenuItems& menu);
    void addHistoryItem(const ClipRecord& record, int position, MenuItems& menu,
                        const SearchQuery* query = nullptr);
    bool addSnippetSection(MenuItems& menu, bool showsPlaceholder);
    // The items of a snippet folder's submenu, made when the user enters it.
    MenuItems snippetFolderItems(QUuid folderID);
    // `showsContent`: the row also shows where the query matches the snippet's content.
    void addSnippetItem(const Snippet& snippet, int position, MenuItems& menu,
                        const SearchQuery* query = nullptr, bool showsContent = false);
    // Lets `menu` search as the user types, when the settings allow it.
    void enableSearch(MenuWidget& menu, MenuKind kind);
    // Gathers what an open menu of this kind can find, unless it has been gathered already.
    void prepareSearchIndex(MenuKind kind);
    void addCommands(MenuItems& menu);
    MenuItem alternate(const MenuItem& of, const QString& title, MenuAction action,
                       Qt::KeyboardModifiers modifiers) const;
    QIcon thumbnail(const ClipRecord& record, QString& symbolName);
    QIcon symbol(const QString& name);
    void pruneThumbnails();

    // The content of a chosen history entry; beeps when it has gone since the menu was built.
    std::optional<ClipContent> chosenContent(const QUuid& id);
    void pasteHistory(const QUuid& id, bool plainTextOnly);
    void pasteSnippet(const QUuid& id);
    void saveAsSnippet(const QUuid& id);
    void sendToDevices(const QUuid& id);
    // Runs `work` on the main loop after the menu has closed, unless this is gone by then.
    void later(std::function<void()> work);

    Dependencies deps_;
    std::optional<RunningApplication> previousApp_;
    QHash<QUuid, QIcon> thumbnails_;
    qreal thumbnailRatio_ = 1.0;
    QHash<QString, QIcon> symbols_;
    std::unique_ptr<MenuWidget> statusMenu_;
    // What the open menu can find; gathered once per opening.
    std::unique_ptr<MenuSearchIndex> searchIndex_;
    MenuKind searchIndexKind_ = MenuKind::main;
    QPointer<MenuWidget> openPopUp_;
};

} // namespace tessarin
