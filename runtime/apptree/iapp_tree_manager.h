#pragma once
// The application tree manager's two early-bound faces: the one its sessions
// use, and the service interface through which the application server drives
// it like its other global objects.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/automation/factory.h"
#include "platform/automation/link.h"
#include "platform/automation/object.h"
#include "runtime/apptree/icomp_table.h"

// Members in slot order (dispatch ids 1 to 12). Every member fails with an
// AutomationError when the tree is needed and there is none.
class QUELLON_API IAppTreeManager {
public:
    // Rows by component ID: progID, name, parameter table, tag-inits table
    // (or Empty), Empty. Each call gives the caller tables of its own.
    virtual quellon::Variant getCompTablePattern() = 0;
    // -1 when the name or path finds no component.
    virtual int32_t getComponentID(const std::string& name) = 0;
    virtual int32_t getParentComponentID(const std::string& childName) = 0;
    // An HTable of the children's names and IDs; Empty when the parent is not found.
    virtual quellon::Variant getChildComponentIDs(const std::string& parentName) = 0;
    virtual int32_t getFocusedComponentID(const std::string& name, IQLApTreeData& compTreeData) = 0;
    // Answers nothing: the out-parameters stay as the caller passed them.
    virtual void getTreeArchitecture(quellon::Variant& treeArray, ICompTable& compTable, IQLApTreeData& compTreeData,
                                     bool& result) = 0;
    virtual void setComponentFocus(const std::string& receiver, IQLApTreeData& compTreeData, ICompTable& compTable) = 0;
    // A one-dimensional array of component IDs, or Empty when nobody gets the message.
    virtual quellon::Variant getMsgReceiverIDs(const quellon::Variant& msg, IQLApTreeData& compTreeData,
                                               ICompTable& compTable) = 0;
    // The prefix followed by the rendering of the root.
    virtual std::string getResponse(const std::string& responsePrefix, IQLApTreeData& compTreeData,
                                    ICompTable& compTable) = 0;
    // The session's architecture table.
    virtual quellon::Variant buildComponentTree(ICompTable& compTable) = 0;
    virtual quellon::Variant getNotBelatedInstancingIDs() = 0;
    // Pairs (message id, component name) declared by the init values.
    virtual quellon::Variant getBroadcastListeners() = 0;

    // Not a member by name: the CompTablePattern itself, shared by every
    // session of this process. Its tables are the tree's, only to be read: a
    // session copies a row's tables when it makes that row's component.
    virtual quellon::Variant sharedCompTablePattern() = 0;
    // Not a member by name: getMsgReceiverIDs for a caller of this process
    // that has read the message's id, receiver and flags, with the IDs in
    // ids (emptied first); false when nobody gets the message.
    virtual bool msgReceiverIDs(int32_t id, const std::string& receiver, int32_t flags, IQLApTreeData& compTreeData,
                                ICompTable& compTable, std::vector<int32_t>& ids) = 0;

protected:
    ~IAppTreeManager() = default;
};

