#include "runtime/session/tests/session_fixture.h"

#include "lib/ftable.h"
#include "lib/htable.h"
#include "lib/http_views.h"
#include "lib/qapmessage.h"
#include "platform/automation/factory.h"

using quellon::ClassInfo;
using quellon::Ref;
using quellon::SafeArray;
using quellon::Variant;

std::vector<std::string> callLog;
std::map<std::string, std::function<void(TestComponent&, int32_t, quellon::Object&)>> messageHooks;
int TestComponent::destroyed = 0;
bool FakeLocalizer::failKill = false;

const ClassInfo& TestComponent::staticClassInfo() {
    static const ClassInfo info = ClassInfo::of<TestComponent>("Test.Comp", "{0D3C8F6B-1E52-4B7A-9C3D-7F1A2B3C4D51}", "TTestComponent")
                                      .method("init", 1, &TestComponent::init)
                                      .method("onHTMLTagInit", 2, &TestComponent::onHTMLTagInit)
                                      .method("processMessage", 3, &TestComponent::processMessage)
                                      .get("visible", 4, &TestComponent::visible)
                                      .put("visible", 4, &TestComponent::setVisible)
                                      .method("onHTMLTag", 5, &TestComponent::onHTMLTag)
                                      .method("getResponse", 6, &TestComponent::getResponse)
                                      .method("getResponseRepeat", 7, &TestComponent::getResponseRepeat)
                                      .get("name", 8, &TestComponent::name)
                                      .get("repeatCount", 9, &TestComponent::repeatCount)
                                      .get("repeatIndex", 10, &TestComponent::repeatIndex)
                                      .put("repeatIndex", 10, &TestComponent::setRepeatIndex);
    return info;
}

// The root panel and every component the test templates declare.
static const ClassInfo& panelClass() {
    static const ClassInfo info = [] {
        quellon::ClassSpec spec;
        spec.progId = "QApComp.CPanel";
        spec.clsid = "{0D3C8F6B-1E52-4B7A-9C3D-7F1A2B3C4D52}";
        spec.className = "TTestComponent";
        spec.create = [] { return static_cast<quellon::Object*>(new TestComponent()); };
        spec.members = TestComponent::staticClassInfo().members();
        return spec;
    }();
    return info;
}

TestComponent::~TestComponent() { ++destroyed; }

void TestComponent::init(const Variant& g, const std::string& name, const Variant& params) {
    globals = g;
    name_ = name;
    quellon::Object& p = quellon::objectOf(params);
    text_ = p.call("getValueByKey", {"text"}).toText();
    visible_ = p.call("getValueByKey", {"visible"}).toText() != "false";
    failVisible_ = p.call("getValueByKey", {"failVisible"}).toText() == "true";
    failRepeat_ = p.call("getValueByKey", {"failRepeat"}).toText() == "true";
    std::string rc = p.call("getValueByKey", {"repeatCount"}).toText();
    repeatCount_ = rc.empty() ? 0 : std::stoi(rc);
    callLog.push_back(name + ":init");
}

void TestComponent::onHTMLTagInit(const std::string& tag, const Variant&) { callLog.push_back(name_ + ":tagInit " + tag); }

void TestComponent::processMessage(const Variant& mess) {
    quellon::Object& m = quellon::objectOf(mess);
    int32_t id = m.get("id").toI4();
    callLog.push_back(name_ + ":msg " + std::to_string(id));
    if (id == 80) globals = Variant();
    auto hook = messageHooks.find(name_);
    if (hook != messageHooks.end()) hook->second(*this, id, m);
}

bool TestComponent::visible() {
    if (failVisible_) throw quellon::AutomationError(quellon::E_FAIL, "visible broke");
    return visible_;
}

Variant TestComponent::onHTMLTag(const std::string& tag, const Variant&, quellon::InOut<std::string> replace) {
    if (tag != "Component") replace = replace.value().toText() + "<" + tag + "/>";
    return Variant();
}

std::string TestComponent::getResponse() { return text_.empty() ? "{" + name_ + "}" : text_; }

std::string TestComponent::getResponseRepeat(const std::string& index) {
    if (failRepeat_) throw quellon::AutomationError(quellon::E_FAIL, "no repeats");
    return "{" + name_ + "#" + index + "}";
}

