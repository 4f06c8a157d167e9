#pragma once
// What the tree manager talks to in the tests: a thread-safe log, a session's
// component table and tree data (early-bound, as the second-generation
// session offers them), a tree data reachable only by name, and a fixture
// that starts a manager the way the application server does.
#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "runtime/apptree/app_tree_manager.h"
#include "runtime/session/tests/session_fakes.h"

class TreeLog final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    void WriteLogLine(int32_t level, const std::string& source, int32_t code, const std::string& text);
    // Lines as "level|source|text".
    std::vector<std::string> lines() const;
    size_t count(const std::string& part) const;
    void clear();

private:
    mutable std::mutex mutex_;
    std::vector<std::string> lines_;
};

class FakeCompTable final : public quellon::Object, public ICompTable {
public:
    void init(IAppTreeManager& appTreeSvc, const quellon::Ref<quellon::Object>& session, quellon::Variant& globals) override;
    quellon::Variant getComponent(int32_t handle) override;
    void createComponent(int32_t handle, bool sendInitMessages) override;
    bool componentExists(int32_t handle) override;
    void addInitMessage(const quellon::Variant& msg) override { initMessages_.push_back(msg); }
    quellon::Variant getExistIDs() override;
    void releaseComponents() override;
    void initComponents(IAppTreeManager& appTreeSvc) override;

    // Creation order, and whether each creation asked for the init messages.
    std::vector<int32_t> created;
    std::vector<bool> withInitMessages;

private:
    quellon::Variant pattern_, globals_;
    std::vector<quellon::Variant> instances_;
    std::vector<quellon::Variant> initMessages_;
};

class FakeTreeData final : public quellon::Object, public ICompTreeData {
public:
    void setFocusedChild(int32_t parentID, int32_t childID) override { focus[parentID] = childID; }
    int32_t getFocusedChild(int32_t parentID) override;
    std::map<int32_t, int32_t> focus;
};

// Tree data of another process: offered by member name only.
class NamedTreeData final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    void setFocusedChild(int32_t parentID, int32_t childID) { focus[parentID] = childID; }
    int32_t getFocusedChild(int32_t parentID);
    std::map<int32_t, int32_t> focus;
};

class AppTreeTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The global objects as the server hands them over: key in column 0, object in column 4.
    quellon::Variant globalsArray();
    // initService, setGlobalObjects and setInitValues, as the application server calls them.
    void start(const std::vector<std::string>& initValues = {});

    struct Session {
        quellon::Ref<FakeCompTable> table;
        quellon::Ref<FakeTreeData> data;
    };
    // A session as it stands after its start: the root created, or every component.
    Session session(bool createAll = false);
    quellon::Variant message(int32_t id, const std::string& receiver, int32_t flags);
    std::vector<int32_t> recipients(Session& s, const std::string& receiver, int32_t flags, int32_t id = 60);
    // The same asked early-bound, without a message; the answer must say whether any came.
    std::vector<int32_t> earlyRecipients(Session& s, const std::string& receiver, int32_t flags, int32_t id = 60);

    quellon::Ref<FakeTemplates> templates;
    quellon::Variant templateManager;  // in place of templates when set
    quellon::Ref<TreeLog> log;
    quellon::Ref<TAppTreeManager> manager;
};

// The elements of a one-dimensional array of integers; none for Empty.
std::vector<int32_t> idsOf(const quellon::Variant& v);
