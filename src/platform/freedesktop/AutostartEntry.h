#pragma once

#include "seams/LoginItem.h"

namespace tessarin {

// The login item of an XDG desktop: a .desktop file in the user's autostart folder that
// starts this very program, wherever it runs from (an installed copy or a build folder).
class AutostartEntry : public LoginItem {
public:
    // `program` defaults to the running executable, `file` to
    // $XDG_CONFIG_HOME/autostart/tessarin.desktop.
    explicit AutostartEntry(QString program = {}, QString file = {});

    // The file exists and is not switched off (Hidden, or GNOME's enabled key).
    bool isEnabled() const override;
    // Writes the file (replacing it whole) or removes it.
    std::optional<QString> setEnabled(bool enabled) override;

    const QString& file() const { return file_; }
    // The Exec value that runs `program` with no arguments: always quoted, with the
    // characters the desktop entry format reserves escaped, so a path with spaces, quotes
    // or `$` runs exactly that program. Nothing for a path no Exec line can carry.
    static std::optional<QString> execValue(const QString& program);
    static QString defaultFile();

private:
    QString program_;
    QString file_;
};

} // namespace tessarin