const ClassInfo& FakeTemplates::staticClassInfo() {
    static const ClassInfo info = ClassInfo::of<FakeTemplates>("Test.Templates", "{0D3C8F6B-1E52-4B7A-9C3D-7F1A2B3C4D53}")
                                      .method("GetTemplate", 1, &FakeTemplates::GetTemplate);
    return info;
}

bool FakeTemplates::GetTemplate(const std::string& name, quellon::InOut<std::string> text) {
    auto it = templates.find(name);
    if (it == templates.end()) return false;
    text = it->second;
    return true;
}

const ClassInfo& FakeLog::staticClassInfo() {
    static const ClassInfo info = ClassInfo::of<FakeLog>("Test.Log", "{0D3C8F6B-1E52-4B7A-9C3D-7F1A2B3C4D54}")
                                      .method("WriteLogLine", 2, &FakeLog::WriteLogLine)
                                      .method("WriteErrorLine", 3, &FakeLog::WriteErrorLine);
    return info;
}

void FakeLog::WriteLogLine(int16_t level, const std::string& source, int16_t, const std::string& text) {
    lines.push_back(std::to_string(level) + "|" + source + "|" + text);
}
void FakeLog::WriteErrorLine(int32_t id, const std::string& text) { lines.push_back("E|" + std::to_string(id) + "|" + text); }

bool FakeLog::contains(const std::string& part) const {
    for (const std::string& l : lines)
        if (l.find(part) != std::string::npos) return true;
    return false;
}

const ClassInfo& FakeTexts::staticClassInfo() {
    static const ClassInfo info = ClassInfo::of<FakeTexts>("Test.Texts", "{0D3C8F6B-1E52-4B7A-9C3D-7F1A2B3C4D55}")
                                      .method("getText", 1, &FakeTexts::getText);
    return info;
}

bool FakeTexts::getText(const std::string& key, const Variant& language, quellon::InOut<std::string> text) {
    text = language.toText() + ":" + key;
    return true;
}

const ClassInfo& FakeLocalizer::staticClassInfo() {
    static const ClassInfo info = ClassInfo::of<FakeLocalizer>("QApComp.CLocalizer", "{0D3C8F6B-1E52-4B7A-9C3D-7F1A2B3C4D56}")
                                      .method("init", 1, &FakeLocalizer::init)
                                      .get("currentLanguage", 2, &FakeLocalizer::currentLanguage)
                                      .get("visible", 3, &FakeLocalizer::visible)
                                      .method("kill", 4, &FakeLocalizer::kill);
    return info;
}

void SessionTest::SetUp() {
    for (const ClassInfo* c : {&THTable::staticClassInfo(), &TFTable::staticClassInfo(), &THTTPRequest::staticClassInfo(),
                               &THTTPResponse::staticClassInfo(), &TQApMessage::staticClassInfo(), &TSession::staticClassInfo(),
                               &TQApSession::staticClassInfo(), &TestComponent::staticClassInfo(), &panelClass(),
                               &FakeLocalizer::staticClassInfo()})
        quellon::registerClassObject(*c);
    callLog.clear();
    messageHooks.clear();
    templates = quellon::make<FakeTemplates>();
    logs = quellon::make<FakeLog>();
    texts = quellon::make<FakeTexts>();
}

void SessionTest::TearDown() {
    messageHooks.clear();
    templates.reset();
    logs.reset();
    texts.reset();
}

Variant SessionTest::globalObjects(bool withTreeManager) {
    std::vector<std::pair<std::string, Variant>> rows = {{"Log", logs}, {"Template", templates}, {"Text", texts}};
    if (withTreeManager) rows.push_back({"AppTreeManager", 1});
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
    if (values.empty()) values.push_back("dummy=1");
    EXPECT_TRUE(s->SetInitValues(quellon::makeArray(values)));
    return s;
}

TSession* SessionTest::innerOf(TQApSession& outer) {
    return quellon::query<TSession>(outer.innerSession().object());
}

Variant SessionTest::request(const std::map<std::string, std::string>& posted) {
    SafeArray a = SafeArray::vector(0, 28);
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
