/*
 * Sets up what the second-generation session tests run in: registered classes, fake services, one
 * tree manager and the outer sessions that share it. SetUp makes the fakes and a manager that is
 * not started yet; a test then calls startManager, and after it startSession, which reuses the
 * init values startManager stored. Requests go in through serve or serveInner as one array, and
 * what the components did is read back from the shared callLog. Sessions still listed in started
 * are quit by TearDown.
 */
#include "runtime/session2/tests/qlap_fixture.h"

#include "lib/htable.h"
#include "platform/automation/factory.h"

using quellon::Ref;
using quellon::SafeArray;
using quellon::Variant;

const quellon::ClassInfo& PickyComponent::staticClassInfo() {
    static const quellon::ClassInfo info =
        quellon::ClassInfo::of<PickyComponent>("Test.Picky", "{7E2A4C11-5B3D-4E6F-8A90-1B2C3D4E5F61}")
            .method("init", 1, &PickyComponent::init)
            .method("onHTMLTagInit", 2, &PickyComponent::onHTMLTagInit)
            .method("processMessage", 3, &PickyComponent::processMessage)
            .get("name", 8, &PickyComponent::name);
    return info;
}

std::vector<std::string> PickyComponent::received;

void PickyComponent::init(const Variant&, const std::string& name, const Variant& params) {
    name_ = name;
    this->params = params;
    callLog.push_back(name + ":init");
    // The call is logged before the throw, so a failed init still shows in callLog. The rfind at
    // position 0 is a prefix test: "badinit2" fails, "mybadinit" does not.
    if (name.rfind("badinit", 0) == 0) throw quellon::AutomationError(quellon::E_FAIL, "init broke");
}

void PickyComponent::onHTMLTagInit(const std::string& tag, const Variant& params) {
    tagParams.push_back(params);
    callLog.push_back(name_ + ":tagInit " + tag);
    if (tag == "Bad") throw quellon::AutomationError(quellon::E_FAIL, "bad tag");
}

void PickyComponent::processMessage(const Variant& mess) {
    quellon::Object& m = quellon::objectOf(mess);
    int32_t id = m.get("id").toI4();
    callLog.push_back(name_ + ":msg " + std::to_string(id));
    // Recorded before the throws below, so a message that fails still counts as received; for
    // example "badmsg1:150:hello".
    received.push_back(name_ + ":" + std::to_string(id) + ":" + m.get("data").toText());
    if (id == 80 && name_.rfind("badrelease", 0) == 0) throw quellon::AutomationError(quellon::E_FAIL, "release broke");
    if (id == 150 && name_.rfind("badmsg", 0) == 0) throw quellon::AutomationError(quellon::E_FAIL, "message broke");
}

void QLApTest::SetUp() {
    registerSessionClasses();
    for (const quellon::ClassInfo* c : {&TQLApSession2::staticClassInfo(), &qlap::TCompTable::staticClassInfo(),
                                        &qlap::TCompTreeData::staticClassInfo(), &PickyComponent::staticClassInfo()})
        quellon::registerClassObject(*c);
    // These lists are not members of the fixture, so entries left by an earlier test would be
    // counted in this one.
    callLog.clear();
    messageHooks.clear();
    PickyComponent::received.clear();
    templates = quellon::make<FakeTemplates>();
    logs = quellon::make<FakeLog>();
    texts = quellon::make<FakeTexts>();
    manager = quellon::make<TAppTreeManager>();
}

void QLApTest::TearDown() {
    // The hooks capture the test body's locals, which are gone by now, and
    // quitting a session still sends its components messages.
    messageHooks.clear();
    // A test that quits a session itself clears started first, so that Quit is not called on it
    // again here.
    for (auto& s : started) s->Quit();
    started.clear();
}

void QLApTest::startManager(const std::vector<std::string>& values) {
    // Stored without "dummy=1"; startSession appends that entry to its own copy.
    initValues = values;
    ASSERT_TRUE(manager->initService("AppTreeManager|;", logs));
    // Two rows of five columns: the name goes in column 0 and the object in column 4, the same
    // layout startSession uses.
    SafeArray g = SafeArray::matrix(0, 1, 0, 4);
    g.at(0, 0) = "Log";
    g.at(0, 4) = logs;
    g.at(1, 0) = "Template";
    g.at(1, 4) = templates;
    ASSERT_TRUE(manager->setGlobalObjects(Variant(std::move(g))));
    std::vector<Variant> v(values.begin(), values.end());
    v.push_back("dummy=1");
    ASSERT_TRUE(manager->setInitValues(quellon::makeArray(std::move(v))));
    ASSERT_NE(manager->tree(), nullptr);
}

