/*
 * Runs shell commands, prepares a temporary folder for a wizard run and talks to a wizard process
 * over two pipes. The environment set by prepareFreshWizard reaches the tools and the wizard by
 * inheritance, so it has to be called before them. A test then alternates send and waitFor, and
 * ends with finish, which closes both pipes.
 */
#include "outside/wizardhost/tests/live_wizard.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace quellon::wizardhost {

// Reads to the end of the output before pclose, so the command cannot stall on a full pipe. The
// status is -1 when popen fails or the shell did not exit normally.
Ran run(const std::string& command) {
    FILE* p = ::popen((command + " 2>&1").c_str(), "r");
    if (!p) return {-1, "popen failed: " + command};
    std::string out;
    char buf[4096];
    for (size_t n; (n = fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int status = ::pclose(p);
    return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, out};
}

void must(const std::string& command) {
    Ran r = run(command);
    if (r.status != 0) throw std::runtime_error("failed: " + command + "\n" + r.output);
}

// The variables are set for the whole test process and stay set afterwards. The caller removes the
// returned folder.
std::filesystem::path prepareFreshWizard(const std::string& prefix, const FreshWizard& fresh) {
    namespace fs = std::filesystem;
    std::string tmpl = (fs::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
    const fs::path dir = tmpl;
    ::setenv("QUELLON_ERP_DIR", dir.c_str(), 1);
    ::setenv("QUELLON_REGISTRY", (dir / "test.reg").c_str(), 1);
    ::setenv("QUELLON_RUNTIME_DIR", (dir / "run").c_str(), 1);
    ::unsetenv("QUELLON_CFRONT_LIBRARY");
    must(fresh.erpTool + " build " + fresh.manifest + " " + (dir / "demo.db").string());
    must(fresh.regTool + " " + fresh.deliverables);
    const fs::path demo = fs::path(fresh.sourceDir) / "outside" / "wizardhost" / "demo";
    fs::copy_file(demo / fresh.settings, dir / fresh.settings);
    fs::copy_file(demo / "en.stx", dir / "en.stx");
    const fs::path app = fs::path(fresh.sourceDir) / "demo" / fresh.application;
    std::ofstream(dir / "Templates.txt") << "Folder=" << (app / "templates").string() << "\n";
    fs::copy_file(app / "texts.txt", dir / "Texts.txt");
    return dir;
}

// Lines starting with # are skipped and the first other line is the header; an empty prefix counts
// every row after it.
size_t dumpedRows(const std::string& dumped, const std::string& prefix) {
    std::istringstream in(dumped);
    size_t n = 0;
    bool header = true;
    for (std::string line; std::getline(in, line);) {
        if (line.starts_with("#")) continue;
        if (header) {
            header = false;
            continue;
        }
        n += line.starts_with(prefix);
    }
    return n;
}

LiveWizard::LiveWizard(const std::string& program, const std::filesystem::path& settings,
                       const std::filesystem::path& out) {
    int toChild[2], fromChild[2];
    if (::pipe(toChild) != 0 || ::pipe(fromChild) != 0) throw std::runtime_error("pipe failed");
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 2);
    // Closed after the dup2 calls, in that order. A child still holding toChild[1] would never see
    // the end of its own input.
    for (int fd : {toChild[0], toChild[1], fromChild[0], fromChild[1]}) posix_spawn_file_actions_addclose(&actions, fd);
    std::vector<std::string> args{program, "--settings", settings.string(), "--out", out.string(), "--replay", "-"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int spawned = posix_spawn(&pid_, program.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(toChild[0]);
    ::close(fromChild[1]);
    // The destructor does not run when a constructor throws, so the two remaining pipe ends are
    // closed here.
    if (spawned != 0) {
        ::close(toChild[1]);
        ::close(fromChild[0]);
        pid_ = -1;
        throw std::runtime_error("spawn failed: " + program);
    }
    in_ = ::fdopen(toChild[1], "w");
    out_ = ::fdopen(fromChild[0], "r");
}

// Only a wizard not yet finished is terminated, then reaped by finish.
LiveWizard::~LiveWizard() {
    if (pid_ > 0) {
        ::kill(pid_, SIGTERM);
        finish();
    }
}

// Without the flush the commands could stay in the buffer while waitFor blocks on their answer.
// Not to be called after finish, which clears in_.
void LiveWizard::send(const std::string& commands) {
    fputs(commands.c_str(), in_);
    fflush(in_);
}

// Blocks while the wizard is silent. Lines after the match stay unread for the next call.
bool LiveWizard::waitFor(const std::string& line) {
    char buf[8192];
    while (out_ && fgets(buf, sizeof buf, out_)) {
        output += buf;
        std::string l = buf;
        if (!l.empty() && l.back() == '\n') l.pop_back();
        if (l == line) return true;
    }
    return false;
}

// Closing in_ ends the script. The wait for \x01, which replay's escaped texts cannot contain,
// drains the output to its end; otherwise a wizard blocked on a full pipe would keep waitpid from
// returning. Gives -1 when the wizard was ended by a signal.
int LiveWizard::finish() {
    if (in_) fclose(in_), in_ = nullptr;
    waitFor("\x01");
    if (out_) fclose(out_), out_ = nullptr;
    int status = 0;
    ::waitpid(pid_, &status, 0);
    pid_ = -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace quellon::wizardhost
