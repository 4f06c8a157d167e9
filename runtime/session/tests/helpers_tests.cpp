#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <fstream>

#include "platform/automation/by_value.h"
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

namespace {
std::shared_ptr<const ParsedTemplate> parsedShared(std::string_view text) {
    return std::make_shared<const ParsedTemplate>(parseTemplate(text));
}
}  // namespace

// A tag's table is handed again only while it is nobody else's and nobody
// changed it; otherwise the tag gets a fresh one. Every member that changes
// a table counts, even when the table ends up saying the same.
TEST_F(SessionTest, TagParamTablesHandTheSameTableOnlyWhileUntouched) {
    auto parse = parsedShared("<#text key=Title flag Key=again class=x>");
    const TemplateTag& tag = parse->tags[0];
    TagParamTables tables;
    std::shared_ptr<TagParamTables::OfParse> ofParse = tables.of(parse);
    quellon::Object* first = ofParse->tableFor(tag).get();
    EXPECT_EQ(ofParse->tableFor(tag).get(), first);

    auto byValue = [](quellon::Object& t) -> quellon::ByValue& {
        auto* face = dynamic_cast<quellon::ByValue*>(&t);
        if (!face) throw std::logic_error("the table crosses by value");
        return *face;
    };
    struct Case {
        const char* what;
        std::function<void(quellon::Object&)> touch;
    } cases[] = {
        {"value replaced", [](quellon::Object& t) { t.call("add", {"key", "Other"}); }},
        {"value replaced by a number", [](quellon::Object& t) { t.call("add", {"class", 1}); }},
        {"key added", [](quellon::Object& t) { t.call("add", {"more", "1"}); }},
        {"key removed", [](quellon::Object& t) { t.call("deleteValueByKey", {"class"}); }},
        {"key removed at its position", [](quellon::Object& t) { t.call("deleteValueByIndex", {1}); }},
        {"removed and added again at the end", [](quellon::Object& t) {
             t.call("deleteValueByKey", {"key"});
             t.call("add", {"key", "again"});
         }},
        {"an error collected reading a value", [](quellon::Object& t) { t.call("getValueByIndex", {7}); }},
        {"an error collected reading a key", [](quellon::Object& t) { t.call("getKeyByIndex", {7}); }},
        {"cleared and filled again alike", [](quellon::Object& t) {
             quellon::Variant key = t.call("getValueByKey", {"key"}), cls = t.call("getValueByKey", {"class"});
             t.call("clear");
             t.call("add", {"key", key});
             t.call("add", {"class", cls});
         }},
        {"the same value written again", [](quellon::Object& t) { t.call("add", {"class", "x"}); }},
        {"its own state loaded again", [&](quellon::Object& t) { byValue(t).loadValue(byValue(t).saveValue()); }},
        {"its own state taken over again", [&](quellon::Object& t) { byValue(t).takeValue(byValue(t).saveValue()); }},
    };
    for (const Case& c : cases) {
        quellon::Ref<quellon::Object> t = ofParse->tableFor(tag);
        c.touch(*t);
        quellon::Object* touched = t.get();
        t = nullptr;
        quellon::Ref<quellon::Object> next = ofParse->tableFor(tag);
        EXPECT_NE(next.get(), touched) << c.what;
        EXPECT_EQ(next->call("count"), Variant(2)) << c.what;
        EXPECT_EQ(next->call("getValueByKey", {"KEY"}), Variant("again")) << c.what;
        EXPECT_EQ(next->call("isAnyError"), Variant(false)) << c.what;
    }

    // Kept by a component: the keeper's table stays its own.
    quellon::Ref<quellon::Object> kept = ofParse->tableFor(tag);
    EXPECT_NE(ofParse->tableFor(tag).get(), kept.get());
}

