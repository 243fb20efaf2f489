#pragma once

#include "ui/settings/SettingsForm.h"

#include <functional>

namespace tessarin {

class AppSettings;

// "历史": how much history is kept and for how long, what kinds are recorded, and the
// button that clears it.
class HistorySettingsTab : public SettingsForm {
    Q_OBJECT
public:
    HistorySettingsTab(AppSettings& settings, std::function<void()> onClearHistory,
                       QWidget* parent = nullptr);
};

} // namespace tessarin
