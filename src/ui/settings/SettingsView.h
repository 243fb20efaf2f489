#pragma once

#include "services/HotKeyCenter.h"
#include "ui/settings/SettingsServices.h"

#include <QWidget>
#include <functional>

class QTabWidget;

namespace tessarin {

class AppSettings;
class ExcludedAppsTab;
class GeneralSettingsTab;

// The settings window's content: six tabs whose controls are bound to the settings, so
// every change is stored and takes effect at once (there is no OK or Apply). Built afresh
// each time the window opens.
class SettingsView : public QWidget {
    Q_OBJECT
public:
    SettingsView(AppSettings& settings, QList<HotKeyStatus> hotKeyStatus,
                 std::function<void()> onClearHistory, SettingsServices services,
                 QWidget* parent = nullptr);

    QTabWidget* tabs() const { return tabs_; }
    GeneralSettingsTab* generalTab() const { return general_; }
    ExcludedAppsTab* excludedAppsTab() const { return excluded_; }

    static constexpr QSize fixedSize{580, 600};

protected:
    void showEvent(QShowEvent* event) override;

private:
    QTabWidget* tabs_;
    GeneralSettingsTab* general_;
    ExcludedAppsTab* excluded_;
    bool shown_ = false;
};

} // namespace tessarin
