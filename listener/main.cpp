#include "listener/process.h"
#include "listener/serve.h"
#include "listener/settings.h"
#include "listener/startup.h"
#include "listener/stop_signals.h"

int main(int, char** argv) {
    using namespace zr::listener;
    const Settings settings = readSettings(argv[0]);
    // Blocked before the ready line, so that a stop sent as soon as the listener
    // says it is ready is not lost to the default action.
    auto stop = StopSignals::install();
    auto started = startUp(settings);
    if (!started) return exitStatusFor(started.errorCode());
    serve(settings, *started, stop ? &*stop : nullptr);
    // Connections still waiting in the backlog are reset as the socket closes
    // on return; their senders keep those jobs for the next listener.
    reapFinished();
    return 0;
}
