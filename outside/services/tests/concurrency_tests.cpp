// The service objects are shared by every session of an application and
// called from the threads of concurrent requests.
#include <latch>
#include <mutex>
#include <regex>
#include <set>
#include <thread>

#include "outside/services/blob_storage.h"
#include "outside/services/log_manager.h"
#include "outside/services/template_manager.h"
#include "outside/services/text_manager.h"
#include "outside/services/tests/test_support.h"

using namespace services_test;
using quellon::make;
using namespace quellon::services;

namespace {

class ConcurrencyTest : public ServiceTest {};

// Workers count wrong answers in atomics and the log is examined after the joins, so the checks
// themselves run on the main thread alone.
TEST_F(ConcurrencyTest, SixteenThreadsUseEveryServiceAtOnce) {
    constexpr int threads = 16, lines = 300, blobsEach = 8;
    // The pages differ in letter and in length, so a cut or mixed read equals neither of them.
    const std::string pageA(3000, 'a'), pageB(5000, 'b');
    writeFile(app / "Templates" / "main.html", pageA);
    writeFile(app / "Templates" / "row.tpl", "row");
    writeFile(app / "Texts.txt", "[EN]\nhello=Hello\n[CZ]\nhello=Ahoj\n");
    // Every call looks at the files, so the reloads race with the reads.
    std::vector<std::string> values{"QLAppPath=C:\\App", "WebPath=C:\\App\\Web", "FileCheckInterval=0"};
    auto log = make<LogManager>();
    auto templates = make<TemplateManager>();
    auto texts = make<TextManager>();
    auto blobs = make<BlobStorage>();
    setUp(*log, values, "Log|<QLAppPath>\\Logs\\app.log;<QLAppPath>\\Errors.txt");
    setUp(*templates, values, "Template|<QLAppPath>\\Templates.txt");
    setUp(*texts, values, "Text|<QLAppPath>\\Texts.txt");
    setUp(*blobs, values, "Blob|");

    // Sixteen workers and the editor arrive, 17 in all; the main thread does not. A count higher
    // than the arrivals would leave them waiting for good.
    std::latch start(threads + 1);
    std::atomic<bool> done{false};
    std::atomic<int> wrongTemplates{0}, wrongTexts{0};
    std::mutex urlsMutex;
    std::set<std::string> urls;
    std::thread editor([&] {
        start.arrive_and_wait();
        // The file starts as pageA and the first swap brings pageB, so the content changes from
        // the first round on.
        for (int i = 0; !done; ++i) replaceFile(app / "Templates" / "main.html", i % 2 ? pageA : pageB);
    });
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t) {
        workers.emplace_back([&, t] {
            start.arrive_and_wait();
            for (int i = 0; i < lines; ++i) {
                // Lines of many lengths, each within what a line quotes whole.
                std::string padding(static_cast<size_t>(50 + (i * 37 + t) % 240), static_cast<char>('a' + t));
                // The longest text is a prefix such as 15:299: with 289 characters of padding, 296
                // in all. That stays under the 300 quoted whole; an excerpt would not match the
                // pattern below. Thread and number make each text unique, so none is folded into a
                // repeat count.
                log->call("WriteLogLine", {int16_t(1 + i % 3), "T" + std::to_string(t), int16_t(i),
                                           std::to_string(t) + ":" + std::to_string(i) + ":" + padding});
                Variant page, row, text;
                templates->call("GetTemplate", {"MAIN", Variant::byRef(page)});
                templates->call("GetTemplate", {"row", Variant::byRef(row)});
                if ((page.toText() != pageA && page.toText() != pageB) || row.toText() != "row") ++wrongTemplates;
                // The language alternates between calls, so an answer kept from the previous call
                // would show as wrong.
                bool cz = i % 2;
                texts->call("getText", {"hello", cz ? "CZ" : "EN", Variant::byRef(text)});
                if (text.toText() != (cz ? "Ahoj" : "Hello")) ++wrongTexts;
                if (i < blobsEach) {
                    std::string url = blobs->call("makeBlobFile", {Variant(quellon::Bytes{uint8_t(t), uint8_t(i)})}).toText();
                    std::lock_guard lock(urlsMutex);
                    urls.insert(url);
                }
            }
        });
    }
    // Workers are joined before done is set, so the file keeps changing as long as they read.
    // Joining the editor first would hang, as its loop ends on done.
    for (auto& w : workers) w.join();
    done = true;
    editor.join();

    EXPECT_EQ(wrongTemplates, 0);
    EXPECT_EQ(wrongTexts, 0);
    EXPECT_EQ(urls.size(), static_cast<size_t>(threads * blobsEach));
    // Needed beside the count: one failed call among 128 would add the empty text as an entry of
    // its own, and the size would still be 128.
    EXPECT_FALSE(urls.contains(""));

    // Every line present once and whole.
    const std::regex line("[0-9-]{10} [0-9:.]{12}\t(Info|Warning|Error)\tT([0-9]+)\t([0-9]+)\t([0-9]+):([0-9]+):([a-p]+)");
    std::set<std::pair<int, int>> seen;
    for (const std::string& l : readLines(app / "Logs" / "app.log")) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, line)) << l.substr(0, 80);
        // Thread and number stand in their own columns and again inside the text, so a line put
        // together from two calls contradicts itself.
        int t = std::stoi(m[2]), i = std::stoi(m[3]);
        EXPECT_EQ(std::stoi(m[4]), t);
        EXPECT_EQ(std::stoi(m[5]), i);
        EXPECT_EQ(m[6].str(), std::string(static_cast<size_t>(50 + (i * 37 + t) % 240), static_cast<char>('a' + t)));
        EXPECT_TRUE(seen.insert({t, i}).second);
    }
    // 16 threads of 300 lines make 4800 different pairs; with the insert check above, none is
    // missing and none doubled.
    EXPECT_EQ(seen.size(), static_cast<size_t>(threads * lines));
}

}  // namespace
