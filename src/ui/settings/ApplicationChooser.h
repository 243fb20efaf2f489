#pragma once

#include <QStringList>

namespace tessarin {

// Lets the user pick installed applications. An interface, so that tests can answer.
class ApplicationChooser {
public:
    virtual ~ApplicationChooser() = default;

    // The identifiers of the chosen applications (each one's StartupWMClass, else its
    // desktop file id), in the order shown; empty when the user cancels.
    virtual QStringList chooseApplications() = 0;
};

} // namespace tessarin
