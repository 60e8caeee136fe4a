#pragma once

namespace velmo {

// SIGTERM, SIGINT and SIGHUP end the event loop instead of the process, so that
// Velmo ends as it does when its window is closed (the engine stopped, what the
// song in hand had written removed); endProcessAfterWindowClosed then lets the
// signal end the process, so whoever sent it sees the process killed by it.
// Once, on the UI thread, after the application object exists.
void quitEventLoopOnTerminationSignals();

// Ends the process by the signal that ended the event loop, if one did. Returns
// otherwise.
void dieOfTerminationSignal();

} // namespace velmo
