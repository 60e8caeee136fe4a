/*
 * Ends the session first, because std::_Exit runs no destructors or exit handlers that could.
 */
#include "window/processend.h"

#include "core/startup/terminationsignals.h"
#include "window/demucsapp.h"

#include <cstdlib>

namespace velmo {

void endProcessAfterWindowClosed(DemucsApp& app, int exitCode)
{
    app.session().endBeforeExit();
    dieOfTerminationSignal();
    std::_Exit(exitCode);
}

} // namespace velmo
