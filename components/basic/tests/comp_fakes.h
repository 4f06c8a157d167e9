#pragma once
// What the component tests run components against: a session that records the
// messages it is asked to send, a request that carries posted fields in the
// order given, a module host over a table of users, and a harness that creates
// components by their member tables and releases them at the end.
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "platform/automation/classinfo.h"
#include "platform/text/casefold.h"
#include "runtime/session/tests/session_fakes.h"

using Fields = std::vector<std::pair<std::string, std::string>>;

// The ids of the messages the components send, as their users know them.
namespace sentmsg {
constexpr int32_t SET_FOCUS = 50, CLICK = 100, TEXT_CHANGED = 120, SIZE_CHANGED = 130, ROWS_CHANGED = 140,
                  SELECTION_CHANGED = 150, CHOICE_CHANGING = 450;
}  // namespace sentmsg

// A message as the fake session received it; data written as text
// ("<empty>" for Empty, "<table>" for an object).
struct Sent {
    int32_t id;
    std::string receiver;
    int32_t flags;
    std::string data;
    friend bool operator==(const Sent&, const Sent&) = default;
};
std::ostream& operator<<(std::ostream& os, const Sent& s);

class FakeSession final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    quellon::Variant getComponent(const std::string& name);
    // The component named in parents for that name.
    quellon::Variant getParentComponent(const std::string& name);
    void sendMessage(int32_t id, const quellon::Variant& sender, const std::string& receiver, int32_t flags,
                     const quellon::Variant& data);
    // Known keys answer their text; an unknown key answers itself, as the text manager does.
    std::string getText(const std::string& key);
    quellon::Variant getInitValue(const std::string& key);
    quellon::Variant localizer() const { return localizerObject; }
    quellon::Variant isconn() const { return moduleHost; }
    // A new ID at every call, or a failure while renewFails is set.
    std::string renewSessionID(bool loggedIn, const std::string& user);
    void setCookie(const std::string& name, const std::string& value, int32_t days);
    // The global object of that name from services; Empty for one it does not hold.
    quellon::Variant getService(const std::string& name);
    quellon::Variant getMadeComponents() const { return madeComponents; }
    quellon::Variant getFocusedComponent(const std::string&) const { return focused; }
    void writeLogLine(int32_t, const std::string&, int32_t, const std::string& text) { logged.push_back(text); }

    std::map<std::string, quellon::Variant, quellon::text::ILess> components;
    bool renewFails = false;
    int renewals = 0;
    std::map<std::string, std::string> cookies;  // the cookies set, by name
    std::map<std::string, std::string, quellon::text::ILess> parents;  // child name -> parent name
    std::map<std::string, std::string> texts;
    std::map<std::string, std::string, quellon::text::ILess> initValues;
    std::vector<Sent> sent;
    std::vector<std::string> logged;  // the lines written to the session's log
    std::function<void(const Sent&)> onSend;  // called as each message is written down
    std::vector<std::string> textKeys;  // every key asked for
    quellon::Variant localizerObject, moduleHost;
    std::map<std::string, quellon::Variant, quellon::text::ILess> services;
    quellon::Variant madeComponents;  // what getMadeComponents answers
    quellon::Variant focused;         // what getFocusedComponent answers, whatever the container
};

class FakeRequest final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    quellon::Variant contentFields() const { return fields; }
    quellon::Variant fields;
};

// A user component's level, for the access-level rule.
class FakeUser final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    int32_t accessLevel() const { return level; }
    int32_t level = 0;
};

// Answers the login command from its table: one row per login name, the
// columns in the order of the requested fields.
class TestModuleHost final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    void init(const quellon::Variant&) {}
    quellon::Variant makeCalcResultSet(const quellon::Variant& command, const quellon::Variant& params,
                                       const quellon::Variant& calcTable, const quellon::Variant& fields);

    struct Login {
        std::string password;
        std::map<std::string, quellon::Variant, quellon::text::ILess> values;
    };
    static std::map<std::string, Login> users;
    // What the host saw of the last call.
    static std::string lastCommand, lastPassword;
    static quellon::Variant answerOverride;  // answered as it is when not Empty
    static bool fail;
};

// The object library, the session fakes and every component class of this
// deliverable, registered in this process (the real panel and localizer win
// over the session's stand-ins).
void registerComponentClasses();

class Harness {
public:
    Harness();
    ~Harness();
    // A component made by its progID and initialised with the tag's attributes.
    quellon::Object& create(const std::string& progId, const std::string& name, const Fields& params = {});
    void send(quellon::Object& c, int32_t id, const quellon::Variant& data = quellon::Variant());
    void post(quellon::Object& c, const Fields& fields);
    // The same in the request object the web road hands over (read early-bound).
    void postRequest(quellon::Object& c, const Fields& fields);
    std::string render(quellon::Object& c, const std::string& index = "");
    // Links a user component of that level under the name "user" (call INIT_LINKS after).
    quellon::Ref<FakeUser> addUser(int32_t level);

    quellon::Ref<FakeSession> session;
    quellon::Ref<FakeLog> log;
    quellon::Variant globals;
    // How messages reach the component: by name, as another process's session
    // hands them; through its receiver face, as a session of this process
    // does; or so, with a message that itself answers only by name.
    enum class Delivery { ByName, ThroughFace, ThroughFaceMessageByName };
    Delivery delivery = Delivery::ByName;

private:
    std::vector<quellon::Ref<quellon::Object>> made_;
};

quellon::Variant tableOf(const Fields& fields);
