/*
 * Puts template files in the test's application folder and asks the manager for them by name,
 * late-bound through GetTemplate or early-bound through sharedTemplate. The answers show which
 * file is chosen, when a changed one is read again, and how exchange rules alter the text. A fake
 * clock steps over the check interval, so caching can be told from reading. Other tests hold
 * handed-out texts across changes and threads, and try names that point outside the folder.
 */
#include "outside/services/template_manager.h"

#include <atomic>
#include <thread>
#include <vector>

#include "outside/services/tests/test_support.h"
#include "platform/automation/tests/by_name_only.h"

using namespace services_test;
using quellon::make;
using quellon::Ref;
using quellon::services::TemplateManager;

namespace {

class TemplateManagerTest : public ServiceTest {
protected:
    Ref<TemplateManager> templates(std::vector<std::string> values = {},
                                   const std::string& initText = "Template|<QLAppPath>\\Templates.txt") {
        // QLAppPath goes in front, so the values of a test keep their order behind it; the
        // exchange rules depend on that, being a block between an opening and a closing entry.
        values.insert(values.begin(), "QLAppPath=C:\\App");
        auto tm = make<TemplateManager>();
        setUp(*tm, values, initText);
        return tm;
    }
    // GetTemplate by name, with a text variable that starts non-empty.
    static std::pair<bool, std::string> get(quellon::Object& tm, const std::string& name) {
        // A miss has to empty the variable; "stale" left in it would not equal Found(false, "").
        Variant text("stale");
        Variant found = tm.call("GetTemplate", {name, Variant::byRef(text)});
        return {found.toBool(), text.toText()};
    }
    fs::path folder() const { return app / "Templates"; }
};

using Found = std::pair<bool, std::string>;

TEST_F(TemplateManagerTest, FindsTemplateFilesWithoutRegardToCase) {
    writeFile(folder() / "Main.HTML", "<html>main</html>");
    writeFile(folder() / "ptpl.htm", "ptpl");
    writeFile(folder() / "row.tpl", "row");
    writeFile(folder() / "both.htm", "htm");
    // With both extensions present, .html wins over .htm.
    writeFile(folder() / "both.html", "html");
    writeFile(folder() / "notes.txt", "not a template");
    // The file starts with a UTF-8 byte order mark, which must not become part of the text.
    writeFile(folder() / "utf.html", "\xEF\xBB\xBFžluťoučký");
    auto tm = templates();
    EXPECT_EQ(get(*tm, "main"), Found(true, "<html>main</html>"));
    EXPECT_EQ(get(*tm, "MAIN"), Found(true, "<html>main</html>"));
    EXPECT_EQ(get(*tm, "PTpl"), Found(true, "ptpl"));
    EXPECT_EQ(get(*tm, "row"), Found(true, "row"));
    EXPECT_EQ(get(*tm, "both"), Found(true, "html"));
    EXPECT_EQ(get(*tm, "utf"), Found(true, "žluťoučký"));
    // The file exists, but .txt is not a template extension, so it counts as missing.
    EXPECT_EQ(get(*tm, "notes"), Found(false, ""));
    EXPECT_EQ(get(*tm, "missing"), Found(false, ""));
}

TEST_F(TemplateManagerTest, FolderComesFromTheListFileOrParam1) {
    // Param1 may name a list file whose Folder= entry, relative or absolute, gives the folder, or
    // an existing folder that is used itself. With no such file, or an empty Param1, Templates
    // applies. The second case also passes over a comment line and takes \r\n endings.
    struct Case {
        const char* listFile;  // content of App/Templates.txt, or none
        std::string initText;
        fs::path folder;  // under App
    } cases[] = {
        {nullptr, "Template|<QLAppPath>\\Templates.txt", "Templates"},
        {"; where the pages are\r\nFolder=Pages\r\n", "Template|<QLAppPath>\\Templates.txt", "Pages"},
        {"Folder=C:\\App\\Abs", "Template|<QLAppPath>\\Templates.txt", "Abs"},
        {nullptr, "Template|<QLAppPath>\\Direct", "Direct"},
        {nullptr, "Template|", "Templates"},
    };
    for (const Case& c : cases) {
        fs::remove_all(app);
        if (c.listFile) writeFile(app / "Templates.txt", c.listFile);
        // Made in each case, so that its being there does not win over the list file; it counts
        // where Param1 names it.
        fs::create_directories(app / "Direct");
        writeFile(app / c.folder / "main.html", "in " + c.folder.string());
        EXPECT_EQ(get(*templates({}, c.initText), "main"), Found(true, "in " + c.folder.string())) << c.initText;
    }
}

TEST_F(TemplateManagerTest, CacheNoticesAChangedFileAfterTheInterval) {
    FakeClock clock;
    writeFile(folder() / "main.html", "version 1");
    auto tm = templates();
    EXPECT_EQ(get(*tm, "main").second, "version 1");

    replaceFile(folder() / "main.html", "version two");
    EXPECT_EQ(get(*tm, "main").second, "version 1");  // served from the cache
    // One second is the interval used when FileCheckInterval is not set.
    clock.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(get(*tm, "main").second, "version two");

    // Same size, same inode: the modification time tells.
    auto before = fs::last_write_time(folder() / "main.html");
    { std::ofstream(folder() / "main.html", std::ios::binary | std::ios::in | std::ios::out) << "VERSION"; }
    // Seven bytes were written over the start of the file without truncating it, so size and inode
    // stay. The time is moved by hand because two writes so close together could carry the same
    // one.
    fs::last_write_time(folder() / "main.html", before + std::chrono::seconds(5));
    clock.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(get(*tm, "main").second, "VERSION two");

    // A template that appears, and one that goes.
    EXPECT_FALSE(get(*tm, "later").first);
    // "later" was just asked for and not found; that answer must not outlast the interval either.
    writeFile(folder() / "later.htm", "now here");
    fs::remove(folder() / "main.html");
    clock.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(get(*tm, "later"), Found(true, "now here"));
    EXPECT_EQ(get(*tm, "main"), Found(false, ""));
}

// The early-bound face hands the cached text itself: the same text while the
// file is unchanged, a new one (the old left as it was) once it changed.
TEST_F(TemplateManagerTest, SharedTextsStayTheSameUntilTheFileChanges) {
    FakeClock clock;
    writeFile(folder() / "main.html", "version 1 X");
    // A file written in the last moments is read again at every look.
    fs::last_write_time(folder() / "main.html", fs::last_write_time(folder() / "main.html") - std::chrono::seconds(10));
    // Replaces X by Y in every template, which shows that the shared text is the one after the
    // exchange.
    auto tm = templates({"{ExChange}", "X~Y~ALL", "{/ExChange}"});
    quellon::services::ITemplateTexts& face = *tm;
    std::shared_ptr<const std::string> first = face.sharedTemplate("MAIN");
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, "version 1 Y");
    clock.advance(std::chrono::milliseconds(1000));
    // Compares the pointers, not the texts: an unchanged file must give the same object, by which
    // a caller knows its own work on it still holds.
    EXPECT_EQ(face.sharedTemplate("main"), first) << "looked at again, unchanged";

