#pragma once
// What a second-generation session keeps of its own beside the shared tree:
// its component objects by component ID (TCompTable) and the focused child
// of each of its focused containers (TCompTreeData). The tree manager calls
// both early-bound; a caller in another process reaches them by name.
#include <cstdint>
#include <deque>
#include <string>
#include <utility>
#include <vector>

#include "platform/automation/classinfo.h"
#include "runtime/apptree/iapp_tree_manager.h"
#include "runtime/apptree/icomp_table.h"
#include "runtime/session/helpers/tag_params.h"

// In a namespace of their own: the first-generation session has a component
// table of that name too, and the tests link both.
namespace qlap {

class TCompTable final : public quellon::Object, public ICompTable {
public:
    ~TCompTable() override;

    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    // ICompTable
    void init(IAppTreeManager& appTreeSvc, const quellon::Ref<quellon::Object>& session, quellon::Variant& globals) override;
    quellon::Variant getComponent(int32_t handle) override;
    quellon::Link<IMessageReceiver> receiver(int32_t handle) override;
    quellon::Link<IComponentDrawing> drawing(int32_t handle) override;
    void createComponent(int32_t handle, bool sendInitMessages) override;
    bool componentExists(int32_t handle) override;
    void addInitMessage(const quellon::Variant& msg) override;
    quellon::Variant getExistIDs() override;
    void releaseComponents() override;
    void initComponents(IAppTreeManager& appTreeSvc) override;

private:
    // The members as called by name: the tree manager may then be a proxy.
    void initByName(const quellon::Variant& appTreeSvc, const quellon::Variant& session, quellon::InOut<quellon::Variant> globals);
    void initComponentsByName(const quellon::Variant& appTreeSvc);

    void takePattern(quellon::Variant pattern);
    // The entry of that handle, its component made first; null outside the table.
    const ComponentLinks* entry(int32_t handle);
    // The entry of that handle, made empty first if need be; null outside the table.
    ComponentLinks* slot(int32_t handle, bool make);
    void createFrom(const quellon::Variant& notBelatedIDs);
    bool belatedInstancing() const;
    void log(const std::string& source, const std::string& text);

    quellon::Variant initMessages_;  // HTable: message id as text to the last message of that id
    // The tree's rows as the tree manager hands them; the tables in them are
    // only read (they may be the tree's own, shared by every session).
    quellon::Variant pattern_;
    // The component of a row sits at made_[place_[row] - 1]; place 0: never
    // made. Most rows are never made in a session, and an entry is large: in
    // a deque, growing leaves no room of half the made ones unused.
    std::vector<int32_t> place_;
    std::deque<ComponentLinks> made_;
    std::vector<int32_t> existIDs_;
    quellon::Variant globals_;
    quellon::Ref<quellon::Object> session_;
};

class TCompTreeData final : public quellon::Object, public ICompTreeData, public TagParamsHolder {
public:
    static const quellon::ClassInfo& staticClassInfo();
    const quellon::ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    void setFocusedChild(int32_t parentID, int32_t childID) override;
    int32_t getFocusedChild(int32_t parentID) override;

private:
    std::vector<std::pair<int32_t, int32_t>> focus_;  // parent ID, focused child ID
};

}  // namespace qlap
