#pragma once

namespace tessarin {

// SIGTERM, SIGINT and SIGHUP (logout, `kill`, Ctrl+C) end the event loop normally, so the
// quit sequence runs instead of the process dying mid-way.
void quitOnTerminationSignals();
// Whether such a signal has arrived. One that arrives while a dialog of the launch is open
// ends only that dialog's loop, so the caller must check before entering the main loop.
bool terminationRequested();

} // namespace tessarin
