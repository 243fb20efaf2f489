#pragma once

#include <QString>

namespace tessarin {

// `tessarin share [--minutes N] [--max-mb N] [--address IP] [FILE...]`: runs one transfer
// session without any window, display or keychain. Prints the session's URL on a line of its
// own, its QR code, then a line per message; ends on Ctrl+C or at expiry. Creates its own
// QCoreApplication, so it must run before any other application object exists.
int runShareCommand(int argc, char** argv);

// The sub-command's usage and options, as `tessarin share --help` prints them.
QString shareCommandUsage();

} // namespace tessarin
