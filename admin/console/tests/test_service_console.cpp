// A service with a console of its own, for the console's tests only: the
// service runs in the application server, the console in the console's
// process. Both note their calls, one line each, in the file named by
// QUELLON_TEST_CONSOLE_LOG.
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/automation/classinfo.h"
#include "platform/automation/factory.h"

namespace {

using quellon::Variant;

// Appends one line to the log and does nothing when the variable is unset or the file cannot be
// opened, so both classes also work without a log. The mode 0600 matters only for the call that
// creates the file.
void note(const std::string& what) {
    const char* file = std::getenv("QUELLON_TEST_CONSOLE_LOG");
    if (!file) return;
    int fd = ::open(file, O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0) return;
    // The line break is joined to the text first, so the line goes out in a single write. With
    // O_APPEND each write lands at the current end of the file, which lets the two processes share
    // it.
    std::string line = what + "\n";
    [[maybe_unused]] auto n = ::write(fd, line.data(), line.size());
    ::close(fd);
}

// The service half: it accepts every call and keeps no state. Only registerConsole and
// unregisterConsole leave a line in the log.
class TestConsoleService final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo() {
        // Built at the first call and kept until the program ends, so the address that classInfo
        // returns stays valid. Each method has its own number, 1 to 7.
        static const quellon::ClassInfo info =
            quellon::ClassInfo::of<TestConsoleService>("QuellonTest.ConsoleService",
                                                       "{6A1F3C2E-9B47-4D85-A0C3-5E2B7D9F1A01}")
                .outMethod("SetInitValues", 1, &TestConsoleService::SetInitValues)
                .outMethod("Init", 2, &TestConsoleService::Init)
                .outMethod("Quit", 3, &TestConsoleService::Quit)
                .outMethod("KillGlobalObjects", 4, &TestConsoleService::KillGlobalObjects)
                .method("getConsoleProgID", 5, &TestConsoleService::getConsoleProgID)
                .method("registerConsole", 6, &TestConsoleService::registerConsole)
                .method("unregisterConsole", 7, &TestConsoleService::unregisterConsole);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    bool SetInitValues(const Variant&) { return true; }
    bool Init(const std::string&, const Variant&) { return true; }
    bool Quit() { return true; }
    bool KillGlobalObjects() { return true; }
    // Must stay equal to the name in TestServiceConsole::staticClassInfo, since this text is the
    // service's only link to its console class.
    std::string getConsoleProgID() { return "QuellonTest.ServiceConsole"; }
    int32_t registerConsole(const Variant& c) {
        note(std::string("service.registerConsole ") + (c.isObject() ? "object" : "empty"));
        return 0;
    }
    int32_t unregisterConsole(const Variant& c) {
        note(std::string("service.unregisterConsole ") + (c.isObject() ? "object" : "empty"));
        return 0;
    }
};

// The console half: registerCentral and registerApplication store what close later needs, and the
// other calls are only noted.
class TestServiceConsole final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo() {
        static const quellon::ClassInfo info =
            quellon::ClassInfo::of<TestServiceConsole>("QuellonTest.ServiceConsole",
                                                       "{6A1F3C2E-9B47-4D85-A0C3-5E2B7D9F1A02}")
                .method("registerCentral", 1, &TestServiceConsole::registerCentral)
                .method("registerService", 2, &TestServiceConsole::registerService)
                .method("registerApplication", 3, &TestServiceConsole::registerApplication)
                .method("showConsole", 4, &TestServiceConsole::showConsole)
                .method("unregisterService", 5, &TestServiceConsole::unregisterService)
                .method("unregisterCentral", 6, &TestServiceConsole::unregisterCentral)
                .method("close", 7, &TestServiceConsole::close);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    int32_t registerCentral(const Variant& c) {
        // The lock covers the note as well, which is harmless because done never takes the mutex.
        std::lock_guard l(mutex_);
        central_ = c;
        return done("registerCentral");
    }
    int32_t registerService(const Variant&) { return done("registerService"); }
    int32_t registerApplication(const Variant& table) {
        Variant uid;
        // The value comes back through the by-reference argument uid. The call into the table runs
        // before the lock is taken, so the mutex is not held while foreign code runs.
        table.toObject()->call("getValueByKey", {Variant("consoleUID"), Variant::byRef(uid)});
        std::lock_guard l(mutex_);
        uid_ = uid.toText();
        return done("registerApplication");
    }
    int32_t showConsole() { return done("showConsole"); }
    int32_t unregisterService(const Variant&) { return done("unregisterService"); }
    int32_t unregisterCentral(const Variant&) { return done("unregisterCentral"); }
    // The operator closes the console: it tells the central, as a console does.
    int32_t close() {
        Variant central;
        std::string uid;
        {
            // Both values are copied under the lock and used after it is released. If the central
            // calls back into registerCentral or registerApplication, it does not meet a mutex
            // that this thread still holds.
            std::lock_guard l(mutex_);
            central = central_;
            uid = uid_;
        }
        // Noted before the central is told, so "console.close" precedes whatever lines that call
        // leads to.
        done("close");
        return central.toObject()->call("unregisterConsole", {Variant(uid)}).toI4();
    }

private:
    // The shared ending of the calls: showConsole, for example, logs "console.showConsole" and
    // returns 0.
    int32_t done(const char* what) {
        note(std::string("console.") + what);
        return 0;
    }
    std::mutex mutex_;
    Variant central_;
    std::string uid_;
};

}  // namespace

QUELLON_INPROC_SERVER(&TestConsoleService::staticClassInfo(), &TestServiceConsole::staticClassInfo())
