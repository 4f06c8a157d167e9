// The mail manager: SendMail with its queue file on the disk beside a plain
// write, fsync and rename of the same bytes; sending to a local SMTP server
// beside libcurl sending the same mails on one connection.
#include <benchmark/benchmark.h>
#include <curl/curl.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstring>

#include "services/mail/smtp_manager.h"
#include "services/mail/tests/loopback_smtp.h"

namespace {

using namespace quellon;
using namespace quellon::mail;

// Sets the mail manager beside two baselines that handle the same mail without it. One pair times
// accepting a mail while nothing listens on the port, the other times delivering a batch to a
// local server. startManager gives both manager benchmarks the same settings, and the queue folder
// under dir is what hands mails from one manager to the next. The delivery pair pauses the clock
// for set-up and for the final count of arrived mails.
const std::string kBody(1024, 'x');

std::vector<std::string> baseValues(int port) {
    return {"SMTP_Host=127.0.0.1", "SMTP_Port=" + std::to_string(port), "SMTP_TimeOut=5", "SMTP_RefreshDelay=1",
            "SMTP_PermanentConnect=1", "SMTP_AdministratorName=Bench", "SMTP_AdministratorAddress=admin@example.org"};
}

Ref<TQApSMTPManager> startManager(const fs::path& dir, int port) {
    auto smm = make<TQApSMTPManager>();
    // The host and port must be known before Init, because Init already loads the queue that is to
    // be sent there.
    smm->SetInitValues(test::texts(baseValues(port)));
    // The queue folder depends on dir alone, so a second manager started on the same dir finds the
    // mails the first one left.
    smm->Init("Bench|" + (dir / "q").string() + ";" + (dir / "out").string(), Variant());
    return smm;
}

size_t queued(TQApSMTPManager& smm) {
    // The manager empties the queue while the benchmark thread polls its size, so the size is read
    // under the queue's lock.
    std::lock_guard<std::mutex> g(smm.queue()->lock);
    return smm.queue()->items.size();
}

// SendMail of 1 KB mails while the mail server is down: each answer waits for
// its queue file on the disk.
void BM_SendMailPersisted(benchmark::State& state) {
    // Declared first and so destroyed last, after the manager that keeps its queue files in it.
    test::TempDir dir;
    test::ReservedPort down;  // no server listens there
    auto smm = startManager(dir.path(), down.port());
    // The table is built once and sent again in each iteration, which keeps its construction out
    // of the timing.
    auto table = test::mailTable("Benchmark mail", test::texts({"to@example.org"}), kBody);
    Variant params{Ref<Object>(table)};
    for (auto _ : state)
        if (!smm->SendMail(params)) state.SkipWithError("SendMail refused the mail");
    state.SetItemsProcessed(state.iterations());
    smm->Quit();
}
// Waiting for the disk uses hardly any CPU time, so the rate is taken from the wall clock.
BENCHMARK(BM_SendMailPersisted)->UseRealTime();

// The same bytes written the plain durable way: write, fsync, rename.
void BM_PlainWriteFsyncRename(benchmark::State& state) {
    test::TempDir dir;
    QueueFileFields f;
    f.fromName = "Bench";
    f.fromAddress = "admin@example.org";
    f.organisation = "Quellon";
    f.localProgram = "Quellon - Bench";
    f.to = {"to@example.org"};
    f.body = {kBody};
    f.subject = "Benchmark mail";
    f.date = " 5 MAR 2001 14:03:09 +0100";
    // The text is formatted once, before the loop; only the file system work is timed.
    const std::string bytes = queueFileText(f);
    int n = 0;
    for (auto _ : state) {
        // The temporary name is reused because the rename frees it. The targets count up, 0.tmf,
        // 1.tmf and so on, so each rename adds a new file instead of replacing one.
        fs::path temp = dir.path() / "x.tmp", target = dir.path() / (std::to_string(n++) + ".tmf");
        int fd = ::open(temp.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        // A short write counts as a failure too, since the file would then lack part of the mail.
        if (::write(fd, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) state.SkipWithError("write");
        ::fsync(fd);
        ::close(fd);
        ::rename(temp.c_str(), target.c_str());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlainWriteFsyncRename)->UseRealTime();

// Both delivery benchmarks send this many and count them as items, so their mails per second
// compare directly.
constexpr int kMails = 200;

// The local server is Debian's python3-aiosmtpd, a test package.
bool startServer(test::LoopbackSmtp& server, benchmark::State& state) {
    // A server that cannot start marks the benchmark as skipped instead of ending the program; the
    // caller must leave its loop on false.
    try {
        server.start();
        return true;
    } catch (const std::exception& e) {
        state.SkipWithError(e.what());
        return false;
    }
}

// 200 queued mails sent by the mail manager to a local server, permanent
// connect on: from Init (which loads them) to an empty queue.
void BM_ManagerSendsToLocalServer(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        test::TempDir dir;
        // The port is known before the server starts, so mails can be queued for it while nothing
        // answers yet.
        test::LoopbackSmtp server(dir.path() / "server");
        {
            // This manager only fills the queue. Its Quit comes before the server starts, which
            // leaves the mails to the second, timed manager.
            auto down = startManager(dir.path(), server.port());
            auto table = test::mailTable("Benchmark mail", test::texts({"to@example.org"}), kBody);
            for (int i = 0; i < kMails; ++i) down->SendMail(Ref<Object>(table));
            down->Quit();
        }
        if (!startServer(server, state)) break;
        // The clock covers starting the second manager, loading the queue and sending. The 2 ms
        // poll can add about that much to the result.
        state.ResumeTiming();
        auto smm = startManager(dir.path(), server.port());
        while (queued(*smm) > 0) std::this_thread::sleep_for(std::chrono::milliseconds(2));
        state.PauseTiming();
        smm->Quit();
        // An empty queue shows only that the manager is done with the mails, so the server's own
        // count confirms the arrival.
        if (!server.awaitMails(kMails, 5)) state.SkipWithError("not every mail arrived");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMails);
}
// Each iteration queues 200 mails before its timed part, so the number of runs is fixed: 3 × 200 =
// 600 mails.
BENCHMARK(BM_ManagerSendsToLocalServer)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

size_t readMail(char* buffer, size_t size, size_t count, void* user) {
    // The pair holds the mail and the offset already sent. With a 1,500-byte mail and room for
    // 1,000, the calls return 1000, 500 and then 0, which tells libcurl that the upload is over.
    auto* s = static_cast<std::pair<const std::string*, size_t>*>(user);
    size_t n = std::min(size * count, s->first->size() - s->second);
    std::memcpy(buffer, s->first->data() + s->second, n);
    s->second += n;
    return n;
}

// The same 200 mails sent by libcurl alone on one connection.
void BM_CurlSendsToLocalServer(benchmark::State& state) {
    smtp::PostMessage m;
    m.FromAddress = "admin@example.org";
    m.FromName = "Bench";
    m.ToAddress = {"to@example.org"};
    m.Body = {kBody};
    m.Subject = "Benchmark mail";
    m.LocalProgram = "Quellon - Bench";
    m.Date = " 5 MAR 2001 14:03:09 +0100";
    const std::string mail = smtp::composeMail(m, {}, smtp::EncodeType::uuMime, "b");
    for (auto _ : state) {
        state.PauseTiming();
        test::TempDir dir;
        test::LoopbackSmtp server(dir.path() / "server");
        if (!startServer(server, state)) break;
        const std::string url = "smtp://127.0.0.1:" + std::to_string(server.port());
        state.ResumeTiming();
        // One handle serves the whole batch, because libcurl keeps a handle's connection open and
        // reuses it for the next transfer.
        CURL* c = curl_easy_init();
        curl_slist* rcpt = curl_slist_append(nullptr, "<to@example.org>");
        for (int i = 0; i < kMails; ++i) {
            // A fresh pair starts each mail at offset 0. It needs to live only until
            // curl_easy_perform returns, as that call blocks.
            std::pair<const std::string*, size_t> source{&mail, 0};
            curl_easy_setopt(c, CURLOPT_URL, url.c_str());
            curl_easy_setopt(c, CURLOPT_MAIL_FROM, "<admin@example.org>");
            curl_easy_setopt(c, CURLOPT_MAIL_RCPT, rcpt);
            curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
            curl_easy_setopt(c, CURLOPT_READFUNCTION, &readMail);
            curl_easy_setopt(c, CURLOPT_READDATA, &source);
            curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(mail.size()));
            if (curl_easy_perform(c) != CURLE_OK) state.SkipWithError("libcurl failed");
        }
        // libcurl does not copy the recipient list, so it may be freed only after the last
        // transfer.
        curl_slist_free_all(rcpt);
        curl_easy_cleanup(c);
        state.PauseTiming();
        if (!server.awaitMails(kMails, 5)) state.SkipWithError("not every mail arrived");
        state.ResumeTiming();
    }
    state.SetItemsProcessed(state.iterations() * kMails);
}
BENCHMARK(BM_CurlSendsToLocalServer)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace

BENCHMARK_MAIN();
