// A server for the supervisor's tests, which speaks to its service manager as the real servers do:
// "READY=1", then a heartbeat while its question is answered, "STOPPING=1" when asked to stop.
//   heartbeat_server answers|slow|wedged|stopped
// Its question is answered at once (answers), each time after 1.5 s (slow: slow, but answered),
// three times and then never again (wedged: the process runs, its serving road hangs), or three
// times, and then the process stops (SIGSTOP, as a hung process or an operator's stop does).
#include <signal.h>

#include <string>
#include <thread>

#include "platform/os/service_notify.h"
#include "platform/os/stop_signals.h"

int main(int argc, char** argv) {
    quellon::os::takeStopSignals();
    quellon::os::takeServiceManager();
    const std::string how = argc > 1 ? argv[1] : "answers";
    int answered = 0;
    quellon::os::notifyServiceManager("READY=1");
    {
        quellon::os::Heartbeat heartbeat([&](std::chrono::milliseconds bound) {
            if (how == "slow") std::this_thread::sleep_for(std::chrono::milliseconds(1500));
            if (how == "stopped" && ++answered > 3) ::raise(SIGSTOP);
            if (how == "wedged" && ++answered > 3) {
                std::this_thread::sleep_for(bound);
                return false;
            }
            return true;
        });
        quellon::os::waitForStop();
        quellon::os::notifyServiceManager("STOPPING=1");
    }
    return 0;
}
