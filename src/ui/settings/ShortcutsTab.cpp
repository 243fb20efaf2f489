#include "ui/settings/ShortcutsTab.h"

#include "ui/settings/FormSection.h"
#include "ui/settings/SymbolLabel.h"

#include <QHBoxLayout>
#include <QLabel>

namespace tessarin {

ShortcutsTab::ShortcutsTab(const QList<HotKeyStatus>& hotKeyStatus, QWidget* parent)
    : SettingsForm(parent) {
    auto* hotKeys = addSection(
        {}, QStringLiteral("快捷键被占用时，请退出 Clipy 等占用它的应用后重新打开 Tessarin。"));
    for (const HotKeyStatus& entry : hotKeyStatus) {
        auto* trailing = new QWidget;
        auto* layout = new QHBoxLayout(trailing);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->setSpacing(10);
        if (!entry.registered) {
            auto* taken = new SymbolLabel(QStringLiteral("exclamationmark.triangle.fill"),
                                          QStringLiteral("被占用"), QColor(0xe3, 0x7b, 0x00));
            taken->setObjectName(QStringLiteral("taken"));
            layout->addWidget(taken);
        }
        auto* combo = new QLabel(entry.combo.display);
        combo->setObjectName(QStringLiteral("combo"));
        QFont font = combo->font();
        font.setWeight(QFont::Medium);
        combo->setFont(font);
        layout->addWidget(combo);
        hotKeys->addRow(entry.name, trailing)->setObjectName(entry.name);
    }

    auto* modifiers = addSection(QStringLiteral("菜单中的操作"),
                                 QStringLiteral("按住修饰键时，菜单项会切换为对应操作。Ctrl "
                                                "和数字一起按和只按数字效果相同，方便习惯按住 "
                                                "Ctrl 的手。"));
    static const std::pair<const char16_t*, const char16_t*> rows[] = {
        {u"Alt + 点击", u"从历史中删除"},
        {u"Shift + 点击", u"粘贴为纯文本"},
        {u"Super + 点击", u"存为片段"},
        {u"Ctrl+Shift + 点击", u"发到其他设备"},
        {u"数字键 1–9、0", u"选择对应序号并粘贴"},
        {u"Ctrl + 数字键", u"同样是选择序号并粘贴"},
    };
    for (const auto& [label, text] : rows) {
        auto* action = new QLabel(QString::fromUtf16(text));
        action->setForegroundRole(QPalette::PlaceholderText);
        modifiers->addRow(QString::fromUtf16(label), action);
    }
}

} // namespace tessarin
