#pragma once
// The application tree manager's two early-bound faces: the one its sessions
// use, and the service interface through which the application server drives
// it like its other global objects.
#include <cstdint>
#include <string>
#include <vector>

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
