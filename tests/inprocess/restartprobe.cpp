// Start-up's restart with the engine's environment, as velmo's main() makes it;
// prints the wait policy it ended up with and its process id.
#include "core/startup/engineenvironment.h"

#include <cstdio>
#include <cstdlib>

#include <unistd.h>

int main(int, char** argv)
{
    velmo::restartWithEngineEnvironment(argv);
    const char* policy = std::getenv("OMP_WAIT_POLICY");
    std::printf("policy %s pid %d\n", policy ? policy : "<unset>", static_cast<int>(getpid()));
    return 0;
}
