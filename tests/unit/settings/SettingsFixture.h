#pragma once

#include "models/AppSettings.h"
#include "seams/LoginItem.h"
#include "services/HotKeyRouteService.h"
#include "support/FakeCustomShortcutSettings.h"
#include "support/FakeGlobalShortcuts.h"
#include "support/FakePrompts.h"
#include "ui/settings/ApplicationChooser.h"
#include "ui/settings/SettingsView.h"

#include <QSettings>
#include <QTemporaryDir>
#include <deque>
#include <memory>

namespace tessarin::test {

// A login item that remembers its state, or fails with a message when told to.
class FakeLoginItem : public LoginItem {
public:
    bool enabled = false;
    std::optional<QString> failure;
    QList<bool> requests;

    bool isEnabled() const override { return enabled; }
    std::optional<QString> setEnabled(bool on) override {
        requests.append(on);
        if (failure) return failure;
        enabled = on;
        return std::nullopt;
    }
};

// Answers each "添加应用…" with the next scripted list (nothing once they run out).
class FakeApplicationChooser : public ApplicationChooser {
public:
    std::deque<QStringList> answers;
    int asked = 0;

    QStringList chooseApplications() override {
        ++asked;
        if (answers.empty()) return {};
        QStringList answer = answers.front();
        answers.pop_front();
        return answer;
    }
};

// A settings view over fresh settings and fakes; `make()` builds (or rebuilds) the view.
struct SettingsFixture {
    QTemporaryDir dir;
    QSettings defaults{dir.filePath(QStringLiteral("settings.ini")), QSettings::IniFormat};
    AppSettings settings{defaults};
    FakePrompts prompts;
    FakeLoginItem loginItem;
    FakeApplicationChooser chooser;
    bool trusted = true;
    int reauthorized = 0;
    int clearHistoryCalls = 0;
    QList<HotKeyStatus> hotKeyStatus = HotKeys::fixedCombinations();
    FakeGlobalShortcuts portal;
    FakeCustomShortcutSettings customShortcuts;
    // Null: an X11 session, where the grabs are all there is.
    std::unique_ptr<HotKeyRouteService> routes;
    std::unique_ptr<SettingsView> view;
    // The desktop's account of its paste, and whether it has a remote desktop to switch off.
    std::function<QString()> describePasting;
    bool offersRemoteDesktopChoice = false;

    // The routes of a session of this kind, started as the application starts them.
    HotKeyRouteService& startRoutes(HotKeySession session,
                                    QString program = QStringLiteral("/usr/bin/tessarin")) {
        routes = std::make_unique<HotKeyRouteService>(
            HotKeyRouteService::Dependencies{session, program, &portal, &customShortcuts},
            hotKeyStatus);
        routes->start({});
        return *routes;
    }

    SettingsView& make() {
        view.reset();
        view = std::make_unique<SettingsView>(
            settings, hotKeyStatus, [this] { ++clearHistoryCalls; },
            SettingsServices{loginItem, prompts, chooser, [this] { return trusted; },
                             [this] { ++reauthorized; }, routes.get(), describePasting,
                             offersRemoteDesktopChoice});
        return *view;
    }
    template <typename T> T* find(const QString& name) const { return view->findChild<T*>(name); }
};

} // namespace tessarin::test
