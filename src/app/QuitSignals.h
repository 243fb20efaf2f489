#pragma once

namespace tessarin {

// SIGTERM, SIGINT and SIGHUP (logout, `kill`, Ctrl+C) end the event loop normally, so the
// quit sequence runs instead of the process dying mid-way.
void quitOnTerminationSignals();

} // namespace tessarin
