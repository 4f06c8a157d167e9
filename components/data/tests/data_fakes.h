#pragma once
// What the data component tests run against besides the components' session
// double: a module host answering from a table of records, a blob storage,
// viewers and a style formatter that write down what they see.
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "components/basic/tests/comp_fakes.h"
#include "platform/automation/factory.h"

using quellon::text::ILess;

// What happened, in order, across the session and the viewers: "msg 420:7", "update ks1".
extern std::vector<std::string> events;

// The module host: key sets as scripted, records by key with fields by name.
class ScriptedHost final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    void init(const quellon::Variant&) {}
    quellon::Variant makeKeySet(const quellon::Variant& command, const quellon::Variant& params);
    quellon::Variant makeCalcResultSet(const quellon::Variant& command, const quellon::Variant& params,
                                       const quellon::Variant& calcTable, const quellon::Variant& fields);

    quellon::Variant keys;                // the key set answer
    std::map<std::string, std::map<std::string, quellon::Variant, ILess>> records;
    quellon::Variant answer;              // answered as it is when not Empty
    int32_t extraColumns = 0;             // columns past the requested ones
    bool fail = false;
    quellon::HRESULT failCode = quellon::E_FAIL;  // the code of a data command's failure
    // What the last data command was asked.
    std::string lastCommand, lastKeyset;
    std::vector<std::string> lastFields;
    int calls = 0;
};

class FakeBlob final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    std::string makeBlobFile(const quellon::Variant& bytes);
    std::string address = "files/x.gif";
    int calls = 0;
};

// A viewer of a key set or a message receiver: writes "update <name>" to events.
class Viewer final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    std::string name() const { return name_; }
    void update();
    std::string name_;
    bool fail = false;
};

// Answers a row tag's attributes from the values its cells show.
class StyleFormatter final : public quellon::Object {
public:
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    std::string getFormat(const quellon::Variant& cells, int32_t rowKind);
    std::string bindKey = "norm.1";  // the cell whose value picks the colour
};

void registerDataClasses();
// A one-dimensional array of texts from lower upwards.
quellon::Variant textArray(const std::vector<std::string>& values, int32_t lower = 0);

// Components made by progID against one session double, released at the end.
class DataHarness {
public:
    DataHarness();
    ~DataHarness();
    // Initialised with the tag's attributes; parent names the component above it.
    quellon::Object& create(const std::string& progId, const std::string& name, const Fields& params = {},
                            const std::string& parent = "");
    void send(quellon::Object& c, int32_t id, const quellon::Variant& data = quellon::Variant());
    void post(quellon::Object& c, const Fields& fields);
    // One tag through onHTMLTag, starting from an empty text.
    std::string tag(quellon::Object& c, const std::string& tagName, const Fields& params = {});

    // The messages sent so far as "id:receiver:data".
    std::vector<std::string> sent() const;

    quellon::Ref<FakeSession> session;
    // What events notes beside each message sent, when set.
    std::function<std::string()> note;
    quellon::Ref<ScriptedHost> host;
    quellon::Ref<FakeBlob> blob;
    quellon::Ref<FakeLog> log;
    quellon::Variant globals;

private:
    std::vector<quellon::Ref<quellon::Object>> made_;
};
