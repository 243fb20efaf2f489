// MenuController building the items of its menus afresh each time one opens: history with
// numbered groups, enabled snippet folders, search matches, commands, and the thumbnails and
// symbols they show. Opening menus and carrying out their items is in MenuController.cpp.
#include "menu/MenuController.h"

#include "menu/MenuWidget.h"
#include "models/AppSettings.h"
#include "models/ClipContent.h"
#include "models/ClipRecord.h"
#include "models/PasteboardType.h"
#include "models/Snippet.h"
#include "models/TextPreview.h"
#include "services/ClipboardMonitor.h"
#include "services/MenuSearchIndex.h"
#include "services/SearchExcerpt.h"
#include "storage/HistoryStore.h"
#include "storage/SnippetStore.h"
#include "support/Version.h"
#include "ui/SymbolImages.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QSet>
#include <algorithm>
#include <cmath>
#include <iterator>

namespace tessarin {

namespace {

// Also the fallback for image rows whose thumbnail cannot be made. The final return covers values
// the switch does not name.
QString kindSymbol(ClipKind kind) {
    switch (kind) {
    case ClipKind::text:
        return QStringLiteral("text.alignleft");
    case ClipKind::richText:
        return QStringLiteral("textformat");
    case ClipKind::image:
        return QStringLiteral("photo");
    case ClipKind::file:
        return QStringLiteral("doc");
    }
    return QStringLiteral("doc");
}

// Used for section headers, placeholders and counts. These rows show text but cannot be chosen.
MenuItem disabledItem(const QString& title) {
    MenuItem item;
    item.title = title;
    item.enabled = false;
    return item;
}

// Characters of an image's words shown under its row when a search finds them there.
constexpr int imageExcerptLength = 40;

// The query's matches in `shown`, placed in a title that ends with it.
std::vector<TextSpan> emphasis(const SearchQuery* query, const QString& shown,
                               const QString& title) {
    std::vector<TextSpan> spans;
    if (!query) return spans;
    // The offset is the length of the prefix that `numbered` added. Example: position 2 with
    // numbering from 1 gives the prefix "3. ", an offset of 3. A match at index 0 of the preview
    // therefore lands at index 3 of the title. With numbers hidden, the offset is 0.
    const int offset = int(title.size() - shown.size());
    for (TextSpan span : query->emphasis(shown)) {
        span.start += offset;
        spans.push_back(span);
    }
    return spans;
}
// The content around the first place the query matches it, on one line: why a snippet whose
// title does not say so was found.
QString contentExcerpt(const QString& content, const SearchQuery& query, int limit) {
    // Only the part the index searches is scanned here, so the excerpt shows the match that made
    // the snippet a result.
    const QStringView searched = QStringView(content).left(MenuSearchIndex::searchedContentLength);
    const std::vector<TextSpan> spans = query.emphasis(searched);
    if (spans.empty()) return {};
    constexpr int lead = 8; // characters shown before the match
    // Example: a first match at index 20 starts the excerpt at 12. A match at index 5 starts it at
    // 0, with no ellipsis.
    qsizetype from = std::max(0, spans.front().start - lead);
    // Stepping back one keeps a surrogate pair whole, so the excerpt never begins with half a
    // character.
    if (from > 0 && searched[from].isLowSurrogate()) --from;
    const QString shown = TextPreview::singleLine(searched.mid(from).toString(), limit);
    return from > 0 ? QStringLiteral("…") + shown : shown;
}

} // namespace

int MenuController::base() const {
    // Shifts every shown number and key: with numbering from 0, the first row is "0." and has key
    // 0.
    return deps_.settings.numbersStartAtZero() ? 0 : 1;
}

QString MenuController::keyEquivalent(int position) const {
    // Only the first ten positions get a key. Example: position 9 from base 1 is 10, which becomes
    // key "0"; from base 0 it stays "9".
    if (position > 9) return {};
    return QString::number((position + base()) % 10);
}

QString MenuController::numbered(const QString& title, int position) const {
    // The number always follows the position even when numbers are hidden; hiding them removes the
    // prefix only.
    if (!deps_.settings.showsNumbers()) return title;
    return QString::number(position + base()) + QStringLiteral(". ") + title;
}

MenuItems MenuController::build(MenuKind kind, bool includesCommands) {
    MenuItems menu;
    switch (kind) {
    case MenuKind::history:
        addHistorySection(menu);
        break;
    case MenuKind::snippets:
        addSnippetSection(menu, true);
        break;
    case MenuKind::main: {
        // Snippets show only when a folder is enabled, set off from the history by a separator.
        MenuItems snippets;
        // Built into a separate list so it can go either before or after the history, depending on
        // the setting.
        const bool hasSnippets = addSnippetSection(snippets, false);
        const bool snippetsFirst = hasSnippets && deps_.settings.showsSnippetsFirst();
        if (snippetsFirst) {
            menu = std::move(snippets);
            menu.push_back(MenuItem::separator());
        }
        addHistorySection(menu);
        if (hasSnippets && !snippetsFirst) {
            menu.push_back(MenuItem::separator());
            // Moved rather than copied, since `snippets` is not used again.
            menu.insert(menu.end(), std::make_move_iterator(snippets.begin()),
                        std::make_move_iterator(snippets.end()));
        }
        break;
    }
    }
    // Commands always come last, after whichever section ended the menu.
    if (includesCommands) addCommands(menu);
    return menu;
}

void MenuController::pruneThumbnails() {
    // Made for the screens' pixel ratio: a new ratio (a screen added, scaling changed) makes
    // them afresh.
    const qreal ratio = qApp->devicePixelRatio();
    // Clearing all cached thumbnails here forces each one to be remade at the new ratio the next
    // time its row is built.
    if (ratio != thumbnailRatio_) {
        thumbnails_.clear();
        thumbnailRatio_ = ratio;
    }
    // Keeps thumbnails only for records still in the history, so the cache does not grow with
    // entries that were removed or pushed out.
    QSet<QUuid> current;
    for (const ClipRecord& record : deps_.history.records())
        current.insert(record.id);
    for (auto it = thumbnails_.begin(); it != thumbnails_.end();) {
        if (current.contains(it.key()))
            ++it;
        else
            it = thumbnails_.erase(it);
    }
}

void MenuController::addHistorySection(MenuItems& menu) {
    pruneThumbnails();
    menu.push_back(disabledItem(deps_.monitor.isPaused() ? QStringLiteral("历史记录（已暂停）")
                                                         : QStringLiteral("历史记录")));
    // A copy: loading an image whose file has gone removes its record while we list.
    const QList<ClipRecord> records = deps_.history.records();
    if (records.isEmpty()) {
        menu.push_back(disabledItem(QStringLiteral("暂无记录")));
        return;
    }
    const int count = int(records.size());
    // Example: inline count 10 with 35 records lists records 0–9 directly. A larger inline count
    // than there are records just lists them all.
    const int inlined = std::min(deps_.settings.inlineCount(), count);
    for (int i = 0; i < inlined; ++i)
        addHistoryItem(records[i], i, menu);

    const int groupSize = deps_.settings.groupSize();
    // Example: group size 10 after 10 inlined records gives groups 10–19, 20–29 and 30–34. With
    // numbering from 1, these are titled "11 – 20", "21 – 30" and "31 – 35".
    for (int start = inlined; start < count; start += groupSize) {
        const int end = std::min(start + groupSize, count);
        MenuItem holder;
        holder.title = QString::number(start + base()) + QStringLiteral(" – ") +
                       QString::number(end - 1 + base());
        holder.symbol = QStringLiteral("folder");
        holder.image = symbol(holder.symbol);
        for (int i = start; i < end; ++i)
            addHistoryItem(records[i], i - start, holder.submenu);
        menu.push_back(std::move(holder));
    }
}

void MenuController::addHistoryItem(const ClipRecord& record, int position, MenuItems& menu,
                                    const SearchQuery* query) {
    // The row shows a single line of the title, cut to the length set in the settings; non-image
    // rows carry the full title as a tooltip.
    const QString preview = TextPreview::singleLine(record.title, deps_.settings.menuTitleLength());
    MenuItem item;
    item.title = numbered(preview, position);
    item.emphasis = emphasis(query, preview, item.title);
    item.action = MenuAction::pasteHistory;
    item.keyEquivalent = keyEquivalent(position);
    item.representedObject = record.id;
    if (record.kind == ClipKind::image) {
        // When a real thumbnail is used, `thumbnail` clears `item.symbol`, so alternates copy the
        // image rather than a symbol name.
        item.image = thumbnail(record, item.symbol);
        if (query) {
            // Only while searching: an image found through its stored text shows a piece of that
            // text, with the matches marked, as the row's detail line.
            const auto text = deps_.history.imageTexts().constFind(record.id);
            if (text != deps_.history.imageTexts().constEnd()) {
                SearchExcerpt found = SearchExcerpt::of(*query, *text, imageExcerptLength);
                item.detail = std::move(found.text);
                item.detailEmphasis = std::move(found.emphasis);
            }
        }
    } else {
        item.symbol = kindSymbol(record.kind);
        item.image = symbol(item.symbol);
        item.toolTip = record.title;
    }
    menu.push_back(item);
    // Numbered rows also accept their key with the command modifier, for the same paste.
    if (!item.keyEquivalent.isEmpty())
        menu.push_back(
            alternate(item, item.title, MenuAction::pasteHistory, MenuModifier::command));
    // Plain-text paste is offered only for non-text kinds, since for a text entry it would just
    // repeat the normal paste.
    if (record.hasPlainText && record.kind != ClipKind::text)
        menu.push_back(alternate(item, QStringLiteral("粘贴为纯文本：") + preview,
                                 MenuAction::pastePlainText, MenuModifier::shift));
    if (record.hasPlainText)
        menu.push_back(alternate(item, QStringLiteral("存为片段：") + preview,
                                 MenuAction::saveAsSnippet, MenuModifier::control));
    // Sending and deleting are offered for every entry, whatever its kind.
    menu.push_back(alternate(item, QStringLiteral("发到其他设备：") + preview,
                             MenuAction::sendToDevices,
                             MenuModifier::command | MenuModifier::shift));
    menu.push_back(alternate(item, QStringLiteral("删除：") + preview, MenuAction::deleteHistory,
                             MenuModifier::option));
}

MenuItem MenuController::alternate(const MenuItem& of, const QString& title, MenuAction action,
                                   Qt::KeyboardModifiers modifiers) const {
    MenuItem item;
    item.title = title;
    item.action = action;
    item.keyEquivalent = of.keyEquivalent;
    item.modifiers = modifiers;
    item.isAlternate = true;
    item.representedObject = of.representedObject;
    item.symbol = of.symbol;
    item.image = of.image;
    // Emphasis spans and the detail line are indices into the original title. They are carried
    // over only when the alternate shows that same title; otherwise they would mark the wrong
    // characters.
    if (title == of.title) {
        item.emphasis = of.emphasis;
        item.detail = of.detail;
        item.detailEmphasis = of.detailEmphasis;
    }
    return item;
}

bool MenuController::addSnippetSection(MenuItems& menu, bool showsPlaceholder) {
    const QList<SnippetFolder>& folders = deps_.snippets.folders();
    // With no folder enabled: the main menu gets nothing and `false`, so it adds no separator
    // either. The snippets menu gets a header and placeholder, and `true`.
    if (std::none_of(folders.cbegin(), folders.cend(),
                     [](const SnippetFolder& f) { return f.isEnabled; })) {
        if (!showsPlaceholder) return false;
        menu.push_back(disabledItem(QStringLiteral("片段")));
        menu.push_back(disabledItem(QStringLiteral("暂无片段，可在“编辑片段…”中添加")));
        return true;
    }
    menu.push_back(disabledItem(QStringLiteral("片段")));
    for (const SnippetFolder& folder : folders) {
        if (!folder.isEnabled) continue;
        MenuItem holder;
        holder.title = displayTitle(folder);
        holder.symbol = QStringLiteral("folder");
        holder.image = symbol(holder.symbol);
        // A folder's snippets become items only when the user enters it: the menu opens as
        // fast with a hundred thousand snippets as with ten.
        if (std::any_of(folder.snippets.cbegin(), folder.snippets.cend(),
                        [](const Snippet& s) { return s.isEnabled; }))
            holder.fillsSubmenu = [self = QPointer(this), id = folder.id] {
                return self ? self->snippetFolderItems(id) : MenuItems();
            };
        else
            holder.submenu.push_back(disabledItem(QStringLiteral("（空）")));
        menu.push_back(std::move(holder));
    }
    return true;
}

MenuItems MenuController::snippetFolderItems(QUuid folderID) {
    MenuItems items;
    // The folder is looked up again by id when entered, so changes made after the menu opened show
    // up.
    for (const SnippetFolder& folder : deps_.snippets.folders()) {
        if (folder.id != folderID) continue;
        int i = 0;
        for (const Snippet& snippet : folder.snippets)
            if (snippet.isEnabled) addSnippetItem(snippet, i++, items);
        break;
    }
    // Emptied or deleted since the menu opened.
    if (items.empty()) items.push_back(disabledItem(QStringLiteral("（空）")));
    return items;
}

void MenuController::addSnippetItem(const Snippet& snippet, int position, MenuItems& menu,
                                    const SearchQuery* query, bool showsContent) {
    MenuItem item;
    item.title = numbered(displayTitle(snippet), position);
    item.emphasis = emphasis(query, displayTitle(snippet), item.title);
    // Example: title "1. Greeting", excerpt "…dear friend". The title becomes "1. Greeting · …dear
    // friend". Spans found in the excerpt are shifted by 14, the title's length before the excerpt
    // is appended.
    if (showsContent && query) {
        const QString excerpt =
            contentExcerpt(snippet.content, *query, deps_.settings.menuTitleLength());
        if (!excerpt.isEmpty()) {
            item.title += QStringLiteral(" · ");
            for (TextSpan span : query->emphasis(excerpt)) {
                span.start += int(item.title.size());
                item.emphasis.push_back(span);
            }
            item.title += excerpt;
        }
    }
    item.keyEquivalent = keyEquivalent(position);
    item.action = MenuAction::pasteSnippet;
    item.representedObject = snippet.id;
    // Secret snippets get a lock symbol, so they can be told apart without showing their content.
    item.symbol = snippet.isSecret ? QStringLiteral("lock.fill") : QStringLiteral("text.quote");
    item.image = symbol(item.symbol);
    menu.push_back(item);
    if (!item.keyEquivalent.isEmpty())
        menu.push_back(
            alternate(item, item.title, MenuAction::pasteSnippet, MenuModifier::command));
}

void MenuController::prepareSearchIndex(MenuKind kind) {
    // Reused for every keystroke while the kind is the same. A different kind gathers afresh.
    if (searchIndex_ && searchIndexKind_ == kind) return;
    searchIndexKind_ = kind;
    const bool history = kind != MenuKind::snippets;
    const bool snippets = kind != MenuKind::history;
    // Parts a kind does not show are given as empty lists, so a history menu never finds snippets
    // and a snippet menu never finds history.
    searchIndex_ = std::make_unique<MenuSearchIndex>(
        history ? deps_.history.records() : QList<ClipRecord>(),
        snippets ? deps_.snippets.folders() : QList<SnippetFolder>(),
        history ? deps_.history.imageTexts() : QHash<QUuid, QString>());
}

MenuItems MenuController::searchItems(MenuKind kind, const QString& query, int limit) {
    prepareSearchIndex(kind);
    MenuItems menu;
    MenuItem field = disabledItem(QStringLiteral("搜索：") + query);
    field.isSearchField = true;
    field.hint = QStringLiteral("Esc 清除");
    menu.push_back(field);
    const SearchQuery parsed(query);
    const auto matches = searchIndex_->search(parsed);
    if (matches.empty()) menu.push_back(disabledItem(QStringLiteral("没有匹配的内容")));
    // More rows than a screen holds help no one and would slow every keystroke down.
    const int shown = std::min({int(matches.size()), searchMatchesShown, std::max(limit, 1)});
    for (int position = 0; position < shown; ++position) {
        const MenuSearchIndex::Match& match = matches[size_t(position)];
        // Each match holds either a history record or a snippet; history matches are tested first.
        if (match.record)
            addHistoryItem(*match.record, position, menu, &parsed);
        else
            addSnippetItem(*match.snippet, position, menu, &parsed, match.inContent);
    }
    if (shown < int(matches.size()))
        menu.push_back(disabledItem(QStringLiteral("还有 %1 项匹配，继续输入可缩小范围")
                                        .arg(matches.size() - size_t(shown))));
    return menu;
}

void MenuController::enableSearch(MenuWidget& menu, MenuKind kind) {
    // Every opening starts with no index; `prepareSearch` or the first search gathers one.
    searchIndex_.reset();
    if (!deps_.settings.searchesByTyping()) {
        // Null callbacks turn typing-to-search off for this menu.
        menu.onSearch = nullptr;
        menu.prepareSearch = nullptr;
        return;
    }
    menu.onSearch = [this, kind](const QString& query, int limit) {
        return searchItems(kind, query, limit);
    };
    menu.prepareSearch = [this, kind] { prepareSearchIndex(kind); };
}

void MenuController::addCommands(MenuItems& menu) {
    // Every command uses the command modifier; only settings and quit have a key.
    auto command = [](const QString& title, MenuAction action, const QString& key = {}) {
        MenuItem item;
        item.title = title;
        item.action = action;
        item.keyEquivalent = key;
        item.modifiers = MenuModifier::command;
        return item;
    };
    menu.push_back(MenuItem::separator());
    MenuItem pause = command(QStringLiteral("暂停记录"), MenuAction::togglePause);
    pause.checked = deps_.monitor.isPaused();
    menu.push_back(pause);
    MenuItem clear = command(QStringLiteral("清空历史记录…"), MenuAction::clearHistory);
    // Greyed out when there is nothing to clear.
    clear.enabled = !deps_.history.records().isEmpty();
    menu.push_back(clear);
    menu.push_back(command(QStringLiteral("编辑片段…"), MenuAction::editSnippets));
    menu.push_back(command(QStringLiteral("跨设备传输…"), MenuAction::transfer));
    menu.push_back(command(QStringLiteral("设置…"), MenuAction::openSettings, QStringLiteral(",")));
    menu.push_back(MenuItem::separator());
    menu.push_back(disabledItem(QStringLiteral("Tessarin ") + shortVersion()));
    menu.push_back(command(QStringLiteral("退出 Tessarin"), MenuAction::quit, QStringLiteral("q")));
}

QImage MenuController::aspectFit(const QImage& image, QSize size) {
    const int w = image.width(), h = image.height();
    // An empty or invalid image is returned unchanged, which also avoids dividing by zero below.
    if (w <= 0 || h <= 0) return image;
    // Example: 640×400 into 64×40 gives scale 0.1 and 64×40. 200×400 gives scale 0.1 and 20×40.
    // 32×20 gives scale 1, so the image is returned unchanged; the 1.0 cap is what prevents
    // enlarging.
    const double scale = std::min({double(size.height()) / h, double(size.width()) / w, 1.0});
    const QSize fitted(int(std::lround(w * scale)), int(std::lround(h * scale)));
    if (fitted == image.size()) return image;
    // The fitted size already keeps the proportions, so ignoring the aspect ratio only avoids a
    // second rounding.
    return image.scaled(fitted, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QPixmap MenuController::thumbnailPixmap(const QImage& image, qreal ratio) {
    // As large as aspectFit says in points, made of as many pixels as the screen shows there.
    const QSize shown = aspectFit(image, thumbnailSize).size();
    // Example: 640×400 at ratio 2 is 64×40 points, made of 128×80 pixels; with the pixel ratio
    // set, it draws at 64×40.
    const QSize pixels(int(std::lround(shown.width() * ratio)),
                       int(std::lround(shown.height() * ratio)));
    // Scaled from the original image rather than from `aspectFit`'s result, so high-density
    // screens get full detail.
    QPixmap pixmap =
        QPixmap::fromImage(pixels == image.size() ? image
                                                  : image.scaled(pixels, Qt::IgnoreAspectRatio,
                                                                 Qt::SmoothTransformation));
    pixmap.setDevicePixelRatio(ratio);
    return pixmap;
}

QIcon MenuController::thumbnail(const ClipRecord& record, QString& symbolName) {
    // A cached thumbnail clears `symbolName`, the sign to the row that it shows an image rather
    // than a symbol.
    if (auto cached = thumbnails_.constFind(record.id); cached != thumbnails_.constEnd()) {
        symbolName.clear();
        return cached.value();
    }
    if (auto content = deps_.history.content(record.id)) {
        // PNG data is tried first, then TIFF; content with neither, or data that fails to decode,
        // falls back to the kind symbol.
        auto data = content->representation(PasteboardType::png);
        if (!data) data = content->representation(PasteboardType::tiff);
        QImage image;
        if (data) image = QImage::fromData(*data);
        if (!image.isNull()) {
            // Made at the current application ratio, the same value `pruneThumbnails` compares
            // against.
            QIcon icon(thumbnailPixmap(image, qApp->devicePixelRatio()));
            thumbnails_.insert(record.id, icon);
            symbolName.clear();
            return icon;
        }
    }
    symbolName = kindSymbol(record.kind);
    return symbol(symbolName);
}

QIcon MenuController::symbol(const QString& name) {
    if (auto cached = symbols_.constFind(name); cached != symbols_.constEnd())
        return cached.value();
    QIcon icon = SymbolImages::image(name);
    // Null icons are not cached, so a missing symbol is looked up again each time it is asked for.
    if (!icon.isNull()) symbols_.insert(name, icon);
    return icon;
}

} // namespace tessarin