// The tables of a parse are found again by the parse while it lives, each
// tag's by its place; another parse of the template (parsed again) gets
// tables of its own, and a tag of another parse is never handed a table
// kept for this one.
TEST_F(SessionTest, TagParamTablesKnowTheParseOfTheirTag) {
    auto first = parsedShared("<#text key=Title><#Component name=a>");
    TagParamTables tables;
    std::shared_ptr<TagParamTables::OfParse> ofFirst = tables.of(first);
    EXPECT_EQ(tables.of(first), ofFirst);
    quellon::Object* title = ofFirst->tableFor(first->tags[0]).get();
    quellon::Object* component = ofFirst->tableFor(first->tags[1]).get();
    EXPECT_NE(title, component);
    EXPECT_EQ(ofFirst->tableFor(first->tags[0]).get(), title);
    EXPECT_EQ(ofFirst->tableFor(first->tags[1])->call("getValueByKey", {"name"}), Variant("a"));

    auto second = parsedShared("<#text key=Changed>");
    std::shared_ptr<TagParamTables::OfParse> ofSecond = tables.of(second);
    EXPECT_NE(ofSecond, ofFirst);
    quellon::Ref<quellon::Object> changed = ofSecond->tableFor(second->tags[0]);
    EXPECT_NE(changed.get(), title);
    EXPECT_EQ(changed->call("getValueByKey", {"key"}), Variant("Changed"));
    EXPECT_EQ(ofFirst->tableFor(first->tags[0]).get(), title) << "the first parse keeps its own";

    EXPECT_EQ(changed->refCount(), 2) << "its parse's tables keep it";
    quellon::Ref<quellon::Object> stranger = ofFirst->tableFor(second->tags[0]);
    EXPECT_EQ(stranger->call("getValueByKey", {"key"}), Variant("Changed"));
    EXPECT_EQ(stranger->refCount(), 1) << "a tag of another parse gets a table nobody keeps";
    EXPECT_NE(stranger.get(), changed.get());
}

// A template parsed again and again (its text changing between pages) leaves
// nothing behind: the tables of a freed parse go when the next parse comes,
// so a session's tables hold no more than the parses that live.
TEST_F(SessionTest, TagParamTablesLetGoOfFreedParses) {
    TagParamTables tables;
    auto lasting = parsedShared("<#text key=Lasting>");
    std::weak_ptr<TagParamTables::OfParse> ofLasting = tables.of(lasting);
    std::vector<std::weak_ptr<TagParamTables::OfParse>> gone;
    for (int i = 0; i < 100; ++i) {
        auto parse = parsedShared("<#text key=" + std::to_string(i) + ">");
        EXPECT_EQ(tables.of(parse)->tableFor(parse->tags[0])->call("getValueByKey", {"key"}), Variant(std::to_string(i)));
        gone.push_back(tables.of(parse));
    }
    tables.of(parsedShared("<#text key=Last>"));
    for (size_t i = 0; i < gone.size(); ++i) EXPECT_TRUE(gone[i].expired()) << i;
    EXPECT_FALSE(ofLasting.expired()) << "a parse that lives keeps its tables";
    EXPECT_EQ(tables.of(lasting), ofLasting.lock());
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
        const quellon::Link<ILocalizerLanguage> language(c.localizer);
        const quellon::Link<quellon::services::ITextLookup> texts(c.earlyManager ? Variant(earlyTexts) : namedTexts);
        EXPECT_EQ(sessionText("save", language, texts), c.expected);
    }
    // Without a localizer or a text manager a caption fails as a call on Empty does.
    const quellon::Link<ILocalizerLanguage> noLanguage;
    const quellon::Link<quellon::services::ITextLookup> noTexts;
    EXPECT_THROW(sessionText("save", noLanguage, quellon::Link<quellon::services::ITextLookup>(namedTexts)),
                 quellon::AutomationError);
    EXPECT_THROW(sessionText("save", quellon::Link<ILocalizerLanguage>(byName), noTexts), quellon::AutomationError);
}
