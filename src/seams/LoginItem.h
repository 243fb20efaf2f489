#pragma once

#include <QString>
#include <optional>

namespace tessarin {

// Whether this program starts when the user logs in. An interface, so that the settings
// window can be tested without touching the user's session. Main thread only.
class LoginItem {
public:
    virtual ~LoginItem() = default;

    virtual bool isEnabled() const = 0;
    // Nothing on success, else a readable description of what went wrong.
    virtual std::optional<QString> setEnabled(bool enabled) = 0;
};

} // namespace tessarin
