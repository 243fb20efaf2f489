#include "platform/X11PrimarySelection.h"

#include "models/PasteboardType.h"
#include "platform/ClipboardMime.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace tessarin {

X11PrimarySelection::X11PrimarySelection(QClipboard* clipboard)
    : clipboard_(clipboard ? clipboard : QGuiApplication::clipboard()) {}

void X11PrimarySelection::setText(const QString& text, bool concealed) {
    if (!clipboard_->supportsSelection()) return;
    ClipContent::Item item{{PasteboardType::plainText, text.toUtf8()}};
    // The same markers as on the clipboard, so tools that watch PRIMARY keep secrets out too.
    if (concealed) item.append({PasteboardType::concealed, QByteArray()});
    clipboard_->setMimeData(ClipboardMime::write({item}).release(), QClipboard::Selection);
}

void X11PrimarySelection::clearOwn() {
    if (clipboard_->supportsSelection() && clipboard_->ownsSelection())
        clipboard_->clear(QClipboard::Selection);
}

} // namespace tessarin
