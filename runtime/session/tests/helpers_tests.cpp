#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "runtime/session/helpers/log_file.h"
#include "runtime/session/helpers/message_queue.h"
#include "runtime/session/helpers/name_split.h"
#include "runtime/session/helpers/session_text.h"
#include "runtime/session/helpers/tag_params.h"
#include "runtime/session/template_scanner.h"
#include "runtime/session/tests/session_fixture.h"

using quellon::Variant;

TEST(NameSplit, NamesAndPaths) {
    EXPECT_EQ(splitName("panel1.tmpl.x"), (std::pair<std::string, std::string>{"panel1", "tmpl.x"}));
    EXPECT_EQ(splitName("label1"), (std::pair<std::string, std::string>{"label1", ""}));
    EXPECT_EQ(splitName(".x"), (std::pair<std::string, std::string>{"", "x"}));
    EXPECT_EQ(afterFirstDot("label1"), "");
    EXPECT_EQ(lastPathSegment("main/panel1/edit1.t"), "edit1.t");
    EXPECT_EQ(lastPathSegment("main/"), "");
    EXPECT_EQ(lastPathSegment("main"), "main");
    EXPECT_EQ(pathPrefix("main/panel1/edit1.t"), "main/panel1/");
    EXPECT_EQ(pathPrefix("main/"), "main/");
    EXPECT_EQ(pathPrefix("main"), "");
}

TEST_F(SessionTest, StringsToHTableSkipsLinesWithoutEquals) {
    auto t = stringsToHTable({"name=edit1", "class=QApComp.CEdit", "flag", "value=a=b", "Name=again"});
    EXPECT_EQ(t->call("count"), Variant(3));
    EXPECT_EQ(t->call("getKeyByIndex", {2}), Variant("value"));
    EXPECT_EQ(t->call("getValueByKey", {"value"}), Variant("a=b"));
    EXPECT_EQ(t->call("getValueByKey", {"NAME"}), Variant("again"));
    EXPECT_EQ(t->call("getKeyByIndex", {0}), Variant("name"));
}

// A tag's table is handed again only while it is nobody else's and still
// says what the tag says; otherwise the tag gets a fresh one.
TEST_F(SessionTest, TagParamTablesHandTheSameTableOnlyWhileUntouched) {
    TemplateTag tag{"text", {"key=Title", "flag", "Key=again", "class=x"}};
    TagParamTables tables;
    quellon::Object* first = tables.tableFor(tag).get();
    EXPECT_EQ(tables.tableFor(tag).get(), first);

    struct Case {
        const char* what;
        std::function<void(quellon::Object&)> touch;
    } cases[] = {
        {"value replaced", [](quellon::Object& t) { t.call("add", {"key", "Other"}); }},
        {"value replaced by a number", [](quellon::Object& t) { t.call("add", {"class", 1}); }},
        {"key added", [](quellon::Object& t) { t.call("add", {"more", "1"}); }},
        {"key removed", [](quellon::Object& t) { t.call("deleteValueByKey", {"class"}); }},
        {"removed and added again at the end", [](quellon::Object& t) {
             t.call("deleteValueByKey", {"key"});
             t.call("add", {"key", "again"});
         }},
        {"an error collected", [](quellon::Object& t) { t.call("getValueByIndex", {7}); }},
        // Whatever was changed counts, even when the table ends up saying the same.
        {"cleared and filled again alike", [](quellon::Object& t) {
             quellon::Variant key = t.call("getValueByKey", {"key"}), cls = t.call("getValueByKey", {"class"});
             t.call("clear");
             t.call("add", {"key", key});
             t.call("add", {"class", cls});
         }},
        {"the same value written again", [](quellon::Object& t) { t.call("add", {"class", "x"}); }},
    };
    for (const Case& c : cases) {
        quellon::Ref<quellon::Object> t = tables.tableFor(tag);
        c.touch(*t);
        quellon::Object* touched = t.get();
        t = nullptr;
        quellon::Ref<quellon::Object> next = tables.tableFor(tag);
        EXPECT_NE(next.get(), touched) << c.what;
        EXPECT_EQ(next->call("count"), Variant(2)) << c.what;
        EXPECT_EQ(next->call("getValueByKey", {"KEY"}), Variant("again")) << c.what;
        EXPECT_EQ(next->call("isAnyError"), Variant(false)) << c.what;
    }

    // Kept by a component: the keeper's table stays its own.
    quellon::Ref<quellon::Object> kept = tables.tableFor(tag);
    EXPECT_NE(tables.tableFor(tag).get(), kept.get());

    // Another tag at the same address (a template parsed again) gets its own attributes.
    quellon::Object* before = tables.tableFor(tag).get();
    tag.params = {"key=Changed"};
    quellon::Ref<quellon::Object> changed = tables.tableFor(tag);
    EXPECT_NE(changed.get(), before);
    EXPECT_EQ(changed->call("getValueByKey", {"key"}), Variant("Changed"));
}

