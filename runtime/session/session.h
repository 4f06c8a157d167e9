#pragma once
// TSession: the first-generation inner session. It owns the session's
// component tree, message queue and services for components, and turns one
// request into one page.
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "outside/services/template_texts.h"
#include "outside/services/text_lookup.h"
#include "platform/automation/classinfo.h"
#include "platform/automation/link.h"
#include "runtime/session/comp_table.h"
#include "runtime/session/helpers/message_queue.h"
#include "runtime/session/helpers/session_text.h"
#include "runtime/session/helpers/tag_params.h"
#include "runtime/session/template_scanner.h"

class TSession final : public quellon::Object, public ISessionTexts {
public:
    TSession();
    ~TSession() override;

    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    // Lifecycle and the request road.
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
    bool getSessionArchitecture(quellon::Out<quellon::Variant> treeArray);
    std::string outputResponse() const { return outputResponse_; }
    void setOutputResponse(const std::string& text) { outputResponse_ = text; }
    // The application calls it when a user logs in (naming him) or out: the session gets a new ID in this
    // very answer.
    std::string renewSessionID(bool loggedIn, std::optional<std::string> user);

    // For tests and the outer session.
    int32_t initPhase() const { return initPhase_; }
    const TComponentView* root() const { return root_; }

private:
    // Logging through the log manager; dropped when there is none.
    void log(int32_t level, const std::string& source, const std::string& text);
    std::string initText(const std::string& key);
    void afterInitStep(const char* source);

    // The tree.
    void loadComponents();
    TComponentView* loadComponent(const quellon::Variant& params, const std::string& name, bool focused, bool single,
                                  const std::string& progId, TComponentView* parent);
    TComponentView* createView(const quellon::Variant& params, const std::string& name, bool focused, bool single,
                               const std::string& progId, TComponentView* parent);
    // The template's text: null (with the log line) when the manager has none.
    std::shared_ptr<const std::string> fetchTemplate(const std::string& templateName);
    // The parse of the template a drawing uses (null, with the log lines, when
    // the manager has none or it is empty).
    std::shared_ptr<const ParsedTemplate> pageTemplate(const std::string& templateName);
    void createChildren(TComponentView* owner, const ParsedTemplate& t);
    void getResponse(std::string& page, TComponentView* view, const std::string& repeatIndex);
    std::string renderTag(TComponentView* owner, const TemplateTag& tag, TagParamTables::OfParse& tables,
                          const std::string& repeatIndex);
    quellon::Variant architectureOf(const TComponentView* view);

    // Message delivery.
    const std::vector<TComponentView*>& findViews(const std::string& receiver) const;
    TComponentView* getComponentView(const std::string& name, const char* source);
    void processMessages();
    void deliver(const quellon::Variant& message, int32_t id, const std::string& receiver, int32_t flags);
    // The components a message has reached: a message usually reaches a few,
    // found by a scan; a broadcast over many switches to a hash set.
    class SeenComponents {
    public:
        bool insert(const void* component);

    private:
        std::vector<const void*> few_;
        std::unordered_set<const void*> many_;
    };
    void collectRecipients(TComponentView* view, int32_t flags, std::vector<TComponentView*>& out, SeenComponents& seen);
    void setFocus(const std::string& receiver);

    // The page.
    std::string makeBodyTag(const std::string& bodyTagValue);
    std::string assemblePage();
    void sendPhase(int32_t id, const char* receiver, int32_t flags, const quellon::Variant& data);
    std::string errorLogFile();

    std::mutex requestLock_;
    std::unique_ptr<TCompTable> compTable_;
    std::unique_ptr<TMessageQueue> queue_;
    std::vector<std::string> headLines_;
    std::vector<std::string> bodyParameters_;
    int32_t initPhase_ = 0;
    quellon::Variant logManager_;
    quellon::Link<quellon::services::ITextLookup> texts_;               // the text manager
    quellon::Link<quellon::services::ITemplateTexts> templateTexts_;  // the template manager
    quellon::Link<ILocalizerLanguage> language_;                      // the session's localizer
    quellon::Variant globals_;
    quellon::Variant self_;
    quellon::Variant initList_;
    quellon::Variant moduleHost_;
    std::vector<std::unique_ptr<TComponentView>> views_;
    TComponentView* root_ = nullptr;
    std::string id_;
    std::string frameName_;
    int32_t accessMode_ = 0;
    std::string outputResponse_;
    TemplateCache templates_;
    TagParamTables tagParams_;
    mutable std::unordered_map<std::string, std::vector<TComponentView*>, quellon::text::IHash, quellon::text::IEqual>
        viewsByReceiver_;
    bool killed_ = false;
};
