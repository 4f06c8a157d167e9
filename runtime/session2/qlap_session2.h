#pragma once
// TQLApSession2: the inner session of an application with a tree manager. To
// the outer session and the components it is the same kind of object as the
// first generation; inside it keeps no tree, only its component table, its
// tree data and its message queue, and asks the shared tree manager for names,
// recipients, focus and the page.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <span>
#include <optional>
#include <string>
#include <vector>

#include "outside/services/text_lookup.h"
#include "platform/automation/classinfo.h"
#include "platform/automation/link.h"
#include "runtime/apptree/iapp_tree_manager.h"
#include "runtime/session/helpers/message_queue.h"
#include "runtime/session/helpers/session_text.h"

class IQApMessage;

class TQLApSession2 final : public quellon::Object, public ISessionTexts {
public:
    TQLApSession2();
    ~TQLApSession2() override;

    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    // Life and the request road.
    void writeErrorLine(int32_t id, const std::string& text);
    void SetGlobalObjects(const quellon::Variant& globalObjects);
    void onRequest(const quellon::Variant& request, quellon::InOut<quellon::Variant> response, int32_t access);
    void setInitList(const quellon::Variant& initList);
    void writeLogLine(int32_t type, const std::string& method, int32_t code, const std::string& text);
    void kill();
    std::string id() const { return id_; }
    void setId(const std::string& id) { id_ = id; }
    void KillGlobalObjects();

    // Messages.
    void sendMessage(int32_t id, const quellon::Variant& sender, const std::string& receiver, int32_t flags,
                     const quellon::Variant& data);
    void addBroadcastListener(int32_t messageId, const std::string& parentName, const std::string& componentName);

    // Services for components.
    quellon::Variant getComponent(const std::string& name);
    std::string getText(const std::string& key) override;
    quellon::Variant localizer() const { return language_.variant(); }
    quellon::Variant isconn();
    quellon::Variant getService(const std::string& serviceName);
    quellon::Variant getInitValue(const std::string& key);
    quellon::Variant getParentComponent(const std::string& childName);
    quellon::Variant getChildComponents(const std::string& parentName);
    int32_t refCountProperty() const { return refCount(); }
    quellon::Variant getFocusedComponent(const std::string& name);
    // The components made so far, in the order they were made, without making any: a two-dimensional
    // array from 0, one row each of progID, name, the component and a copy of its tag's parameters;
    // Empty before the first. What an application needs to put its pages back as their templates gave them.
    quellon::Variant getMadeComponents();
    bool getSessionArchitecture(quellon::Out<quellon::Variant> treeArray);
    std::string outputResponse() const { return outputResponse_; }
    void setOutputResponse(const std::string& text) { outputResponse_ = text; }
    quellon::Ref<quellon::Object> createObject(const std::string& progId);
    // The application calls it when a user logs in (naming him) or out: the session gets a new ID in this
    // very answer.
    std::string renewSessionID(bool loggedIn, std::optional<std::string> user);
    // A cookie of the application in this answer (a browser's device cookie): kept for that many
    // days, or while the browser runs when days is 0. A later call for the same name replaces it.
    void setCookie(const std::string& name, const std::string& value, int32_t days);

    // For tests.
    bool started() const { return started_; }
    ICompTable* compTable() const { return table_.get(); }
    IQLApTreeData* treeData() const { return treeData_.get(); }
    const std::map<int32_t, std::vector<int32_t>>& listeners() const { return listeners_; }

private:
    void log(int32_t level, const std::string& source, const std::string& text);
    std::string initText(const std::string& key);
    bool initSwitch(const std::string& key);
    std::string source(const char* method) const;

    void startSession();
    void createMainComponents();
    void loadBroadcastListeners();

    IAppTreeManager& tree();
    ICompTable& table();
    IQLApTreeData& data();

    // Message processing.
    void sendPhase(int32_t id, const char* receiver, int32_t flags, const quellon::Variant& data);
    void processMessages();
    // The recipients' IDs into ids (emptied first); false when nobody gets the message.
    bool recipientsOf(const quellon::Link<IQApMessage>& message, int32_t id, int32_t flags, std::vector<int32_t>& ids);
    // The message is handed to every recipient as it is, without a copy.
    void deliver(const quellon::Link<IQApMessage>& message, int32_t id, std::span<const int32_t> ids, int& step,
                 std::string& lastName);

    // The page.
    std::string makeBodyTag(const std::string& bodyTagValue);
    std::string pageHead();

    std::mutex requestLock_;
    std::unique_ptr<TMessageQueue> queue_;
    std::map<int32_t, std::vector<int32_t>> listeners_;
    // Per recorded init message still queued: how many components existed when
    // it was recorded. The ones created since have had it replayed already.
    std::map<const quellon::Object*, size_t> initMessageCut_;
    std::vector<std::string> headLines_, bodyParameters_;
    std::vector<int32_t> recipientIds_;  // room for the recipients of a message
    quellon::Variant self_;
    quellon::Variant globals_, initList_;
    quellon::Variant logManager_;
    quellon::Link<quellon::services::ITextLookup> texts_;  // the text manager
    quellon::Link<ILocalizerLanguage> language_;           // the session's localizer
    quellon::Variant moduleHost_;
    quellon::Link<IAppTreeManager> tree_;  // the application's, shared by its sessions
    quellon::Link<ICompTable> table_;
    quellon::Link<IQLApTreeData> treeData_;
    bool broadcastOnlyToListeners_ = false, belatedInstancing_ = false, performanceDiagnostics_ = false;
    std::string id_;
    std::string outputResponse_;
    std::vector<quellon::Variant> cookies_;  // the cookie records of the answer under way
    bool globalsSet_ = false, initListSet_ = false, started_ = false, killed_ = false;
};
