#include "outside/services/text_manager.h"

#include "outside/services/tests/test_support.h"
#include "platform/automation/tests/by_name_only.h"

using namespace services_test;
using quellon::make;
using quellon::Ref;
using quellon::services::TextManager;

namespace {

using Found = std::pair<bool, std::string>;

class TextManagerTest : public ServiceTest {
protected:
    Ref<TextManager> texts(std::vector<std::string> values = {}) {
        values.insert(values.begin(), "QLAppPath=C:\\App");
        auto tm = make<TextManager>();
        setUp(*tm, values, "Text|<QLAppPath>\\Texts.txt");
        return tm;
    }
    // As the callers do: a text variable that starts empty, passed by reference.
    static Found get(quellon::Object& tm, const std::string& key, const Variant& language) {
        Variant text("");
        Variant found = tm.call("getText", {key, language, Variant::byRef(text)});
        return {found.toBool(), text.toText()};
    }
    fs::path file() const { return app / "Texts.txt"; }
};

TEST_F(TextManagerTest, AnswersTheTextOfAKeyInALanguage) {
    writeFile(file(),
              "\xEF\xBB\xBF; texts of the demo\r\n"
              "Save = Save all\r\n"
              "\r\n"
              "[EN]\r\n"
              "hint.panel1=Click to open\r\n"
              "onlyEnglish=English only\r\n"
              "TEXT:status.1=Open = not closed\r\n"
              "[ cz ]\r\n"
              "hint.panel1=Klikněte pro otevření\r\n"
              "Save=Uložit\r\n");
    auto tm = texts({"DefaultLanguage=EN"});
    struct Case {
        std::string key;
        Variant language;
        Found expected;
    } cases[] = {
        {"hint.panel1", "EN", {true, "Click to open"}},
        {"HINT.Panel1", "CZ", {true, "Klikněte pro otevření"}},
        {"hint.panel1", "cz", {true, "Klikněte pro otevření"}},
        {"TEXT:status.1", "en", {true, "Open = not closed"}},
        {"onlyEnglish", "CZ", {true, "English only"}},  // the default language
        {"Save", "CZ", {true, "Uložit"}},
        {"save", "DE", {true, "Save all"}},  // before any section: every language
        {"hint.panel1", Variant(), {true, "Click to open"}},
        {"no such key", "EN", {false, "no such key"}},
        {"Save", " cz ", {true, "Uložit"}},                  // the language trimmed
        {"hint.panel1", int32_t{7}, {true, "Click to open"}},  // a language that is no text
    };
    // By name, and through a link as the sessions ask: the early-bound face
    // in this process, the adapter by name to another process's proxy.
    const quellon::Link<quellon::services::ITextLookup> early{Variant(tm)};
    const quellon::Link<quellon::services::ITextLookup> remote{Variant(make<quellon::doubles::ByNameOnly>(tm))};
    ASSERT_TRUE(early.early());
    ASSERT_FALSE(remote.early());
    for (const Case& c : cases) {
        EXPECT_EQ(get(*tm, c.key, c.language), c.expected) << c.key << " " << c.language.toText();
        for (const auto* link : {&early, &remote}) {
            std::string text = "stale";
            const bool found = (*link)->textOf(c.key, c.language, text);
            EXPECT_EQ(Found(found, text), c.expected) << "early " << link->early() << ": " << c.key;
        }
    }
}

TEST_F(TextManagerTest, ReadsTheFileAgainWhenItChanges) {
    FakeClock clock;
    auto tm = texts();
    EXPECT_EQ(get(*tm, "k", "EN"), Found(false, "k"));  // no file yet

    writeFile(file(), "[EN]\nk=first\n");
    clock.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(get(*tm, "k", "EN"), Found(true, "first"));

    replaceFile(file(), "[EN]\nk=second\n");
    EXPECT_EQ(get(*tm, "k", "EN").second, "first");  // within the interval
    clock.advance(std::chrono::milliseconds(1000));
    EXPECT_EQ(get(*tm, "k", "EN").second, "second");

    replaceFile(file(), "[EN]\nk=third\n");
    tm->call("Refresh");
    EXPECT_EQ(get(*tm, "k", "EN").second, "third");
}

TEST_F(TextManagerTest, MergesRepeatedSectionsAndKeepsTheLastValueOfAKey) {
    writeFile(file(),
              "k=before\n"
              "[EN]\nk=one\nk=two\nonlyFirst=first part\n"
              "[CZ]\nk=jedna\n"
              "[en]\nonlySecond=second part\n"
              "[ ]\nk=unsectioned again\n");
    auto tm = texts({"DefaultLanguage=cz"});
    struct Case {
        std::string key, language;
        Found expected;
    } cases[] = {
        {"k", "EN", {true, "two"}},
        {"onlyFirst", "en", {true, "first part"}},
        {"onlySecond", "EN", {true, "second part"}},
        {"k", "DE", {true, "jedna"}},                // the default language, named in another case
        {"k", "", {true, "unsectioned again"}},      // an empty section name is the lines before any section
        {"onlyFirst", "CZ", {false, "onlyFirst"}},
    };
    for (const Case& c : cases) EXPECT_EQ(get(*tm, c.key, c.language), c.expected) << c.key << " " << c.language;
}

TEST_F(TextManagerTest, TwoManagersAskedInTurnEachAnswerFromTheirOwnFile) {
    // Each answers from its own texts: another manager's, or its own before it
    // dropped or read them again, never answer.
    FakeClock clock;
    writeFile(file(), "[EN]\nk=first app\n");
    writeFile(app / "Other.txt", "[EN]\nk=second app\n");
    auto a = texts();
    auto b = make<TextManager>();
    setUp(*b, {"QLAppPath=C:\\App", "FileCheckInterval=0"}, "Text|<QLAppPath>\\Other.txt");
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(get(*a, "k", "EN"), Found(true, "first app"));
        EXPECT_EQ(get(*b, "k", "EN"), Found(true, "second app"));
    }

    replaceFile(app / "Other.txt", "[EN]\nk=second app, changed\n");
    EXPECT_EQ(get(*b, "k", "EN").second, "second app, changed");  // checked at every call

    replaceFile(file(), "[EN]\nk=first app, changed\n");
    a->call("KillGlobalObjects");
    EXPECT_EQ(get(*a, "k", "EN").second, "first app, changed");
    EXPECT_EQ(get(*b, "k", "EN").second, "second app, changed");

    b = nullptr;  // a manager made at the freed address has nothing of the old one's
    auto c = make<TextManager>();
    setUp(*c, {"QLAppPath=C:\\App"}, "Text|<QLAppPath>\\None.txt");
    EXPECT_EQ(get(*c, "k", "EN"), Found(false, "k"));
}

}  // namespace
