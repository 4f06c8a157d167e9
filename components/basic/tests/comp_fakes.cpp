/*
 * Stands in for the session, the request, the user and the module host, so that components can run
 * in one process with their effects recorded. A Harness registers the classes, fills a globals
 * table with a log, texts and the session, and passes it to the components it creates. It then
 * drives them with messages, and what they send back lands in the session's sent list for the
 * tests to compare. Components are also entered in the session by name, which is how they find one
 * another. At the end the Harness sends message 80 so that they let go of their references.
 */
#include "components/basic/tests/comp_fakes.h"

#include <ostream>
#include <stdexcept>

#include "components/basic/cbutton.h"
#include "components/basic/ccheckbox.h"
#include "components/basic/ccheckbox2.h"
#include "components/basic/cchoice.h"
#include "components/basic/cedit.h"
#include "components/basic/cimgbutton.h"
#include "components/basic/clabel.h"
#include "components/basic/clangpanel.h"
#include "components/basic/clocalizer.h"
#include "components/basic/cpanel.h"
#include "components/basic/cradiopanel.h"
#include "components/basic/ctextarea.h"
#include "components/basic/cuser.h"
#include "lib/htable.h"
#include "lib/ihttp.h"
#include "lib/iqapmessage.h"
#include "platform/automation/factory.h"
#include "platform/automation/tests/by_name_only.h"

using quellon::ClassInfo;
using quellon::Ref;
using quellon::SafeArray;
using quellon::Variant;

// Lets GoogleTest print readable messages when two lists of Sent differ.
std::ostream& operator<<(std::ostream& os, const Sent& s) {
    return os << "{" << s.id << ", " << s.receiver << ", " << s.flags << ", " << s.data << "}";
}

const ClassInfo& FakeSession::staticClassInfo() {
    // Built at the first call and shared from then on, so its address can serve as the identity of
    // the class.
    static const ClassInfo info = ClassInfo::of<FakeSession>("Test.Session", "{5B1E0D2A-6C3F-4E8B-9A71-2D4C6E8F0A11}")
                                      .outMethod("getComponent", 7, &FakeSession::getComponent)
                                      .method("sendMessage", 6, &FakeSession::sendMessage)
                                      .outMethod("getText", 8, &FakeSession::getText)
                                      .outMethod("getInitValue", 12, &FakeSession::getInitValue)
                                      .outMethod("getParentComponent", 13, &FakeSession::getParentComponent)
                                      .get("localizer", 9, &FakeSession::localizer)
                                      .get("isconn", 10, &FakeSession::isconn)
                                      .outMethod("renewSessionID", 25, &FakeSession::renewSessionID)
                                      .method("setCookie", 26, &FakeSession::setCookie)
                                      .outMethod("getService", 11, &FakeSession::getService)
                                      .outMethod("getMadeComponents", 27, &FakeSession::getMadeComponents)
                                      .outMethod("getFocusedComponent", 17, &FakeSession::getFocusedComponent)
                                      .method("writeLogLine", 5, &FakeSession::writeLogLine);
    return info;
}

std::string FakeSession::renewSessionID(bool, const std::string&) {
    // Fails before the counter moves, so a refused renewal uses up no number: the first success
    // still answers "SID1".
    if (renewFails) throw std::runtime_error("the keeper of session IDs does not know the session");
    return "SID" + std::to_string(++renewals);
}

Variant FakeSession::getService(const std::string& name) {
    auto it = services.find(name);
    return it == services.end() ? Variant() : it->second;
}

// The lifetime in days is dropped, and a second cookie of the same name replaces the first. Unlike
// component names, cookie names are told apart by case.
void FakeSession::setCookie(const std::string& name, const std::string& value, int32_t) { cookies[name] = value; }

Variant FakeSession::getComponent(const std::string& name) {
    // The map compares with ILess, so "ED1" finds "ed1". An unknown name answers Empty and does
    // not throw.
    auto it = components.find(name);
    return it == components.end() ? Variant() : it->second;
}

Variant FakeSession::getParentComponent(const std::string& name) {
    // Two lookups: child name to parent name, then parent name to component. Empty comes back when
    // either step finds nothing.
    auto it = parents.find(name);
    return it == parents.end() ? Variant() : getComponent(it->second);
}

