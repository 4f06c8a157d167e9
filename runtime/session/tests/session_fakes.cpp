/*
 * Defines the fakes that session tests run against: components, templates, log, texts and a
 * localizer, each described by a class table so that session code can call it by name. Components
 * record what happens to them in callLog and hand messages on to messageHooks, which is how tests
 * watch and steer a session from outside. Some fakes are registered under the class names a
 * session creates objects by, so they take the place of the real ones. registerSessionClasses()
 * has to run before a session creates any of these classes by name.
 */
#include "runtime/session/tests/session_fakes.h"

#include "lib/ftable.h"
#include "lib/htable.h"
#include "lib/http_views.h"
#include "lib/qapmessage.h"
#include "platform/automation/factory.h"
#include "platform/automation/tests/by_name_only.h"

using quellon::ClassInfo;
using quellon::Ref;
using quellon::SafeArray;
using quellon::Variant;

// Entries have the form "name:event" and stand in the order they happened, across the components
// of every session in the process. There is no lock, unlike in FakeLog, so it is to be used from
// one thread at a time.
std::vector<std::string> callLog;
// The key is the component name alone, so a hook runs for each component of that name, in
// whichever session it lives.
std::map<std::string, std::function<void(TestComponent&, int32_t, quellon::Object&)>> messageHooks;
int TestComponent::destroyed = 0;
bool FakeLocalizer::failKill = false;

