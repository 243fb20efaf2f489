#include "ui/MessageBoxFit.h"

#include <QApplication>
#include <QFontMetrics>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>

#include <algorithm>

namespace tessarin::MessageBoxFit {

namespace {

// A character that is written in words without spaces between them.
bool isHan(QChar c) {
    const QChar::Script script = c.script();
    return script == QChar::Script_Han || script == QChar::Script_Hiragana ||
           script == QChar::Script_Katakana;
}

// U+2060 WORD JOINER: no break here, drawn as nothing.
constexpr QChar wordJoiner(0x2060);

// The window manager's buttons and the title's margins beside the title text.
constexpr int titleBarRoom = 160;

} // namespace

QString keepWordsWhole(const QString& text) {
    QString kept;
    kept.reserve(text.size() + text.size() / 2);
    for (qsizetype i = 0; i < text.size(); ++i) {
        kept.append(text[i]);
        // Between two Han characters (a closing quote or bracket stays with what it closes
        // anyway); after punctuation such as "，" or "。" a break stays allowed.
        if (i + 1 < text.size() && isHan(text[i]) && isHan(text[i + 1])) kept.append(wordJoiner);
    }
    return kept;
}

void fit(QMessageBox& box) {
    for (const char* name : {"qt_msgbox_label", "qt_msgbox_informativelabel"})
        if (auto* label = box.findChild<QLabel*>(QLatin1String(name)))
            label->setText(keepWordsWhole(label->text()));
    // The box takes the width its layout asks for: its text asks for the title's.
    auto* label = box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
    if (!label) return;
    const QFont titleFont = QApplication::font("QMdiSubWindowTitleBar");
    int wanted = QFontMetrics(titleFont).horizontalAdvance(box.windowTitle()) + titleBarRoom;
    if (const QScreen* screen = box.screen())
        wanted = std::min(wanted, screen->availableGeometry().width() / 2);
    // Less the icon's column beside the text.
    const int icon =
        box.iconPixmap().isNull() ? 0 : int(box.iconPixmap().deviceIndependentSize().width()) + 20;
    label->setMinimumWidth(std::max(label->minimumWidth(), wanted - icon));
}

} // namespace tessarin::MessageBoxFit
