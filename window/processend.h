#pragma once

namespace velmo {

class DemucsApp;

// What follows the end of the event loop, once the window has been closed: a
// child engine that runs is ended (asked, a short grace, then killed), and then
// the process ends at once. Nothing is saved, and neither the batch worker nor
// the update check is waited for, so an in-process engine holding the
// interpreter lock cannot hold up the exit. UI thread.
[[noreturn]] void endProcessAfterWindowClosed(DemucsApp& app, int exitCode);

} // namespace velmo