const ClassInfo& TestComponent::staticClassInfo() {
    // The getter and the setter of a property share one number, as visible does with 4 and
    // repeatIndex with 10. The table is built on the first call and then lives as long as the
    // process.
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

// A class of its own answering as the test component does.
static ClassInfo testComponentClass(const char* progId, const char* clsid, const char* className,
                                    quellon::Object* (*create)()) {
    quellon::ClassDescription d;
    d.progId = progId;
    d.clsid = clsid;
    d.className = className;
    d.create = create;
    // The member table is taken over from TestComponent and its entries point to TestComponent
    // methods, so create has to return an object that is a TestComponent.
    d.members = TestComponent::staticClassInfo().members();
    return d;
}

// The root panel and every component the test templates declare.
static const ClassInfo& panelClass() {
    // Registered under the name QApComp.CPanel, so code that creates a panel by that name gets a
    // recording TestComponent.
    static const ClassInfo info =
        testComponentClass("QApComp.CPanel", "{0D3C8F6B-1E52-4B7A-9C3D-7F1A2B3C4D52}", "TTestComponent",
                           [] { return static_cast<quellon::Object*>(new TestComponent()); });
    return info;
}

std::map<std::string, std::string> oneClassTree(const std::string& cls) {
    const std::string c = " class=" + cls;
    // One tree holds the cases a renderer has to tell apart: a repeat inside a repeat (r twice,
    // cell twice within it), a focused container, an invisible one with content, a component whose
    // repeat call throws and one whose visible call throws. The bars between them are plain text
    // that keeps their output apart. Since all components take the class cls, the same tree can be
    // run with different classes.
    return {{"main", "<#Component name=r.rt" + c + " repeatCount=2>|<#Component name=f.ft" + c + " behavior=focused>|"
                     "<#Component name=gone.gt" + c + " visible=false>|<#Component name=norep" + c +
                     " failRepeat=true repeatCount=1>|<#Component name=broken" + c + " failVisible=true>|<#Main>"},
            {"rt", "(<#Component name=cell" + c + " repeatCount=2><#Row>)"},
            {"ft", "<#Component name=one" + c + " text=first><#Component name=two" + c + ">"},
            {"gt", "<#Component name=under" + c + "><#Hidden>"}};
}

std::vector<std::string> withoutClass(std::vector<std::string> texts, const std::string& cls) {
    // Makes texts from trees of different classes comparable: with cls "Test.Comp",
    // "class=Test.Comp x" becomes "class=C x". The search goes on one character further, just
    // behind the inserted C. cls must not be empty, because an empty name matches at every
    // position while the text keeps growing.
    for (std::string& t : texts)
        for (size_t at = t.find(cls); at != std::string::npos; at = t.find(cls, at + 1)) t.replace(at, cls.size(), "C");
    return texts;
}

// The flag is shared with the test that planted it, so it can be read after the component is gone.
TestComponent::~TestComponent() {
    ++destroyed;
    if (gone) *gone = true;
}

void TestComponent::init(const Variant& g, const std::string& name, const Variant& params) {
    globals = g;
    name_ = name;
    quellon::Object& p = quellon::objectOf(params);
    text_ = p.call("getValueByKey", {"text"}).toText();
    // Only the exact text "false" hides a component, so one without the attribute is visible. The
    // failure switches work the other way round and need the exact text "true".
    visible_ = p.call("getValueByKey", {"visible"}).toText() != "false";
    failVisible_ = p.call("getValueByKey", {"failVisible"}).toText() == "true";
    failRepeat_ = p.call("getValueByKey", {"failRepeat"}).toText() == "true";
    std::string rc = p.call("getValueByKey", {"repeatCount"}).toText();
    // A missing count means 0. Any other text has to start with a number, or std::stoi throws and
    // init fails before it is logged.
    repeatCount_ = rc.empty() ? 0 : std::stoi(rc);
    callLog.push_back(name + ":init");
}

void TestComponent::onHTMLTagInit(const std::string& tag, const Variant&) { callLog.push_back(name_ + ":tagInit " + tag); }

void TestComponent::processMessage(const Variant& mess) {
    quellon::Object& m = quellon::objectOf(mess);
    int32_t id = m.get("id").toI4();
    // Logged before the hook runs, so a message whose hook throws still counts as received.
    callLog.push_back(name_ + ":msg " + std::to_string(id));
    // Gives up the globals taken in init, also before the hook, so a hook for this message finds
    // them already empty.
    if (id == 80) globals = Variant();
    auto hook = messageHooks.find(name_);
    // The hook may throw or end the session, and nothing here touches the component after it. It
    // must not erase its own map entry, as that would destroy the function while it is running.
    if (hook != messageHooks.end()) hook->second(*this, id, m);
}

bool TestComponent::visible() {
    if (failVisible_) throw quellon::AutomationError(quellon::E_FAIL, "visible broke");
    return visible_;
}

Variant TestComponent::onHTMLTag(const std::string& tag, const Variant&, quellon::InOut<std::string> replace) {
    // For other tags the text is added behind what replace already holds, so "a" with the tag Row
    // becomes "a<Row/>". For Component tags it is left as it came.
    if (tag != "Component") replace = replace.value().toText() + "<" + tag + "/>";
    return Variant();
}

// A component without a text attribute answers with its name in braces, such as "{main.main}",
// which tests can search for in a whole response.
std::string TestComponent::getResponse() { return text_.empty() ? "{" + name_ + "}" : text_; }

std::string TestComponent::getResponseRepeat(const std::string& index) {
    if (failRepeat_) throw quellon::AutomationError(quellon::E_FAIL, "no repeats");
    // The index stands in the output, so component cell with index 1 gives "{cell#1}" and repeats
    // can be told apart.
    return "{" + name_ + "#" + index + "}";
}

const ClassInfo& FakeTemplates::staticClassInfo() {
    static const ClassInfo info = ClassInfo::of<FakeTemplates>("Test.Templates", "{0D3C8F6B-1E52-4B7A-9C3D-7F1A2B3C4D53}")
                                      .method("GetTemplate", 1, &FakeTemplates::GetTemplate);
    return info;
}

bool FakeTemplates::GetTemplate(const std::string& name, quellon::InOut<std::string> text) {
    auto it = templates.find(name);
    // An unknown name leaves text untouched; callers have to go by the result.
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

// Tests search for lines in the form "level|source|text", such as
// "3|TSession.processMessages|...". The third argument is not recorded.
void FakeLog::WriteLogLine(int16_t level, const std::string& source, int16_t, const std::string& text) {
    std::lock_guard lock(mutex_);
    lines.push_back(std::to_string(level) + "|" + source + "|" + text);
}
void FakeLog::WriteErrorLine(int32_t id, const std::string& text) {
    std::lock_guard lock(mutex_);
    lines.push_back("E|" + std::to_string(id) + "|" + text);
}

void FakeLog::clear() {
    std::lock_guard lock(mutex_);
    lines.clear();
}

// The part has to lie within a single line, since lines are searched one by one and not joined.
bool FakeLog::contains(const std::string& part) const {
    std::lock_guard lock(mutex_);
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
    // Finds a text for any key and puts the language in front: EN and hello give "EN:hello". The
    // result shows both the key and the language that were passed.
    text = language.toText() + ":" + key;
    return true;
}

const ClassInfo& SharedTemplates::staticClassInfo() {
    static const ClassInfo info =
        ClassInfo::of<SharedTemplates>("Test.SharedTemplates", "{0D3C8F6B-1E52-4B7A-9C3D-7F1A2B3C4D61}")
            .method("GetTemplate", 1, &SharedTemplates::GetTemplate);
    return info;
}

bool SharedTemplates::GetTemplate(const std::string& name, quellon::InOut<std::string> text) {
    // Counts lookups that fail as well. sharedTemplate() leaves the counter alone, so it shows how
    // often templates were asked for through GetTemplate.
    ++byName;
    auto it = templates.find(name);
    if (it == templates.end()) return false;
    text = it->second;
    return true;
}

std::shared_ptr<const std::string> SharedTemplates::sharedTemplate(std::string_view name) {
    auto it = templates.find(std::string(name));
    if (it == templates.end()) return nullptr;
    std::shared_ptr<const std::string>& handed = handed_[it->first];
    // The same string object is handed out as long as the template text stays the same. After a
    // change a new one is made, and whoever still holds the old pointer keeps the old text,
    // because the shared string is never altered.
    if (!handed || *handed != it->second) handed = std::make_shared<const std::string>(it->second);
    return handed;
}

const ClassInfo& EarlyTexts::staticClassInfo() {
    // The table lists no members, so a text can be had only through textOf() and not by a call by
    // name.
    static const ClassInfo info = ClassInfo::of<EarlyTexts>("Test.EarlyTexts", "{0D3C8F6B-1E52-4B7A-9C3D-7F1A2B3C4D62}");
    return info;
}

bool EarlyTexts::textOf(const std::string& key, const Variant& language, std::string& text) {
    // The key "none" plays the missing text: the result is false and the key itself comes back as
    // the text. Other keys get "early " in front, which tells these answers from those of
    // FakeTexts.
    const bool found = key != "none";
    text = found ? "early " + language.toText() + ":" + key : key;
    return found;
}

const ClassInfo& FakeLocalizer::staticClassInfo() {
    static const ClassInfo info = ClassInfo::of<FakeLocalizer>("QApComp.CLocalizer", "{0D3C8F6B-1E52-4B7A-9C3D-7F1A2B3C4D56}")
                                      .method("init", 1, &FakeLocalizer::init)
                                      .get("currentLanguage", 2, &FakeLocalizer::currentLanguage)
                                      .get("visible", 3, &FakeLocalizer::visible)
                                      .method("kill", 4, &FakeLocalizer::kill);
    return info;
}

static const ClassInfo& faceClass() {
    static const ClassInfo info = testComponentClass("Test.FaceComp", "{0D3C8F6B-1E52-4B7A-9C3D-7F1A2B3C4D5A}",
                                                     "TFaceTestComponent",
                                                     [] { return static_cast<quellon::Object*>(new FaceTestComponent()); });
    return info;
}

// Makes the object report Test.FaceComp as its class and not Test.Comp.
const ClassInfo* FaceTestComponent::classInfo() const noexcept { return &faceClass(); }

static const ClassInfo& faceByNameClass() {
    static const ClassInfo info = [] {
        quellon::ClassDescription d;
        d.progId = "Test.FaceCompByName";
        d.clsid = "{0D3C8F6B-1E52-4B7A-9C3D-7F1A2B3C4D5B}";
        d.className = "TFaceTestComponentByName";
        // Creates a Test.FaceComp instance and puts it inside a ByNameOnly wrapper, so what the
        // caller gets is the wrapper and not the component itself.
        d.create = [] { return static_cast<quellon::Object*>(new quellon::doubles::ByNameOnly(faceClass().createInstance())); };
        return ClassInfo(std::move(d));
    }();
    return info;
}

void registerSessionClasses() {
    // The real session, table, request and message classes are registered next to the fakes. The
    // class tables are function statics, so they stay valid for as long as the registrations need
    // them. FakeLog, FakeTemplates and the text fakes are not in the list, so they cannot be
    // created by name through this call and have to reach a session as ready objects.
    for (const ClassInfo* c : {&THTable::staticClassInfo(), &TFTable::staticClassInfo(), &THTTPRequest::staticClassInfo(),
                               &THTTPResponse::staticClassInfo(), &TQApMessage::staticClassInfo(), &TSession::staticClassInfo(),
                               &TQApSession::staticClassInfo(), &TestComponent::staticClassInfo(), &panelClass(), &faceClass(),
                               &faceByNameClass(), &FakeLocalizer::staticClassInfo()})
        quellon::registerClassObject(*c);
}
