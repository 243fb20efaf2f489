/*
 * Builds the general settings page: a tray section, a start-at-login switch, an automatic-pasting
 * section with a permission row, a secret-clear delay stepper, and a version and about row at the
 * foot. Most controls are tied two-way to AppSettings through SettingsBindings::bind and need no
 * further code here. The login switch is not bound; it goes through services_.loginItem and reads
 * the state back after each change. refreshAccessibility shows the permission row's state from
 * services_.isAccessibilityTrusted, and updateStatusItemSection makes the tray section follow
 * showsStatusItem.
 */
#include "ui/settings/GeneralSettingsTab.h"

#include "models/AppSettings.h"
#include "seams/LoginItem.h"
#include "seams/Prompts.h"
#include "support/Version.h"
#include "ui/MainMenu.h"
#include "ui/Tones.h"
#include "ui/settings/FooterText.h"
#include "ui/settings/FormSection.h"
#include "ui/settings/SettingsBindings.h"
#include "ui/settings/SymbolLabel.h"

#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>

namespace tessarin {

namespace {

// Linux has no Dock to fall back on: with the icon off, Tessarin shows no window at all once
// settings close. What brings it back is a second start from the applications menu.
const QString statusItemOnFooter = QStringLiteral("关闭后图标会从系统托盘移除，快捷键仍然可用；"
                                                  "从应用程序菜单再次启动 Tessarin 即可回到设置。");
const QString statusItemOffFooter =
    QStringLiteral("系统托盘图标已关闭。从应用程序菜单再次启动 Tessarin 即可回到设置。");

} // namespace

GeneralSettingsTab::GeneralSettingsTab(AppSettings& settings, SettingsServices services,
                                       QWidget* parent)
    : SettingsForm(parent), settings_(settings), services_(std::move(services)) {
    using namespace SettingsBindings;

    // Kept as a member because updateStatusItemSection rewrites this section's footer each time
    // the setting changes.
    statusItemSection_ = addSection(QStringLiteral("系统托盘"));
    auto* showsIcon = statusItemSection_->addSwitch(QStringLiteral("在系统托盘显示图标"));
    showsIcon->setObjectName(QStringLiteral("showsStatusItem"));
    bind(showsIcon, settings, &AppSettings::showsStatusItem, &AppSettings::setShowsStatusItem,
         &AppSettings::showsStatusItemChanged);
    // The titles come from allCases() in the same order that is handed to bind below, so combo
    // index i stands for allCases()[i]; building them in any other order would store the wrong
    // style.
    QStringList styles;
    for (StatusIconStyle style : StatusIconStyles::allCases())
        styles.append(StatusIconStyles::title(style));
    iconStyle_ = statusItemSection_->addPicker(QStringLiteral("图标样式"), styles);
    iconStyle_->setObjectName(QStringLiteral("statusIconStyle"));
    bind(iconStyle_, StatusIconStyles::allCases(), settings, &AppSettings::statusIconStyle,
         &AppSettings::setStatusIconStyle, &AppSettings::statusIconStyleChanged);
    // Runs on every showsStatusItemChanged, whether it comes from this switch or from elsewhere.
    // The direct call after it covers the value present now, and it needs iconStyle_ and
    // statusItemSection_ to be set already.
    connect(&settings, &AppSettings::showsStatusItemChanged, this,
            &GeneralSettingsTab::updateStatusItemSection);
    updateStatusItemSection();

    loginSwitch_ = addSection()->addSwitch(QStringLiteral("开机自动启动"));
    loginSwitch_->setObjectName(QStringLiteral("launchesAtLogin"));
    // Read from the login item itself rather than from AppSettings, so the switch starts from what
    // the system actually has.
    launchesAtLogin_ = services_.loginItem.isEnabled();
    // Checked before the toggled connection below exists, so the starting state never calls
    // setLaunchesAtLogin.
    loginSwitch_->setChecked(launchesAtLogin_);
    connect(loginSwitch_, &ToggleSwitch::toggled, this, &GeneralSettingsTab::setLaunchesAtLogin);

    // Linux has no per-application permission record behind automatic pasting, so only
    // the part of the explanation that holds here is shown.
    auto* pasting = addSection(
        {}, QStringLiteral("自动粘贴需要辅助功能权限来模拟 Ctrl+V；未授权时只会复制到剪贴板。"));
    auto* pastes = pasting->addSwitch(QStringLiteral("选择后自动粘贴到当前应用"));
    pastes->setObjectName(QStringLiteral("pastesAutomatically"));
    bind(pastes, settings, &AppSettings::pastesAutomatically, &AppSettings::setPastesAutomatically,
         &AppSettings::pastesAutomaticallyChanged);
    // Without this flag no remote-desktop switch is created at all.
    if (services_.offersRemoteDesktopChoice) {
        auto* remote = pasting->addSwitch(QStringLiteral("通过 GNOME 远程桌面粘贴到 Wayland 窗口"));
        remote->setObjectName(QStringLiteral("pastesThroughRemoteDesktop"));
        bind(remote, settings, &AppSettings::pastesThroughRemoteDesktop,
             &AppSettings::setPastesThroughRemoteDesktop,
             &AppSettings::pastesThroughRemoteDesktopChanged);
    }
    if (services_.describePasting) {
        // The footer passed to addSection is captured once as the base. Each describe call
        // rebuilds from it rather than appending. For example, with base "A" and answers "B" then
        // "C", the footer reads "A\nB" and then "A\nC", never "A\nB\nC".
        const QString always = pasting->footer()->text();
        const auto describe = [this, pasting, always] {
            pasting->setFooter(always + u'\n' + services_.describePasting());
        };
        describe();
        // Only this signal asks describePasting again; other setting changes leave the text as it
        // was.
        connect(&settings, &AppSettings::pastesThroughRemoteDesktopChanged, this, describe);
    }
    // One row holds both trustedLabel_ and permissionButtons_, and refreshAccessibility shows
    // exactly one of them.
    auto* permission = new QWidget;
    auto* permissionLayout = new QHBoxLayout(permission);
    permissionLayout->setContentsMargins(0, 0, 0, 0);
    permissionLayout->setSpacing(6);
    trustedLabel_ = new SymbolLabel(QStringLiteral("checkmark.circle.fill"),
                                    QStringLiteral("已授权"), QColor(0x2e, 0x9e, 0x4f));
    trustedLabel_->setObjectName(QStringLiteral("accessibilityTrusted"));
    permissionButtons_ = new QWidget;
    permissionButtons_->setObjectName(QStringLiteral("accessibilityButtons"));
    auto* buttonsLayout = new QHBoxLayout(permissionButtons_);
    buttonsLayout->setContentsMargins(0, 0, 0, 0);
    buttonsLayout->setSpacing(6);
    auto* request = new QPushButton(QStringLiteral("前往授权"));
    auto* reset = new QPushButton(QStringLiteral("重新授权"));
    buttonsLayout->addWidget(request);
    buttonsLayout->addWidget(reset);
    permissionLayout->addWidget(trustedLabel_);
    permissionLayout->addWidget(permissionButtons_);
    pasting->addRow(QStringLiteral("辅助功能权限"), permission);
    // The request button only runs the check again; nothing here asks the desktop for anything.
    connect(request, &QPushButton::clicked, this, &GeneralSettingsTab::refreshAccessibility);
    connect(reset, &QPushButton::clicked, this, [this] {
        // A null reauthorize skips straight to the re-check, so the row still reflects the current
        // state.
        if (services_.reauthorize) services_.reauthorize();
        refreshAccessibility();
    });
    refreshAccessibility();
    // Coming back from granting the permission elsewhere shows it without reopening.
    connect(qGuiApp, &QGuiApplication::applicationStateChanged, this,
            [this](Qt::ApplicationState state) {
                // Only the change to active triggers a check; becoming inactive or hidden does
                // nothing.
                if (state == Qt::ApplicationActive) refreshAccessibility();
            });

    auto* secretDelay = addSection()->addStepper(
        new StepperRow(QStringLiteral("机密片段清除延迟"), AppSettings::secretClearSecondsRange, 5,
                       QStringLiteral("秒")));
    secretDelay->setObjectName(QStringLiteral("secretClearSeconds"));
    bind(secretDelay, settings, &AppSettings::secretClearSeconds,
         &AppSettings::setSecretClearSeconds, &AppSettings::secretClearSecondsChanged);

    // Where Linux applications keep it: the program's name and version, and the about box.
    auto* about = new QWidget;
    auto* aboutLayout = new QHBoxLayout(about);
    aboutLayout->setContentsMargins(8, 0, 0, 0);
    auto* version = new QLabel(QStringLiteral("Tessarin ") + shortVersion());
    version->setObjectName(QStringLiteral("version"));
    Tones::makeSecondary(version);
    auto* aboutButton = new QPushButton(QStringLiteral("关于 Tessarin"));
    aboutButton->setObjectName(QStringLiteral("about"));
    aboutLayout->addWidget(version, 1);
    aboutLayout->addWidget(aboutButton);
    // addFoot puts the row below the layout's stretch, so it stays at the bottom even though
    // sections are added above it.
    addFoot(about);
    // window() is resolved at click time, so the about box belongs to whichever top-level window
    // holds the tab at that moment.
    connect(aboutButton, &QPushButton::clicked, this, [this] { MainMenu::showAbout(window()); });
}

void GeneralSettingsTab::updateStatusItemSection() {
    const bool shows = settings_.showsStatusItem();
    iconStyle_->setEnabled(shows);
    statusItemSection_->setFooter(shows ? statusItemOnFooter : statusItemOffFooter);
}

void GeneralSettingsTab::setLaunchesAtLogin(bool enabled) {
    // setEnabled returns an optional error, and only a present error is shown. The state is read
    // back from isEnabled whether or not the call failed. For example, switching on and failing
    // gives isEnabled() false, so the switch returns to off.
    if (const auto error = services_.loginItem.setEnabled(enabled))
        services_.prompts.alert(QStringLiteral("设置开机启动失败"), *error);
    // A failed change springs back.
    launchesAtLogin_ = services_.loginItem.isEnabled();
    // Blocking keeps setChecked from emitting toggled and calling this method again.
    const QSignalBlocker blocker(loginSwitch_);
    loginSwitch_->setChecked(launchesAtLogin_);
}

void GeneralSettingsTab::refreshAccessibility() {
    isAccessibilityTrusted_ =
        services_.isAccessibilityTrusted && services_.isAccessibilityTrusted();
    trustedLabel_->setVisible(isAccessibilityTrusted_);
    permissionButtons_->setVisible(!isAccessibilityTrusted_);
}

} // namespace tessarin