    replaceFile(folder() / "main.html", "version two");
    clock.advance(std::chrono::milliseconds(1000));
    std::shared_ptr<const std::string> second = face.sharedTemplate("main");
    ASSERT_TRUE(second);
    // first is still held, so its address cannot have been used again and a different pointer does
    // mean a new text.
    EXPECT_NE(second, first);
    EXPECT_EQ(*second, "version two");
    EXPECT_EQ(*first, "version 1 Y") << "a text handed out is never changed";
    EXPECT_EQ(get(*tm, "main"), Found(true, "version two"));

    for (std::string_view none : {"missing", "../main", ""}) EXPECT_EQ(face.sharedTemplate(none), nullptr) << none;

    // Through a link to another process's proxy: the same texts, by name.
    const quellon::Link<quellon::services::ITemplateTexts> remote{Variant(make<quellon::doubles::ByNameOnly>(tm))};
    ASSERT_FALSE(remote.early());
    for (std::string_view name : {"main", "MAIN", "missing", "../main", ""}) {
        std::shared_ptr<const std::string> early = face.sharedTemplate(name), byName = remote->sharedTemplate(name);
        // Both ways must agree on what is missing. Where a text is found, contents are compared
        // and not addresses, since the way by name makes a text of its own at each call.
        EXPECT_EQ(early == nullptr, byName == nullptr) << name;
        if (early && byName) {
            EXPECT_EQ(*byName, *early) << name;
        }
    }
}

