#pragma once
// Small stand-ins for what a session talks to: recording components, a
// template manager over a map, a log manager that keeps its lines, a text
// manager and a localizer.
#include <functional>
#include <map>
#include <mutex>
#include <memory>
#include <string>
#include <vector>

#include "platform/automation/classinfo.h"
#include "runtime/session/helpers/component_drawing.h"
#include "runtime/session/helpers/message_receiver.h"
#include "runtime/session/qap_session.h"
#include "runtime/session/session.h"

// Every call a test component receives, in order, as "name:what".
extern std::vector<std::string> callLog;
// Per component name: what it does on a message (id, message object).
extern std::map<std::string, std::function<void(class TestComponent&, int32_t, quellon::Object&)>> messageHooks;

class TestComponent : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    ~TestComponent() override;

    void init(const quellon::Variant& globals, const std::string& name, const quellon::Variant& params);
    void onHTMLTagInit(const std::string& tag, const quellon::Variant& params);
    void processMessage(const quellon::Variant& mess);
    bool visible();
    void setVisible(bool v) { visible_ = v; }
    quellon::Variant onHTMLTag(const std::string& tag, const quellon::Variant& params, quellon::InOut<std::string> replace);
    std::string getResponse();
    std::string getResponseRepeat(const std::string& index);
    std::string name() const { return name_; }
    int32_t repeatCount() const { return repeatCount_; }
    std::string repeatIndex() const { return repeatIndex_; }
    void setRepeatIndex(const std::string& i) { repeatIndex_ = i; }

    quellon::Variant globals;
    std::string name_;
    std::string text_;
    bool visible_ = true;
    bool failVisible_ = false;
    bool failRepeat_ = false;
    int32_t repeatCount_ = 0;
    std::string repeatIndex_;
    std::shared_ptr<bool> gone;  // set when the component is destroyed
    static int destroyed;
};

// The same with the receiver and drawing faces ("Test.FaceComp"): the
// sessions deliver its messages and draw it early-bound, through the same
// members its table names. "Test.FaceCompByName" makes one behind a stand-in
// of another process, which answers by name only.
class FaceTestComponent final : public TestComponent, public IMessageReceiver, public IComponentDrawing {
public:
    const quellon::ClassInfo* classInfo() const noexcept override;
    const std::string& receiverName() const override { return name_; }
    void processMessage(const quellon::Variant& mess) override { TestComponent::processMessage(mess); }
    bool visible() override { return TestComponent::visible(); }
    int32_t repeatCount() const override { return TestComponent::repeatCount(); }
    void setRepeatIndex(const std::string& index) override { TestComponent::setRepeatIndex(index); }
    void onHTMLTag(const std::string& tag, const quellon::Variant& params, quellon::InOut<std::string> replace) override {
        TestComponent::onHTMLTag(tag, params, replace);
    }
    std::string getResponse() override { return TestComponent::getResponse(); }
    std::string getResponseRepeat(const std::string& index) override { return TestComponent::getResponseRepeat(index); }
};

// Templates of one tree whose components are all of class cls: repeats of
// repeats, a repeat that fails, a hidden container, a component whose
// visible fails, a focused container, and tags their owners answer.
std::map<std::string, std::string> oneClassTree(const std::string& cls);
// The texts with every cls made "C", for comparing what trees of two classes gave.
std::vector<std::string> withoutClass(std::vector<std::string> texts, const std::string& cls);

class FakeTemplates final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    bool GetTemplate(const std::string& name, quellon::InOut<std::string> text);
    std::map<std::string, std::string> templates;
};

// A template manager of this process: by name (for building a tree), and
// through its early-bound face, which hands a text shared and makes a new one
// only when the template's text changed.
class SharedTemplates final : public quellon::Object, public quellon::services::ITemplateTexts {
public:
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    bool GetTemplate(const std::string& name, quellon::InOut<std::string> text);
    std::shared_ptr<const std::string> sharedTemplate(std::string_view name) override;
    std::map<std::string, std::string> templates;
    int byName = 0;  // GetTemplate calls

private:
    std::map<std::string, std::shared_ptr<const std::string>, std::less<>> handed_;
};

// A text manager of this process, answering through its early-bound face only:
// "early <language>:<key>", and the key itself for the key "none".
class EarlyTexts final : public quellon::Object, public quellon::services::ITextLookup {
public:
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    bool textOf(const std::string& key, const quellon::Variant& language, std::string& text) override;
};

class FakeLog final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    void WriteLogLine(int16_t level, const std::string& source, int16_t code, const std::string& text);
    void WriteErrorLine(int32_t id, const std::string& text);
    // Lines as "level|source|text".
    std::vector<std::string> lines;
    // Safe beside a request that writes on another thread.
    bool contains(const std::string& part) const;
    void clear();

private:
    mutable std::mutex mutex_;
};

class FakeTexts final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    bool getText(const std::string& key, const quellon::Variant& language, quellon::InOut<std::string> text);
};

class FakeLocalizer final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    void init(const quellon::Variant& globals) { globals_ = globals; }
    std::string currentLanguage() const { return "EN"; }
    bool visible() const { return true; }
    void kill() {
        callLog.push_back("localizer:kill");
        if (failKill) throw quellon::AutomationError(quellon::E_FAIL, "localizer broke");
        globals_ = quellon::Variant();
    }
    quellon::Variant globals_;
    static bool failKill;
};

// Registers the object library's classes, the sessions and the fakes in this process.
void registerSessionClasses();
