#pragma once

namespace tessarin {

// SIGTERM, SIGINT and SIGHUP (logout, `kill`, Ctrl+C) end the event loop normally, so the
// quit sequence runs instead of the process dying mid-way. Modal dialogs open at that moment
// are dismissed as if cancelled.
void quitOnTerminationSignals();
// Whether such a signal has arrived. One that arrives while a dialog of the launch is open
// ends that dialog before the main loop runs, so the caller must check before entering it.
bool terminationRequested();

} // namespace tessarin