// Readers keep the texts they were handed, whole and unchanged, while Refresh
// replaces the snapshot they came from again and again; one held from the
// start outlives the manager.
TEST_F(TemplateManagerTest, ReadersKeepTheirTextsWhileRefreshReplacesTheSnapshot) {
    const std::string a(3000, 'a'), b(5000, 'b');
    writeFile(folder() / "main.html", a);
    auto tm = templates();
    quellon::services::ITemplateTexts& face = *tm;
    const std::shared_ptr<const std::string> held = face.sharedTemplate("main");
    ASSERT_TRUE(held);
    std::atomic<bool> done{false};
    std::atomic<int> wrong{0}, reads{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t)
        readers.emplace_back([&] {
            while (!done) {
                std::shared_ptr<const std::string> text = face.sharedTemplate("main");
                // Just the two whole pages are right. Failures are counted and not asserted here,
                // so the thread goes on and the main thread reports them.
                if (!text || (*text != a && *text != b)) {
                    ++wrong;
                    continue;
                }
                // Keeps a copy, gives way to the other threads and compares again, so a text
                // altered after it was handed out would be noticed.
                const std::string before = *text;
                std::this_thread::yield();
                if (*text != before) ++wrong;
                ++reads;
            }
        });
    for (int i = 0; i < 200; ++i) {
        // Even rounds write b and odd ones a, so the last, 199, leaves a, which the check after
        // the joins expects.
        replaceFile(folder() / "main.html", i % 2 ? a : b);
        EXPECT_EQ(tm->call("Refresh"), Variant(true));
    }
    done = true;
    // The readers use the manager through face, so they must have ended before tm is released
    // below.
    for (auto& r : readers) r.join();
    EXPECT_EQ(wrong, 0);
    // Without one good read, zero wrong ones would prove nothing.
    EXPECT_GT(reads, 0);
    EXPECT_EQ(*face.sharedTemplate("main"), a);
    // Gives up the manager; face must not be used from here on, while held keeps its text alive by
    // itself.
    tm = nullptr;
    EXPECT_EQ(*held, a);
}

TEST_F(TemplateManagerTest, RefreshAndAZeroIntervalReadChangesAtOnce) {
    FakeClock clock;
    writeFile(folder() / "main.html", "one");
    auto tm = templates();
    EXPECT_EQ(get(*tm, "main").second, "one");
    replaceFile(folder() / "main.html", "two");
    // The clock stands still in this test, so the new text can come from Refresh alone and not
    // from an interval that ran out.
    EXPECT_EQ(tm->call("Refresh"), Variant(true));
    EXPECT_EQ(get(*tm, "main").second, "two");

    auto eager = templates({"FileCheckInterval=0"});
    EXPECT_EQ(get(*eager, "main").second, "two");
    replaceFile(folder() / "main.html", "three");
    // With a zero interval the file is looked at in each call, with neither Refresh nor passing
    // time.
    EXPECT_EQ(get(*eager, "main").second, "three");
}

