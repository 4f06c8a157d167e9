// libFuzzer target for the wizard host's own inputs. The same text as its
// settings file (read, or refused naming the file and line) and as a replay
// script on a run of two small plug-ins, which ends in 0 (the file written)
// or 1 with the reason. Any text as a value escapes to one printable line
// that unescapes to it.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

#include <stdlib.h>
#include <unistd.h>

#include "lib/htable.h"
#include "outside/wizardhost/host_settings.h"
#include "outside/wizardhost/replay.h"
#include "platform/automation/factory.h"
#include "wizard/contract/plugin_base.h"

using namespace quellon;
using namespace quellon::wizardhost;
namespace fs = std::filesystem;

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

// Two panels: a text box and a check box on the first, a list on the second.
class FuzzPlugin final : public wizard::PluginBase {
public:
    FuzzPlugin() : PluginBase("Fuzz") {
        form_.setFrameCount(2);
        form_.add(ui::ControlKind::TextBox, "name", 0);
        form_.add(ui::ControlKind::CheckBox, "flag", 0);
        form_.add(ui::ControlKind::ListBox, "list", 1);
    }
    static const ClassInfo& staticClassInfo() {
        static const ClassInfo info =
            wizard::wizardMembers(ClassInfo::of<FuzzPlugin>("Fuzz.Plugin", "{0D1F0000-0000-0000-0000-00000000F001}"));
        return info;
    }
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    void init(const Variant&, const Variant&) override {}
    int32_t getPanelCount() override { return 2; }
    bool hasPrevPanel() override { return panel_ > 0; }
    bool hasNextPanel() override { return panel_ < 1; }
    int32_t showPrevPanel() override { return show(panel_ - 1); }
    int32_t showNextPanel() override { return show(panel_ + 1); }
    int32_t showFirstPanel() override { return show(0); }
    int32_t showLastPanel() override { return show(1); }
    bool hasWork(InOut<std::string>) override { return false; }
    int32_t doWork() override { return 0; }
    int32_t getResultFile(InOut<Variant> text) override {
        text = Variant(std::string("[Fuzz]\r\nName=") + form_["name"].text() + "\r\n");
        return 0;
    }
    void kill() override {}
    int32_t getWorkCount() override { return 0; }
    Variant getWorkDescriptions() override { return Variant(); }

private:
    int32_t show(int p) {
        panel_ = p;
        form_.bringToFront(p);
        return 0;
    }
    int panel_ = 0;
};

const fs::path& folder() {
    static const fs::path dir = [] {
        fs::path base = fs::exists("/dev/shm") ? fs::path("/dev/shm") : fs::temp_directory_path();
        fs::path d = base / ("wizard-fuzz-" + std::to_string(::getpid()));
        fs::create_directories(d);
        ::setenv("QUELLON_REGISTRY", (d / "no-such.reg").c_str(), 1);
        registerClassObject(THTable::staticClassInfo());
        registerClassObject(FuzzPlugin::staticClassInfo());
        return d;
    }();
    return dir;
}

void checkSettings(std::string_view text) {
    try {
        HostSettings s = parseHostSettings(text, "w.ini");
        for (const std::string& p : s.plugins) check(!p.empty());
    } catch (const std::runtime_error& e) {
        check(std::string_view(e.what()).starts_with("w.ini"));
    }
}

void checkEscape(std::string_view text) {
    std::string e = escape(text);
    for (unsigned char c : e) check(c >= 0x20 && c != 0x7f);
    check(unescape(e) == text);
}

void checkReplay(std::string_view script) {
    ReplaySetup setup;
    setup.settings.plugins = {"Fuzz.Plugin", "Fuzz.Plugin"};
    setup.folder = folder();
    setup.out = folder() / "out.ini";
    fs::remove(setup.out);
    std::istringstream in{std::string(script)};
    std::ostringstream out, err;
    int result = replay(setup, in, out, err);
    check(result == 0 || result == 1);
    check(result == 0 ? fs::exists(setup.out) : !err.str().empty());
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view text(reinterpret_cast<const char*>(data), size);
    checkSettings(text);
    checkEscape(text);
    checkReplay(text);
    return 0;
}