// A tree manager reached by name (another process's): the session's objects
// go with the calls as the objects behind their faces.
template <>
class quellon::ByName<IAppTreeManager> final : public IAppTreeManager {
public:
    explicit ByName(Object& o) : o_(o) {}
    Object& object() const { return o_; }
    Variant getCompTablePattern() override { return o_.call("getCompTablePattern"); }
    int32_t getComponentID(const std::string& name) override { return o_.call("getComponentID", {name}).toI4(); }
    int32_t getParentComponentID(const std::string& childName) override {
        return o_.call("getParentComponentID", {childName}).toI4();
    }
    Variant getChildComponentIDs(const std::string& parentName) override {
        return o_.call("getChildComponentIDs", {parentName});
    }
    int32_t getFocusedComponentID(const std::string& name, IQLApTreeData& compTreeData) override {
        return o_.call("getFocusedComponentID", {name, Variant(objectBehind(compTreeData))}).toI4();
    }
    void getTreeArchitecture(Variant& treeArray, ICompTable& compTable, IQLApTreeData& compTreeData,
                             bool& result) override {
        Variant answer = result;
        o_.call("getTreeArchitecture", {Variant::byRef(treeArray), Variant(objectBehind(compTable)),
                                        Variant(objectBehind(compTreeData)), Variant::byRef(answer)});
        result = answer.toBool();
    }
    void setComponentFocus(const std::string& receiver, IQLApTreeData& compTreeData, ICompTable& compTable) override {
        o_.call("setComponentFocus", {receiver, Variant(objectBehind(compTreeData)), Variant(objectBehind(compTable))});
    }
    Variant getMsgReceiverIDs(const Variant& msg, IQLApTreeData& compTreeData, ICompTable& compTable) override {
        return o_.call("getMsgReceiverIDs",
                       {msg, Variant(objectBehind(compTreeData)), Variant(objectBehind(compTable))});
    }
    std::string getResponse(const std::string& responsePrefix, IQLApTreeData& compTreeData,
                            ICompTable& compTable) override {
        return o_.call("getResponse", {responsePrefix, Variant(objectBehind(compTreeData)),
                                       Variant(objectBehind(compTable))})
            .toText();
    }
    Variant buildComponentTree(ICompTable& compTable) override {
        return o_.call("buildComponentTree", {Variant(objectBehind(compTable))});
    }
    Variant getNotBelatedInstancingIDs() override { return o_.call("getNotBelatedInstancingIDs"); }
    Variant getBroadcastListeners() override { return o_.call("getBroadcastListeners"); }
    // By name the caller gets tables of its own, which it only reads all the same.
    Variant sharedCompTablePattern() override { return o_.call("getCompTablePattern"); }
    // By name the tree reads the question from a message: one that carries
    // what the caller read.
    bool msgReceiverIDs(int32_t id, const std::string& receiver, int32_t flags, IQLApTreeData& compTreeData,
                        ICompTable& compTable, std::vector<int32_t>& ids) override {
        ids.clear();
        Ref<Object> question = createObject("QApLib.QApMessage");
        question->call("init", {id, Variant(), receiver, flags, Variant()});
        Variant found = getMsgReceiverIDs(Variant(question), compTreeData, compTable);
        if (found.isArray())
            for (const Variant& e : found.array().elements()) ids.push_back(e.toI4());
        return !ids.empty();
    }

private:
    Object& o_;
};

// A component table reached by name.
template <>
class quellon::ByName<ICompTable> final : public ICompTable {
public:
    explicit ByName(Object& o) : o_(o) {}
    Object& object() const { return o_; }
    void init(IAppTreeManager& appTreeSvc, const Ref<Object>& session, Variant& globals) override {
        o_.call("init", {Variant(objectBehind(appTreeSvc)), Variant(session), Variant::byRef(globals)});
    }
    Variant getComponent(int32_t handle) override { return o_.call("getComponent", {handle}); }
    void createComponent(int32_t handle, bool sendInitMessages) override {
        o_.call("createComponent", {handle, sendInitMessages});
    }
    bool componentExists(int32_t handle) override { return o_.call("componentExists", {handle}).toBool(); }
    void addInitMessage(const Variant& msg) override { o_.call("addInitMessage", {msg}); }
    Variant getExistIDs() override { return o_.call("getExistIDs"); }
    void releaseComponents() override { o_.call("releaseComponents"); }
    void initComponents(IAppTreeManager& appTreeSvc) override {
        o_.call("initComponents", {Variant(objectBehind(appTreeSvc))});
    }

private:
    Object& o_;
};

// The application server's service interface, in slot order. The answers are
// the members' Value out-parameters.
class QUELLON_API IQLApAppService {
public:
    virtual bool initService(const std::string& params, const quellon::Variant& logManager) = 0;
    // A two-dimensional array: the key in the lowest column, the object four columns further.
    virtual bool setGlobalObjects(const quellon::Variant& globalObjects) = 0;
    // A one-dimensional array of "name=value" texts.
    virtual bool setInitValues(const quellon::Variant& initValues) = 0;
    virtual bool quitService() = 0;
    virtual void releaseGlobalObjects() = 0;
    virtual void refreshService() = 0;

protected:
    ~IQLApAppService() = default;
};