// Handed with the parse the tag belongs to: the same parse answers without
// comparing the attribute lines, another parse (a tag at the same address)
// only when the lines say the same, and a touched table is never handed again.
TEST_F(SessionTest, TagParamTablesKnowTheParseOfTheirTag) {
    TemplateTag tag{"text", {"key=Title"}};
    auto first = std::make_shared<const ParsedTemplate>();
    auto second = std::make_shared<const ParsedTemplate>();
    TagParamTables tables;
    quellon::Object* made = tables.tableFor(tag, first).get();
    EXPECT_EQ(tables.tableFor(tag, first).get(), made);
    EXPECT_EQ(tables.tableFor(tag).get(), made) << "the lines still say the same";
    EXPECT_EQ(tables.tableFor(tag, second).get(), made) << "another parse with the same lines";

    tag.params = {"key=Changed"};  // the second parse put another tag at the same address
    quellon::Ref<quellon::Object> changed = tables.tableFor(tag, first);
    EXPECT_NE(changed.get(), made) << "the table was last handed for the second parse";
    EXPECT_EQ(changed->call("getValueByKey", {"key"}), Variant("Changed"));
    quellon::Object* again = changed.get();
    changed = nullptr;
    EXPECT_EQ(tables.tableFor(tag, first).get(), again);

    quellon::Ref<quellon::Object> touched = tables.tableFor(tag, first);
    touched->call("add", {"key", "Other"});
    touched = nullptr;
    quellon::Ref<quellon::Object> fresh = tables.tableFor(tag, first);
    EXPECT_NE(fresh.get(), again);
    EXPECT_EQ(fresh->call("getValueByKey", {"key"}), Variant("Changed"));
}

// A caller that keeps a tag's place finds its table again without a lookup,
// under the same rules: a touched or kept table is not handed again, and a
// place outlives neither a clear nor a copy of the tables.
TEST_F(SessionTest, TagParamTablesFindATagAgainAtItsPlace) {
    TemplateTag tag{"text", {"key=Title"}};
    auto parse = std::make_shared<const ParsedTemplate>();
    TagParamTables tables;
    TagParamTables::Place place;
    quellon::Object* made = tables.tableFor(tag, parse, place).get();
    EXPECT_EQ(tables.tableFor(tag, parse, place).get(), made);
    EXPECT_EQ(tables.tableFor(tag, parse).get(), made) << "the place and the lookup agree";

    quellon::Ref<quellon::Object> kept = tables.tableFor(tag, parse, place);
    quellon::Ref<quellon::Object> other = tables.tableFor(tag, parse, place);
    EXPECT_NE(other.get(), kept.get()) << "a table the caller still holds is left to it";
    other->call("add", {"key", "Other"});
    other = nullptr;
    quellon::Ref<quellon::Object> fresh = tables.tableFor(tag, parse, place);
    EXPECT_EQ(fresh->call("getValueByKey", {"key"}), Variant("Title")) << "a touched table is made again";
    fresh = nullptr;

    tables.clear();
    quellon::Object* remade = tables.tableFor(tag, parse, place).get();
    EXPECT_EQ(remade->call("getValueByKey", {"key"}), Variant("Title"));
    EXPECT_EQ(tables.tableFor(tag, parse, place).get(), remade) << "the place is found anew after a clear";

    TagParamTables copy = tables;
    TagParamTables::Place copied = place;
    EXPECT_EQ(copy.tableFor(tag, parse, copied)->call("getValueByKey", {"key"}), Variant("Title"));
    tables.clear();
    EXPECT_EQ(copy.tableFor(tag, parse, copied)->call("getValueByKey", {"key"}), Variant("Title"));
}

