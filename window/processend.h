#pragma once

namespace velmo {

class DemucsApp;

// What follows the end of the event loop, once the window has been closed or a
// termination signal came (quitEventLoopOnTerminationSignals): a child engine that
// runs is ended (asked, a short grace, then killed), what the song in hand had
// written is removed, and then the process ends at once, by that signal if one came. Nothing is saved, and neither the
// batch worker nor the update check is waited for, so an in-process engine holding the interpreter lock cannot hold up
// the exit. UI thread.
[[noreturn]] void endProcessAfterWindowClosed(DemucsApp& app, int exitCode);

} // namespace velmo
