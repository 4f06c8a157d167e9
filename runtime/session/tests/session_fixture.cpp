/*
 * Sets up what a session test runs against: new fakes before each test, the table of global
 * objects a session takes its services from, and a request round trip that yields the page text.
 * startSession hands that table to a new outer session and keeps the session in started, so
 * TearDown can quit it while the fakes still exist. The table is built inside startSession, so a
 * replacement template or text manager counts only if it was set before that call.
 */
#include "runtime/session/tests/session_fixture.h"

#include "lib/htable.h"
#include "platform/automation/factory.h"

using quellon::Ref;
using quellon::SafeArray;
using quellon::Variant;

void SessionTest::SetUp() {
    registerSessionClasses();
    callLog.clear();
    messageHooks.clear();
    templates = quellon::make<FakeTemplates>();
    logs = quellon::make<FakeLog>();
    texts = quellon::make<FakeTexts>();
}

void SessionTest::TearDown() {
    // The hooks capture the test body's locals, which are gone by now, and
    // quitting a session still sends its components messages.
    messageHooks.clear();
    for (auto& s : started) s->Quit();
    started.clear();
    templates.reset();
    logs.reset();
    texts.reset();
    textManager = Variant();
    templateManager = Variant();
}

Variant SessionTest::globalObjects(bool withTreeManager) {
    std::vector<std::pair<std::string, Variant>> rows = {
        {"Log", logs}, {"Template", templateManager.isEmpty() ? Variant(templates) : templateManager},
        {"Text", textManager.isEmpty() ? Variant(texts) : textManager}};
    if (withTreeManager) rows.push_back({"AppTreeManager", 1});
    // Bounds are inclusive, so three rows give 0 to 2, and the tree manager row makes it 0 to 3.
    // Of the five columns only 0, the name, and 4, the object, are filled.
    SafeArray a = SafeArray::matrix(0, static_cast<int32_t>(rows.size()) - 1, 0, 4);
    for (size_t r = 0; r < rows.size(); ++r) {
        a.at(static_cast<int32_t>(r), 0) = rows[r].first;
        a.at(static_cast<int32_t>(r), 4) = rows[r].second;
    }
    return Variant(std::move(a));
}

Ref<TQApSession> SessionTest::startSession(const std::vector<std::string>& initValues) {
    Ref<TQApSession> s = quellon::make<TQApSession>();
    s->SetSessionID("SID1");
    EXPECT_TRUE(s->SetGlobalObjects(globalObjects()));
    std::vector<Variant> values(initValues.begin(), initValues.end());
    // With no values a placeholder pair goes in, so the array handed over has at least one
    // element.
    if (values.empty()) values.push_back("dummy=1");
    EXPECT_TRUE(s->SetInitValues(quellon::makeArray(values)));
    started.push_back(s);
    return s;
}

TSession* SessionTest::innerOf(TQApSession& outer) {
    return quellon::query<TSession>(outer.innerSession().object());
}

Variant SessionTest::request(const std::map<std::string, std::string>& posted) {
    SafeArray a = SafeArray::vector(0, 28);
    // Slots that are not set below hold empty text and not an empty variant.
    for (Variant& e : a.elements()) e = "";
    Ref<THTable> content = quellon::make<THTable>();
    for (const auto& [k, v] : posted) content->add(k, v);
    a.at(2) = content;
    a.at(7) = quellon::make<THTable>();
    a.at(12) = quellon::make<THTable>();
    a.at(8) = posted.empty() ? "GET" : "POST";
    return Variant(std::move(a));
}

Variant SessionTest::response() { return Variant(SafeArray::vector(0, 7)); }

std::string SessionTest::serve(TQApSession& s, int16_t access, const std::map<std::string, std::string>& posted) {
    Variant resp = response();
    std::string sid;
    EXPECT_TRUE(s.GetResponse(request(posted), resp, sid, access));
    return resp.array().at(0).toText();
}
