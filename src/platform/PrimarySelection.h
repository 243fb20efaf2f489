#pragma once

#include <QString>

namespace tessarin {

// The X11 PRIMARY selection: what a middle click pastes, and Shift+Insert in xterm and rxvt.
// Used on the main thread only.
class PrimarySelection {
public:
    virtual ~PrimarySelection() = default;

    // Offers this text as the selection; `concealed` adds the concealed marker (a secret).
    virtual void setText(const QString& text, bool concealed) = 0;
    // Gives the selection up while it is still the one set here (nobody selected since).
    virtual void clearOwn() = 0;
};

} // namespace tessarin