TEST(MessageQueue, FirstInFirstOut) {
    TMessageQueue q;
    EXPECT_TRUE(q.pop().isEmpty());
    q.push(1);
    q.push("two");
    EXPECT_EQ(q.pop(), Variant(1));
    EXPECT_EQ(q.pop(), Variant("two"));
    EXPECT_TRUE(q.pop().isEmpty());
}

TEST(LogFile, AppendsDatedLinesAndFallsBackToUnknownLog) {
    namespace fs = std::filesystem;
    fs::path dir = fs::temp_directory_path() / ("qap-logfile-" + std::to_string(::getpid()));
    fs::create_directories(dir);
    fs::path old = fs::current_path();
    fs::current_path(dir);
    writeLogFile("first", "");
    writeLogFile("second", (dir / "named.log").string());
    writeLogFile("third", (dir / "named.log").string());
    writeLogFile("lost", (dir / "no-such-dir" / "x.log").string());  // silently nothing
    fs::current_path(old);

    std::ifstream unknown(dir / "unknown.log");
    std::string line;
    std::getline(unknown, line);
    EXPECT_NE(line.find(", "), std::string::npos);
    EXPECT_EQ(line.substr(line.size() - 8), "; first\r");
    std::ifstream named(dir / "named.log");
    std::string all((std::istreambuf_iterator<char>(named)), {});
    EXPECT_NE(all.find("; second\r\n"), std::string::npos);
    EXPECT_NE(all.find("; third\r\n"), std::string::npos);
    fs::remove_all(dir);
}

namespace {
// A localizer of this process: its face says CZ, its member by name (which a
// session must not use while the face is there) says XX.
class EarlyLocalizer final : public quellon::Object, public ILocalizerLanguage {
public:
    static const quellon::ClassInfo& staticClassInfo() {
        static const quellon::ClassInfo info =
            quellon::ClassInfo::of<EarlyLocalizer>("Test.EarlyLocalizer", "{0D3C8F6B-1E52-4B7A-9C3D-7F1A2B3C4D71}")
                .get("currentLanguage", 1, &EarlyLocalizer::byName);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    std::string currentLanguage() const override { return "CZ"; }
    std::string byName() const { return "XX"; }
};
}  // namespace

// A caption is asked for in the localizer's language, read early-bound from a
// localizer of this process and by name from any other, of a text manager
// early-bound or by name alike.
TEST(SessionText, AsksInTheLocalizersLanguageEitherWay) {
    const Variant byName = quellon::make<FakeLocalizer>(), early = quellon::make<EarlyLocalizer>();
    const Variant namedTexts = quellon::make<FakeTexts>();
    auto earlyTexts = quellon::make<EarlyTexts>();
    struct Case {
        Variant localizer;
        bool earlyManager;
        std::string expected;
    } cases[] = {
        {byName, false, "EN:save"},
        {early, false, "CZ:save"},
        {byName, true, "early EN:save"},
        {early, true, "early CZ:save"},
    };
    for (const Case& c : cases) {
        quellon::services::ITextLookup* texts = c.earlyManager ? earlyTexts.get() : nullptr;
        // As the sessions find it when they make their localizer.
        const ILocalizerLanguage* language = quellon::query<ILocalizerLanguage>(c.localizer.object());
        EXPECT_EQ(sessionText("save", c.localizer, language, c.earlyManager ? Variant(earlyTexts) : namedTexts, texts),
                  c.expected);
    }
}
