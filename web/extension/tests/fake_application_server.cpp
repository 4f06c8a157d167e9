/*
 * Gives the extension's tests a chain of objects to walk: a holder hands out applications, an
 * application hands out sessions, and a session hands out tables and the final page. The key given
 * to the holder is passed down the chain, so a session can report its steps and build its page
 * under it. One immutable set of hooks is shared by the holder, applications and sessions. A step
 * calls its hook on the caller's own thread before it changes or creates anything, so a hook that
 * blocks holds back that call.
 */
#include "web/extension/tests/fake_application_server.h"

#include <memory>
#include <utility>

#include "platform/automation/classinfo.h"

using quellon::Ref;
using quellon::Variant;

namespace {

using Hooks = std::shared_ptr<const FakeServerHooks>;

// Takes whatever fields a request adds and drops them, so nothing can be read back from it.
class FakeTable final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo() {
        // Built on the first call and kept for the rest of the program, so the pointer that
        // classInfo() returns stays valid.
        static const quellon::ClassInfo info =
            quellon::ClassInfo::of<FakeTable>("", "", "FakeTable").method("add", 1, &FakeTable::add);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    void add(const std::string&, const Variant&) {}
};

// Its log of calls is a plain string without a lock, so one session serves one caller at a time.
// GetSession makes a new session per call, and each log therefore starts empty.
class FakeSession final : public quellon::Object {
public:
    FakeSession(Hooks hooks, std::string key) : hooks_(std::move(hooks)), key_(std::move(key)) {}
    static const quellon::ClassInfo& staticClassInfo() {
        static const quellon::ClassInfo info = quellon::ClassInfo::of<FakeSession>("", "", "FakeSession")
                                                   .outMethod("GetResponse", 1, &FakeSession::GetResponse)
                                                   .outMethod("CreateObject", 17, &FakeSession::CreateObject);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    bool GetResponse(const Variant&, quellon::InOut<Variant> response, quellon::Out<std::string>, quellon::Out<int16_t>,
                     int16_t) {
        hooks_->at(key_, "700");
        calls_ += "GetResponse";
        quellon::SafeArray r = quellon::SafeArray::vector(0, 7);
        // With key "Open" and one CreateObject before, this gives "the page of Open from a server
        // that answered: CreateObject,GetResponse". The comma belongs to the CreateObject entry,
        // as GetResponse is expected to come last.
        r.at(0) = "the page of " + key_ + " from a server that answered: " + calls_;
        response = Variant(std::move(r));
        return true;
    }
    Ref<quellon::Object> CreateObject(const std::string&) {
        hooks_->at(key_, "650");
        calls_ += "CreateObject,";
        return quellon::make<FakeTable>();
    }

private:
    Hooks hooks_;
    std::string key_;
    std::string calls_;  // what the request called, in order
};

class FakeApplication final : public quellon::Object {
public:
    FakeApplication(Hooks hooks, std::string key) : hooks_(std::move(hooks)), key_(std::move(key)) {}
    static const quellon::ClassInfo& staticClassInfo() {
        static const quellon::ClassInfo info = quellon::ClassInfo::of<FakeApplication>("", "", "FakeApplication")
                                                   .outMethod("GetSession", 1, &FakeApplication::GetSession);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    // Overwrites whatever sid came in with "S", so a test can't tell sessions apart by it.
    int16_t GetSession(quellon::InOut<std::string> sid, quellon::InOut<Variant> data) {
        hooks_->at(key_, "600");
        sid = std::string("S");
        data = Variant(quellon::make<FakeSession>(hooks_, key_));
        return 2;
    }

private:
    Hooks hooks_;
    std::string key_;
};

class FakeHolder final : public quellon::Object {
public:
    explicit FakeHolder(Hooks hooks) : hooks_(std::move(hooks)) {}
    static const quellon::ClassInfo& staticClassInfo() {
        static const quellon::ClassInfo info =
            quellon::ClassInfo::of<FakeHolder>("", "", "FakeHolder")
                .outMethod("GetApplication", 3, &FakeHolder::GetApplication)
                .outMethod("ApplicationAnswers", 4, &FakeHolder::ApplicationAnswers);
        return info;
    }
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    // The key is not checked: an unknown one gets an application too, and a repeated one gets a
    // new object.
    Variant GetApplication(const std::string& key) {
        hooks_->at(key, "500");
        return Variant(quellon::make<FakeApplication>(hooks_, key));
    }
    // Does not go through the at hook, so a gate that a test puts there does not delay this
    // answer.
    bool ApplicationAnswers(const std::string& key) { return hooks_->answers(key); }

private:
    Hooks hooks_;
};

}  // namespace

// Both hooks must be set, since calling an empty std::function throws. The shared copy lives as
// long as any object made from it, even after the holder is gone.
Ref<quellon::Object> makeFakeHolder(FakeServerHooks hooks) {
    return quellon::make<FakeHolder>(std::make_shared<const FakeServerHooks>(std::move(hooks)));
}
