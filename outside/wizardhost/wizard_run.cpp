/*
 * Drives the plug-ins through three stages: Panels, Summary and Done. The constructor creates and
 * initializes them around shared tables, and next and back then move current_ and ask the plug-in
 * there to show a panel. Moving past the last panel leads to the summary, from which finish runs
 * the work, collects each plug-in's lines, joins them and replaces the output file in one step.
 * The plug-ins are killed once, either by finish or by the destructor of a run that was not
 * completed.
 */
#include "outside/wizardhost/wizard_run.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <stdexcept>

#include "platform/automation/factory.h"

namespace quellon::wizardhost {
namespace fs = std::filesystem;

WizardRun::WizardRun(const HostSettings& settings, const fs::path& settingsFolder,
                     const std::vector<std::pair<std::string, std::string>>& initValues, fs::path out,
                     ui::UiServices& ui, Events events)
    : out_(std::move(out)), events_(std::move(events)) {
    globals_ = createObject("QApLib.HTable");
    initList_ = createObject("QApLib.HTable");
    settingsTable_ = createObject("QApLib.HTable");
    for (const auto& [k, v] : settings.values) settingsTable_->call("add", {k, v});
    for (const auto& [k, v] : initValues) initList_->call("add", {k, v});
    // The settings file's values go under the key wizardInitList. The initValues argument does
    // not: it reaches the plug-ins as the second argument of init.
    globals_->call("add", {"wizardInitList", Variant(settingsTable_)});
    globals_->call("add", {"wizardPath", settingsFolder.string()});
    for (const std::string& progId : settings.plugins) {
        Ref<Object> o;
        try {
            o = createObject(progId);
        } catch (const std::exception& e) {
            throw std::runtime_error("plug-in " + progId + " cannot be created: " + e.what());
        }
        auto* contract = query<wizard::IWizardPlugin>(o);
        auto* view = query<wizard::IWizardForm>(o);
        if (!contract || !view) throw std::runtime_error("plug-in " + progId + " is no wizard plug-in");
        // contract and view are plain pointers into the object; the reference stored beside them
        // keeps it alive.
        plugins_.push_back({progId, o, contract, view});
        view->setUi(&ui);
    }
    // A separate loop, so a progID that cannot be used is refused before any plug-in has been
    // initialized.
    for (Plugin& p : plugins_) p.contract->init(Variant(globals_), Variant(initList_));
    // Needs at least one plug-in in the settings, as front() is undefined on an empty vector.
    plugins_.front().contract->showFirstPanel();
    showPanel();
}

WizardRun::~WizardRun() {
    if (stage_ != Stage::Done) kill();
}

ui::Form& WizardRun::form() {
    return plugins_.at(current_).view->form();
}

void WizardRun::showPanel() {
    // Reports the frame actually in front, not the one asked for, so a plug-in that keeps its
    // panel is reported correctly.
    if (events_.panel) events_.panel(progId(), form().frontFrame());
}

void WizardRun::next() {
    if (stage_ == Stage::Summary) {
        finish();
        return;
    }
    if (stage_ != Stage::Panels) return;
    Plugin& p = plugins_[current_];
    if (p.contract->hasNextPanel()) {
        p.contract->showNextPanel();
    } else if (current_ + 1 < plugins_.size()) {
        ++current_;
        plugins_[current_].contract->showFirstPanel();
    } else {
        // The stage changes before the event, so a view asking for stage() in its handler sees
        // Summary. current_ stays on the last plug-in, which back() relies on.
        stage_ = Stage::Summary;
        if (events_.summary) events_.summary(summary());
        return;
    }
    showPanel();
}

void WizardRun::back() {
    if (stage_ == Stage::Summary) {
        stage_ = Stage::Panels;
        plugins_[current_].contract->showLastPanel();
        showPanel();
        return;
    }
    if (stage_ != Stage::Panels) return;
    Plugin& p = plugins_[current_];
    if (p.contract->hasPrevPanel()) {
        p.contract->showPrevPanel();
    } else if (current_ > 0) {
        --current_;
        plugins_[current_].contract->showLastPanel();
    }
    // On the very first panel nothing moves, but the panel is reported again.
    showPanel();
}

std::vector<std::string> WizardRun::summary() {
    std::vector<std::string> lines;
    for (Plugin& p : plugins_) {
        Variant d = p.contract->getWorkDescriptions();
        if (d.isArray())
            for (const Variant& v : d.array().elements()) lines.push_back(v.toText());
    }
    return lines;
}

void WizardRun::finish() {
    if (stage_ != Stage::Summary) return;
    for (Plugin& p : plugins_) {
        p.contract->getWorkCount();
        Variant title;
        // Runs until the plug-in says it has no more work. The code from doWork is only reported
        // and does not stop the loop.
        while (p.contract->hasWork(InOut<std::string>(&title))) {
            const int32_t code = p.contract->doWork();
            if (events_.work) events_.work(title.toText(), code);
            // Cleared so that the next hasWork call does not start with the previous step's title.
            title = Variant();
        }
    }
    // All texts are collected before anything is written, so one failing plug-in leaves an
    // existing output file untouched. The stage is then still Summary, and finish can be called
    // again.
    std::vector<std::string> parts;
    for (Plugin& p : plugins_) {
        Variant text;
        const int32_t code = p.contract->getResultFile(InOut<Variant>(&text));
        if (code != 0)
            throw std::runtime_error("plug-in " + p.progId + " could not give its lines (error " +
                                     std::to_string(code) + "): nothing was written");
        parts.push_back(text.toText());
    }
    writePrivateFile(out_, join(std::move(parts)));
    // Set before kill(), so the destructor does not kill the plug-ins a second time.
    stage_ = Stage::Done;
    kill();
    if (events_.written) events_.written(out_);
}

void WizardRun::kill() {
    for (Plugin& p : plugins_) p.contract->kill();
}

std::string WizardRun::join(std::vector<std::string> parts) {
    // Must come before the partition, whose front() is undefined on an empty string.
    std::erase_if(parts, [](const std::string& s) { return s.empty(); });
    // A key line placed after a header would belong to that section, so parts starting with keys
    // go first. The stable version keeps plug-in order within both groups.
    std::stable_partition(parts.begin(), parts.end(), [](const std::string& s) { return s.front() != '['; });
    std::string out;
    for (const std::string& s : parts) {
        // The text so far already ends with CRLF, so one more makes the blank line.
        if (!out.empty()) out += "\r\n";
        out += s;
        if (!s.ends_with("\r\n")) out += "\r\n";
    }
    return out;
}

void writePrivateFile(const fs::path& file, const std::string& text) {
    // Written beside the target and then renamed over it, so a reader finds either the old file or
    // the complete new one. The same folder keeps the rename within one file system.
    const fs::path temp = file.string() + ".new";
    const int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) throw std::runtime_error(file.string() + ": cannot be written: " + std::strerror(errno));
    // The mode given to open applies only when the file is created; this also narrows a .new file
    // left over with wider permissions.
    bool ok = ::fchmod(fd, 0600) == 0;
    for (size_t done = 0; ok && done < text.size();) {
        // write may take only part of the text, so the loop continues from done. An interrupted
        // call is repeated, and a result of zero counts as a failure.
        const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
        if (n < 0 && errno == EINTR) continue;
        ok = n > 0;
        if (ok) done += static_cast<size_t>(n);
    }
    // The call stands before ok in both lines, so the descriptor is closed even when an earlier
    // step failed.
    ok = ::fsync(fd) == 0 && ok;
    ok = ::close(fd) == 0 && ok;
    if (!ok || ::rename(temp.c_str(), file.c_str()) != 0) {
        // Taken before unlink, which may change errno.
        const std::string why = std::strerror(errno);
        ::unlink(temp.c_str());
        throw std::runtime_error(file.string() + ": cannot be written: " + why);
    }
}

}  // namespace quellon::wizardhost