void FakeSession::sendMessage(int32_t id, const Variant&, const std::string& receiver, int32_t flags, const Variant& data) {
    // The data is turned into text at once, so a table the sender changes later cannot alter the
    // record. Empty and objects are sorted out before toText() is reached; the number 7 becomes
    // "7".
    std::string d = data.isEmpty() ? "<empty>" : data.isObject() ? "<table>" : data.toText();
    sent.push_back({id, receiver, flags, d});
    // Runs after the message is stored, so the callback already finds it in sent. Its reference
    // points into the vector and holds only until another message is pushed.
    if (onSend) onSend(sent.back());
}

std::string FakeSession::getText(const std::string& key) {
    // Noted before the lookup, so unknown keys are listed too and a test can prove that no text
    // was asked for.
    textKeys.push_back(key);
    auto it = texts.find(key);
    return it == texts.end() ? key : it->second;
}

Variant FakeSession::getInitValue(const std::string& key) {
    auto it = initValues.find(key);
    return it == initValues.end() ? Variant() : Variant(it->second);
}

const ClassInfo& FakeRequest::staticClassInfo() {
    static const ClassInfo info = ClassInfo::of<FakeRequest>("Test.Request", "{5B1E0D2A-6C3F-4E8B-9A71-2D4C6E8F0A12}")
                                      .get("contentFields", 1, &FakeRequest::contentFields);
    return info;
}

const ClassInfo& FakeUser::staticClassInfo() {
    static const ClassInfo info = ClassInfo::of<FakeUser>("Test.User", "{5B1E0D2A-6C3F-4E8B-9A71-2D4C6E8F0A13}")
                                      .get("accessLevel", 12, &FakeUser::accessLevel);
    return info;
}

// Static, so a test can set them without holding the host object. They outlive a test, so each one
// that uses them has to set the state it relies on.
std::map<std::string, TestModuleHost::Login> TestModuleHost::users;
std::string TestModuleHost::lastCommand;
std::string TestModuleHost::lastPassword;
Variant TestModuleHost::answerOverride;
bool TestModuleHost::fail = false;

const ClassInfo& TestModuleHost::staticClassInfo() {
    static const ClassInfo info =
        ClassInfo::of<TestModuleHost>("Test.ModuleHost", "{5B1E0D2A-6C3F-4E8B-9A71-2D4C6E8F0A14}")
            .method("init", 1, &TestModuleHost::init)
            .outMethod("makeCalcResultSet", 3, &TestModuleHost::makeCalcResultSet);
    return info;
}

Variant TestModuleHost::makeCalcResultSet(const Variant& command, const Variant& params, const Variant&,
                                          const Variant& fields) {
    // The failure comes first and leaves lastCommand and lastPassword as they were.
    if (fail) throw quellon::AutomationError(quellon::E_FAIL, "module host broke");
    lastCommand = command.toText();
    quellon::Object& p = quellon::objectOf(params);
    // Both records are made before the login is judged, so they can be inspected after a refused
    // login as well.
    lastPassword = p.call("getValueByKey", {"password"}).toText();
    // An override skips the lookup and the password check altogether.
    if (!answerOverride.isEmpty()) return answerOverride;
    auto it = users.find(p.call("getValueByKey", {"loginname"}).toText());
    // An unknown login name and a wrong password give the same Empty answer.
    if (it == users.end() || it->second.password != lastPassword) return Variant();
    const SafeArray& names = fields.array();
    // The bounds are inclusive: with three requested fields the matrix has row 0 and columns 0 to
    // 2.
    SafeArray row = SafeArray::matrix(0, 0, 0, static_cast<int32_t>(names.size()) - 1);
    // Field names are matched without regard to case. A field the login lacks is inserted as Empty
    // by operator[], so the row keeps its full width.
    for (int32_t c = 0; c < static_cast<int32_t>(names.size()); ++c) row.at(0, c) = it->second.values[names.at(c).toText()];
    return Variant(std::move(row));
}

