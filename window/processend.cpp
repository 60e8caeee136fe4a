#include "window/processend.h"

#include "core/run/engineexit.h"
#include "window/demucsapp.h"

#include <cstdlib>

namespace velmo {

void endProcessAfterWindowClosed(DemucsApp& app, int exitCode)
{
    endEngineBeforeExit(app.run_state());
    std::_Exit(exitCode);
}

} // namespace velmo
