/*
 * Lets the send loop and the manager run without a network or an outside log service. The clients
 * of a test share one FakeServer, so its switches and the mails it accepted outlive any single
 * client. A send runs the one-time hook, is decided and recorded under the server's lock, and is
 * then reported through the client's Events. Log lines may arrive from the send thread while a
 * test reads them, so RecordingLog guards them with a lock of its own and hands out copies.
 */
#pragma once
// What the mail manager's tests share: a temporary folder, a recording log
// manager, a fake SMTP server with its clients, and mail parameter tables.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <atomic>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <utility>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "lib/htable.h"
#include "platform/automation/classinfo.h"
#include "platform/smtp/smtp_client.h"
#include "services/mail/queue_file.h"

namespace quellon::mail::test {

namespace fs = std::filesystem;

class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "qapsmm-XXXXXX").string();
        // mkdtemp replaces the six X in the buffer itself, so path_ is taken from it afterwards.
        if (!::mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
        path_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Binary, so that CR LF in queue files is written unchanged. The temporary stream closes the file
// at the end of the statement, and it can be read at once.
inline void writeFile(const fs::path& p, const std::string& bytes) { std::ofstream(p, std::ios::binary) << bytes; }
inline std::string readFile(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}
// Every file below the folder, read whole.
inline std::string allFilesUnder(const fs::path& dir) {
    // The newline after each file keeps a search from matching across two files. A missing folder
    // gives an empty text.
    std::string all;
    std::error_code ec;
    for (fs::recursive_directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_regular_file()) all += readFile(it->path()) + "\n";
    return all;
}
// Counts by last extension, without subfolders: x.tmf.tmp counts as .tmp, and a folder named
// folder.tmf counts too. A missing folder gives 0.
inline size_t filesIn(const fs::path& dir, const std::string& ext) {
    size_t n = 0;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
        if (it->path().extension() == ext) ++n;
    return n;
}

struct LogLine {
    int level;
    std::string source;
    int code;
    std::string text;
};

// A log manager that keeps its lines.
class RecordingLog final : public Object {
public:
    // The logger gets this object as a plain Object, so WriteLogLine must be described here for it
    // to be callable.
    static const ClassInfo& staticClassInfo() {
        static const ClassInfo info = ClassInfo::of<RecordingLog>("QAPSMM.Tests.Log", "{5C213B80-0800-4E74-BC5D-CDAC3FA2F254}", "RecordingLog")
                                          .method("WriteLogLine", 2, &RecordingLog::WriteLogLine)
                                          .notCreatable();
        return info;
    }
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    void WriteLogLine(int16_t level, const std::string& source, int16_t code, const std::string& text) {
        std::lock_guard<std::mutex> g(mu_);
        lines_.push_back({level, source, code, text});
        cv_.notify_all();
    }
    std::vector<LogLine> lines() const {
        std::lock_guard<std::mutex> g(mu_);
        return lines_;
    }
    int count(int level, const std::string& part, const std::string& source = {}) const {
        int n = 0;
        for (const auto& l : lines())
            if (l.level == level && l.text.find(part) != std::string::npos && (source.empty() || l.source == source)) ++n;
        return n;
    }
    bool await(int level, const std::string& part, int n = 1, int seconds = 20) {
        std::unique_lock<std::mutex> lk(mu_);
        // Counts over lines_ directly: the lock is already held, and lines() would lock the same
        // mutex again. Lines from before the call count too; false means the time ran out.
        return cv_.wait_for(lk, std::chrono::seconds(seconds), [&] {
            int c = 0;
            for (const auto& l : lines_)
                if (l.level == level && l.text.find(part) != std::string::npos) ++c;
            return c >= n;
        });
    }
    std::string dump() const {
        std::ostringstream s;
        for (const auto& l : lines()) s << l.level << " " << l.source << " " << l.code << " " << l.text << "\n";
        return s.str();
    }

private:
    mutable std::mutex mu_;
    std::condition_variable cv_;
    std::vector<LogLine> lines_;
};

// What the fake clients of a test share: whether the server can be reached,
// which mails it refuses, what it got.
struct FakeServer {
    // Guards sent and the counters. The flags up and verifyOk are atomic instead, as tests flip
    // them while a thread may be sending.
    std::mutex mu;
    std::atomic<bool> up{true};
    std::atomic<bool> verifyOk{true};
    std::string refuseSubject;  // mails with this subject fail
    std::function<void()> duringSend;  // runs inside the next send, once, as another caller would
    std::vector<smtp::PostMessage> sent;
    int connects = 0, disconnects = 0, attempts = 0;

    std::vector<std::string> subjects() {
        std::lock_guard<std::mutex> g(mu);
        std::vector<std::string> s;
        for (const auto& m : sent) s.push_back(m.Subject);
        return s;
    }
};

class FakeClient final : public smtp::SmtpClient {
public:
    explicit FakeClient(std::shared_ptr<FakeServer> server) : server_(std::move(server)) {}
    bool Connected() const override { return connected_; }
    void Connect() override {
        std::lock_guard<std::mutex> g(server_->mu);
        if (!server_->up) {
            // The event runs with the server's lock held, so a handler must not call subjects().
            if (Events.OnConnectionFailed) Events.OnConnectionFailed();
            throw std::runtime_error("connection refused");
        }
        ++server_->connects;
        connected_ = true;
        if (Events.OnConnect) Events.OnConnect();
    }
    void Disconnect() override {
        if (!connected_) return;
        connected_ = false;
        {
            std::lock_guard<std::mutex> g(server_->mu);
            ++server_->disconnects;
        }
        if (Events.OnDisconnect) Events.OnDisconnect();
    }
    bool Verify(const std::string&) override {
        std::lock_guard<std::mutex> g(server_->mu);
        return server_->verifyOk;
    }
    void SendMail() override {
        smtp::checkHeaders(Post);
        // The hook is taken out before it runs, so a send started from it does not run it again.
        // It runs without the server's lock, so it may use the server as well.
        if (auto hook = std::exchange(server_->duringSend, nullptr)) hook();
        bool ok;
        {
            std::lock_guard<std::mutex> g(server_->mu);
            ++server_->attempts;
            // An empty refuseSubject refuses nothing; without that test, mails with an empty
            // subject would fail. A refused mail still counts as an attempt.
            ok = server_->up && (server_->refuseSubject.empty() || Post.Subject != server_->refuseSubject);
            if (ok) server_->sent.push_back(Post);
        }
        if (ok && Events.OnSuccess) Events.OnSuccess();
        if (!ok && Events.OnFailure) Events.OnFailure();
    }

private:
    std::shared_ptr<FakeServer> server_;
    bool connected_ = false;
};

inline Variant texts(std::vector<std::string> values) {
    std::vector<Variant> v(values.begin(), values.end());
    return SafeArray::of(std::move(v));
}

// SendMail's parameter table.
inline Ref<THTable> mailTable(const std::string& subject, Variant to, const std::string& body = "Body",
                              const std::string& priority = "") {
    auto t = make<THTable>();
    t->add("SMTP_Subject", subject);
    t->add("SMTP_ToAddress", to);
    t->add("SMTP_MailBody", body);
    // An empty priority adds no key at all, which covers callers that leave it out.
    if (!priority.empty()) t->add("SMTP_SendingPriority", priority);
    return t;
}

}  // namespace quellon::mail::test