void registerComponentClasses() {
    registerSessionClasses();
    for (const ClassInfo* c :
         {&TCPanel::staticClassInfo(), &TCImgButton::staticClassInfo(), &TCLabel::staticClassInfo(), &TCEdit::staticClassInfo(),
          &TCTextArea::staticClassInfo(), &TCButton::staticClassInfo(), &TCCheckBox::staticClassInfo(),
          &TCCheckBox2::staticClassInfo(), &TCRadioPanel::staticClassInfo(), &TCChoice::staticClassInfo(),
          &TCLocalizer::staticClassInfo(), &TCLangPanel::staticClassInfo(), &TCUser::staticClassInfo(),
          &FakeSession::staticClassInfo(), &FakeRequest::staticClassInfo(), &TestModuleHost::staticClassInfo()})
        quellon::registerClassObject(*c);
}

Variant tableOf(const Fields& fields) {
    Ref<THTable> t = quellon::make<THTable>();
    // Entries are added in the order given, which the tests rely on when they expect events in
    // posting order.
    for (const auto& [k, v] : fields) t->add(k, v);
    return t;
}

Harness::Harness() {
    registerComponentClasses();
    session = quellon::make<FakeSession>();
    log = quellon::make<FakeLog>();
    // Components receive this table in init and take the log, the texts and the session from it by
    // these names.
    globals = tableOf({});
    quellon::Object& g = quellon::objectOf(globals);
    g.call("add", {"LogManager", log});
    g.call("add", {"TextManager", quellon::make<FakeTexts>()});
    g.call("add", {"session", session});
}

Harness::~Harness() {
    // Message 80 makes a component drop its links to the session, to other components and to
    // itself. Without it those reference cycles would keep the objects alive after the test.
    for (auto& c : made_) send(*c, 80);
    session->components.clear();
}

quellon::Object& Harness::create(const std::string& progId, const std::string& name, const Fields& params) {
    Ref<quellon::Object> c = quellon::createObject(progId);
    // Released at the end also when its start fails, as the session releases it.
    made_.push_back(c);
    c->call("init", {globals, name, tableOf(params)});
    // Entered after init, so a component cannot find itself by name while it starts. A second
    // component of the same name takes over the entry, while made_ keeps both alive and the
    // returned references valid.
    session->components[name] = c;
    return *c;
}

void Harness::send(quellon::Object& c, int32_t id, const Variant& data) {
    Ref<quellon::Object> m = quellon::createObject("QApLib.QApMessage");
    m->call("init", {id, Variant(), "", 0, data});
    // By name the call goes through the member table; the other two ways need the IMessageReceiver
    // face and differ in whether the message is wrapped so that it too answers only by name.
    if (delivery == Delivery::ByName) {
        c.call("processMessage", {m});
        return;
    }
    IMessageReceiver* receiver = quellon::query<IMessageReceiver>(&c);
    if (!receiver) throw std::logic_error("no receiver face");
    if (delivery == Delivery::ThroughFace) receiver->processMessage(Variant(m));
    else receiver->processMessage(Variant(quellon::make<quellon::doubles::ByNameOnly>(m)));
}

void Harness::post(quellon::Object& c, const Fields& fields) {
    // Message 40 carries a request as its data. FakeRequest offers contentFields through its
    // member table, whereas postRequest below builds the library's own request object.
    Ref<FakeRequest> r = quellon::make<FakeRequest>();
    r->fields = tableOf(fields);
    send(c, 40, r);
}

void Harness::postRequest(quellon::Object& c, const Fields& fields) {
    // The request is an array with one slot per field of IHTTPRequest; only the content fields are
    // filled and the others stay Empty.
    std::vector<Variant> items(IHTTPRequest::Size);
    items[IHTTPRequest::ContentFields] = tableOf(fields);
    Ref<quellon::Object> r = quellon::createObject("QApLib.HTTPRequest");
    r->put("data", quellon::makeArray(std::move(items)));
    send(c, 40, r);
}

std::string Harness::render(quellon::Object& c, const std::string& index) {
    return index.empty() ? c.call("getResponse").toText() : c.call("getResponseRepeat", {index}).toText();
}

Ref<FakeUser> Harness::addUser(int32_t level) {
    Ref<FakeUser> u = quellon::make<FakeUser>();
    u->level = level;
    // Takes the place of an earlier user. The returned reference lets a test change the level
    // after components have linked to it.
    session->components["user"] = u;
    return u;
}