Ref<TQApSession> QLApTest::startSession(const std::string& sid) {
    Ref<TQApSession> s = quellon::make<TQApSession>();
    s->SetSessionID(sid);
    std::vector<std::pair<std::string, Variant>> rows = {
        {"Log", logs}, {"Template", templates}, {"Text", texts},
        {"AppTreeManager", treeManager.isEmpty() ? Variant(manager) : treeManager}};
    if (!textManager.isEmpty()) rows.emplace_back("TextManager", textManager);
    // The bounds are inclusive: four rows give 0 to 3, and a text manager makes it 0 to 4.
    SafeArray a = SafeArray::matrix(0, static_cast<int32_t>(rows.size()) - 1, 0, 4);
    for (size_t r = 0; r < rows.size(); ++r) {
        a.at(static_cast<int32_t>(r), 0) = rows[r].first;
        a.at(static_cast<int32_t>(r), 4) = rows[r].second;
    }
    // EXPECT rather than ASSERT, because a gtest ASSERT cannot be used in a function that returns
    // a value.
    EXPECT_TRUE(s->SetGlobalObjects(Variant(std::move(a))));
    std::vector<Variant> v(initValues.begin(), initValues.end());
    v.push_back("dummy=1");
    EXPECT_TRUE(s->SetInitValues(quellon::makeArray(std::move(v))));
    started.push_back(s);
    return s;
}

TQLApSession2& QLApTest::innerOf(TQApSession& outer) {
    TQLApSession2* inner = quellon::query<TQLApSession2>(outer.innerSession().object());
    if (!inner) throw std::logic_error("not a second-generation session");
    return *inner;
}

Variant QLApTest::request(const std::map<std::string, std::string>& posted) {
    SafeArray a = SafeArray::vector(0, 28);
    // All slots start as empty text; then 2 takes the posted fields, 7 and 12 empty tables, and 8
    // the method, which is GET when nothing is posted.
    for (Variant& e : a.elements()) e = "";
    Ref<THTable> content = quellon::make<THTable>();
    for (const auto& [k, v] : posted) content->add(k, v);
    a.at(2) = content;
    a.at(7) = quellon::make<THTable>();
    a.at(12) = quellon::make<THTable>();
    a.at(8) = posted.empty() ? "GET" : "POST";
    return Variant(std::move(a));
}

std::string QLApTest::serve(TQApSession& s, int16_t access, const std::map<std::string, std::string>& posted) {
    // Slot 0 of the answer is the page. The whole array stays in lastResponse for tests that look
    // at other slots, such as the cookies in 6.
    Variant resp(SafeArray::vector(0, 7));
    std::string sid;
    EXPECT_TRUE(s.GetResponse(request(posted), resp, sid, access));
    lastResponse = resp;
    return resp.array().at(0).toText();
}

std::string QLApTest::serveInner(TQLApSession2& s, int32_t access) {
    Ref<quellon::Object> req = quellon::createObject("QApLib.HTTPRequest");
    req->put("data", request());
    Ref<quellon::Object> resp = quellon::createObject("QApLib.HTTPResponse");
    resp->put("data", Variant(SafeArray::vector(0, 7)));
    Variant respVar = resp;
    s.call("onRequest", {Variant(req), Variant::byRef(respVar), access});
    return resp->get("content").toText();
}

std::vector<std::string> QLApTest::callsOf(const std::string& component) const {
    std::vector<std::string> out;
    // The colon ends the name, so "one" does not pick up calls of a component named "one2".
    std::string prefix = component + ":";
    for (const std::string& c : callLog)
        if (c.rfind(prefix, 0) == 0) out.push_back(c.substr(prefix.size()));
    return out;
}

std::vector<int32_t> QLApTest::messagesOf(const std::string& component) const {
    std::vector<int32_t> out;
    for (const std::string& c : callsOf(component))
        if (c.rfind("msg ", 0) == 0) out.push_back(std::stoi(c.substr(4)));
    return out;
}

size_t QLApTest::logCount(const std::string& part) const {
    size_t n = 0;
    // Adds 0 or 1 per line, so a line that holds the text twice counts once.
    for (const std::string& l : logs->lines) n += l.find(part) != std::string::npos;
    return n;
}

std::vector<int32_t> idsOfArray(const Variant& v) {
    std::vector<int32_t> out;
    if (v.isArray())
        for (const Variant& e : v.array().elements()) out.push_back(e.toI4());
    return out;
}
