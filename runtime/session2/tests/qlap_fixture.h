#pragma once
// Second-generation sessions as the application server makes them: a real
// tree manager over test templates, outer sessions with "AppTreeManager" in
// their global objects, and the session fakes as components and services.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "runtime/apptree/app_tree_manager.h"
#include "runtime/session/helpers/message_receiver.h"
#include "runtime/session/tests/session_fakes.h"
#include "runtime/session2/comp_table.h"
#include "runtime/session2/qlap_session2.h"

// A component that fails where its name asks it to: "badinit…" in init,
// the tag "Bad" in onHTMLTagInit, "badrelease…" on RELEASE_COMPONENT,
// "badmsg…" on message 150. It gets messages through its receiver face.
class PickyComponent final : public quellon::Object, public IMessageReceiver {
public:
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    void init(const quellon::Variant& globals, const std::string& name, const quellon::Variant& params);
    void onHTMLTagInit(const std::string& tag, const quellon::Variant& params);
    void processMessage(const quellon::Variant& mess);
    std::string name() const { return name_; }
    const std::string& receiverName() const override { return name_; }
    std::string name_;
    // The tables it was handed: its own to keep and change.
    quellon::Variant params;
    std::vector<quellon::Variant> tagParams;
    // Every message received, as "name:id:data".
    static std::vector<std::string> received;
};

class QLApTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The application's tree manager, started as the server starts it; the
    // same init values go to every session started afterwards.
    void startManager(const std::vector<std::string>& initValues = {});
    quellon::Ref<TQApSession> startSession(const std::string& sid = "SID1");
    TQLApSession2& innerOf(TQApSession& outer);
    quellon::Variant request(const std::map<std::string, std::string>& posted = {});
    // Serves one request through the outer session and gives the page.
    std::string serve(TQApSession& s, int16_t access, const std::map<std::string, std::string>& posted = {});
    // Calls the inner session's onRequest with that access mode, as the outer session does.
    std::string serveInner(TQLApSession2& s, int32_t access);
    // What callLog holds for one component, without the "name:" prefix.
    std::vector<std::string> callsOf(const std::string& component) const;
    // The ids of the messages a component received.
    std::vector<int32_t> messagesOf(const std::string& component) const;
    size_t logCount(const std::string& part) const;

    std::vector<std::string> initValues;
    quellon::Variant lastResponse;  // the response array of the last serve
    std::vector<quellon::Ref<TQApSession>> started;
    quellon::Ref<FakeTemplates> templates;
    quellon::Ref<FakeLog> logs;
    quellon::Ref<FakeTexts> texts;
    quellon::Variant textManager;  // the global TextManager of sessions started, when set
    quellon::Variant treeManager;  // the global AppTreeManager of sessions started, when set; else manager
    quellon::Ref<TAppTreeManager> manager;
};

// The elements of a one-dimensional array of integers; none for Empty.
std::vector<int32_t> idsOfArray(const quellon::Variant& v);