// Two managers asked in turn for one name each answer from their own folder,
// also once one is gone and another is made in its place.
TEST_F(TemplateManagerTest, TwoManagersAskedInTurnAnswerFromTheirOwnFolders) {
    FakeClock clock;
    writeFile(folder() / "main.html", "first app");
    writeFile(app / "Other" / "main.html", "second app");
    auto a = templates();
    auto b = templates({}, "Template|<QLAppPath>\\Other");
    // In the second round both managers have answered once already, so a remembered answer found
    // by name alone would come from the wrong folder.
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(get(*a, "main"), Found(true, "first app"));
        EXPECT_EQ(get(*b, "main"), Found(true, "second app"));
    }
    // Released before c is made, so c may get the same address; anything remembered by a manager's
    // address would then answer "second app" from the empty folder.
    b = nullptr;
    fs::create_directories(app / "Empty");
    auto c = templates({}, "Template|<QLAppPath>\\Empty");
    EXPECT_EQ(get(*c, "main"), Found(false, ""));
    EXPECT_EQ(get(*a, "main"), Found(true, "first app"));
}

TEST_F(TemplateManagerTest, NamesNeverLeaveTheFolder) {
    // The files the names below aim at do exist, so a name that got out of the folder would be
    // found and fail the test.
    writeFile(app / "secret.html", "app secret");
    writeFile(root / "drives" / "secret.html", "drive secret");
    writeFile(folder() / "sub" / "inner.html", "inner");
    writeFile(folder() / "main.html", "main");
    auto tm = templates();
    std::string abs = (app / "secret").string();
    // Covers both kinds of slash, a full path, a drive with and without a slash, a path through a
    // subfolder and a name with a zero byte. The last, six characters long, would become "main",
    // which exists, if it were cut at the zero. Subfolders are refused too, although inner.html is
    // inside the folder.
    for (const std::string& name : {std::string("../secret"), std::string("..\\secret"), std::string("..\\..\\secret"),
                                    abs, std::string("C:\\App\\secret"), std::string("C:secret"),
                                    std::string("sub/../../secret"), std::string("sub/inner"), std::string("sub\\inner"),
                                    std::string(".."), std::string("."), std::string(""), std::string("main\0x", 6)}) {
        EXPECT_EQ(get(*tm, name), Found(false, "")) << name;
    }
    // A plain name still works after the refusals.
    EXPECT_EQ(get(*tm, "main"), Found(true, "main"));
}

TEST_F(TemplateManagerTest, AppliesTheExchangeRulesOfTheInitValues) {
    writeFile(folder() / "main.html", "<p>[#Component name=\"panel1.ptpl\"#]</p>X");
    writeFile(folder() / "other.html", "<p>X</p>");
    // A rule reads old~new~where, with ALL or a template's name as the last part, and an empty new
    // part deletes. The entries of the Remove block and htmlheader are no exchange rules and leave
    // these pages alone.
    auto tm = templates({"htmlheader=<link>", "{Remove}", "KEY_BODYSTART=<body", "{/Remove}", "{ExChange}", "[#~<#~ALL",
                         "#]~>~ALL", "<p>~~ALL", "</p>~~ALL", "X~Y~main", "{/ExChange}"});
    // [# becomes <#, #] becomes >, both paragraph tags go and X becomes Y. In "other" the X stays,
    // as that rule names main.
    EXPECT_EQ(get(*tm, "main").second, "<#Component name=\"panel1.ptpl\">Y");
    EXPECT_EQ(get(*tm, "other").second, "X");
}

TEST_F(TemplateManagerTest, NothingIsFoundBeforeInit) {
    writeFile(folder() / "main.html", "main");
    // The file is there, but no folder is known yet; the answer is an ordinary miss and not an
    // error.
    EXPECT_EQ(get(*make<TemplateManager>(), "main"), Found(false, ""));
}

}  // namespace
