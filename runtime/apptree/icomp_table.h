#pragma once
// What a second-generation session keeps of its own, as the application tree
// manager sees it: the session's component objects by component ID and the
// focused child of each of its focused containers. The session's objects
// implement these; callers reach them through links (platform/automation/
// link.h): early-bound when they live in this process, by member name
// otherwise. ByName<ICompTable> hands the tree manager on, so it lives beside
// the tree manager's adapter, in iapp_tree_manager.h.
#include <cstdint>
#include <utility>

#include "platform/automation/link.h"
#include "platform/automation/variant.h"
#include "runtime/session/helpers/component_links.h"

class IAppTreeManager;

// The application server's tree-data interface. Component IDs are the tree
// manager's; -1 stands for "no focused child".
class QUELLON_API IQLApTreeData {
public:
    virtual void setFocusedChild(int32_t parentID, int32_t childID) = 0;
    virtual int32_t getFocusedChild(int32_t parentID) = 0;

protected:
    ~IQLApTreeData() = default;
};

// The tree data of one session; it adds nothing to the server's interface.
class QUELLON_API ICompTreeData : public IQLApTreeData {
protected:
    ~ICompTreeData() = default;
};

// Tree data reached by name.
template <>
class quellon::ByName<IQLApTreeData> final : public IQLApTreeData {
public:
    explicit ByName(Object& o) : o_(o) {}
    Object& object() const { return o_; }
    void setFocusedChild(int32_t parentID, int32_t childID) override { o_.call("setFocusedChild", {parentID, childID}); }
    int32_t getFocusedChild(int32_t parentID) override { return o_.call("getFocusedChild", {parentID}).toI4(); }

private:
    Object& o_;
};

// The component table of one session. Members in slot order (dispatch ids 1 to 8).
class QUELLON_API ICompTable {
public:
    // Takes the tree's component table pattern; session is the session object
    // through which the table logs, globals the table handed to every component.
    virtual void init(IAppTreeManager& appTreeSvc, const quellon::Ref<quellon::Object>& session,
                      quellon::Variant& globals) = 0;
    // The session's component of that ID, created and initialised first when
    // the session does not have it yet; Empty for an ID outside the table.
    virtual quellon::Variant getComponent(int32_t handle) = 0;
    // The same as the session delivers to it and draws it: links that hold
    // the component, each calling one of its faces (empty links, holding
    // what getComponent gives, when that is no object). A table of this
    // process hands the links it found when it made the component.
    virtual quellon::Link<IMessageReceiver> receiver(int32_t handle) {
        return quellon::Link<IMessageReceiver>(getComponent(handle));
    }
    virtual quellon::Link<IComponentDrawing> drawing(int32_t handle) {
        return quellon::Link<IComponentDrawing>(getComponent(handle));
    }
    // Creates the component unless the session has it; a new component gets
    // the session's recorded init messages when sendInitMessages is set.
    virtual void createComponent(int32_t handle, bool sendInitMessages) = 0;
    virtual bool componentExists(int32_t handle) = 0;
    virtual void addInitMessage(const quellon::Variant& msg) = 0;
    // The IDs created so far, in creation order: Empty or an array from index 0.
    virtual quellon::Variant getExistIDs() = 0;
    virtual void releaseComponents() = 0;
    virtual void initComponents(IAppTreeManager& appTreeSvc) = 0;

protected:
    ~ICompTable() = default;
};
