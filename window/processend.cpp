#include "window/processend.h"

#include "window/demucsapp.h"

#include <cstdlib>

namespace velmo {

void endProcessAfterWindowClosed(DemucsApp& app, int exitCode)
{
    app.session().endBeforeExit();
    std::_Exit(exitCode);
}

} // namespace velmo
