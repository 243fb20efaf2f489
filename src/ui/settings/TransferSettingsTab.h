#pragma once

#include "ui/settings/SettingsForm.h"

namespace tessarin {

class AppSettings;

// "跨设备": whether transfer may be used at all, its limits, and a word on safety.
class TransferSettingsTab : public SettingsForm {
    Q_OBJECT
public:
    explicit TransferSettingsTab(AppSettings& settings, QWidget* parent = nullptr);
};

} // namespace tessarin
