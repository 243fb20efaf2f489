#include "ui/settings/SettingsView.h"

#include "ui/SymbolImages.h"
#include "ui/settings/ExcludedAppsTab.h"
#include "ui/settings/GeneralSettingsTab.h"
#include "ui/settings/HistorySettingsTab.h"
#include "ui/settings/MenuSettingsTab.h"
#include "ui/settings/ShortcutsTab.h"
#include "ui/settings/TransferSettingsTab.h"

#include <QShortcut>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

namespace tessarin {

SettingsView::SettingsView(AppSettings& settings, QList<HotKeyStatus> hotKeyStatus,
                           std::function<void()> onClearHistory, SettingsServices services,
                           QWidget* parent)
    : QWidget(parent) {
    setFixedSize(fixedSize);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 8, 0, 0);
    tabs_ = new QTabWidget(this);
    tabs_->setDocumentMode(true);
    tabs_->setUsesScrollButtons(false);
    layout->addWidget(tabs_);

    general_ = new GeneralSettingsTab(settings, services);
    excluded_ = new ExcludedAppsTab(settings, services.applicationChooser);
    const auto add = [this](QWidget* tab, const char* symbol, const QString& title) {
        tabs_->addTab(tab, SymbolImages::image(QString::fromLatin1(symbol)), title);
    };
    add(general_, "gearshape", QStringLiteral("通用"));
    add(new MenuSettingsTab(settings, services.missingTextRecognizerPackages), "list.number",
        QStringLiteral("菜单"));
    add(new HistorySettingsTab(settings, std::move(onClearHistory)), "clock.arrow.circlepath",
        QStringLiteral("历史"));
    add(excluded_, "hand.raised", QStringLiteral("排除应用"));
    add(new ShortcutsTab(hotKeyStatus, services.hotKeyRoutes, services.prompts), "keyboard",
        QStringLiteral("快捷键"));
    add(new TransferSettingsTab(settings), "wifi", QStringLiteral("跨设备"));
    // The window opens with the focus on the tabs, read out as the current tab's name; they
    // are a Tab stop like the controls, the arrow keys move between them.
    tabs_->tabBar()->setAccessibleName(QStringLiteral("设置分类"));
    tabs_->tabBar()->setFocusPolicy(Qt::TabFocus);

    // Ctrl+PgDn / Ctrl+PgUp switch tabs from anywhere in the window, as Ctrl+Tab does: a
    // field or list holding the focus would otherwise keep the keys.
    const auto step = [this](int by) {
        tabs_->setCurrentIndex((tabs_->currentIndex() + by + tabs_->count()) % tabs_->count());
    };
    auto* next = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageDown), this);
    connect(next, &QShortcut::activated, this, [step] { step(1); });
    auto* previous = new QShortcut(QKeySequence(Qt::CTRL | Qt::Key_PageUp), this);
    connect(previous, &QShortcut::activated, this, [step] { step(-1); });
}

void SettingsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (shown_) return;
    shown_ = true;
    // Rather than on whatever comes first in the window (a nameless container).
    tabs_->tabBar()->setFocus(Qt::OtherFocusReason);
}

} // namespace tessarin
