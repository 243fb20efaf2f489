#pragma once

#include <QString>

namespace tessarin::TransferPage {

// The web page served at a session's base address; it speaks only the router's API and
// loads nothing from elsewhere.
const QString& html();

} // namespace tessarin::TransferPage
