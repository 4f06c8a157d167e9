#pragma once
// The calling session's component table and tree data for the length of one
// call: an early-bound caller lends its faces; a caller by name hands the
// objects, reached through links (early-bound in this process, else by name).
#include <cstdint>
#include <string_view>

#include "platform/automation/link.h"
#include "platform/automation/variant.h"
#include "runtime/apptree/iapp_tree_manager.h"
#include "runtime/session/helpers/tag_params.h"

class SessionAccess {
public:
    SessionAccess(IQLApTreeData* treeData, ICompTable* table) : treeData_(treeData), table_(table) {}
    // Either argument may be Empty for a member that does not use it; using it then fails.
    SessionAccess(const quellon::Variant& treeData, const quellon::Variant& table);

    quellon::Variant getComponent(int32_t id) { return table("getComponent").getComponent(id); }
    // The same for calls on the component, without a variant's copy when it
    // is an object of this process.
    class Component {
    public:
        // What calling forMember on the component gives when it is no object.
        quellon::Object& get(std::string_view forMember) {
            return object_ ? *object_ : quellon::objectOf(other_, forMember);
        }

    private:
        friend class SessionAccess;
        quellon::Ref<quellon::Object> object_;
        quellon::Variant other_;
    };
    Component component(int32_t id) {
        Component c;
        c.object_ = table("getComponent").componentObject(id, c.other_);
        return c;
    }
    void createComponent(int32_t id, bool sendInitMessages) {
        table("createComponent").createComponent(id, sendInitMessages);
    }
    bool componentExists(int32_t id) { return table("componentExists").componentExists(id); }
    int32_t getFocusedChild(int32_t parentId) { return treeData("getFocusedChild").getFocusedChild(parentId); }
    void setFocusedChild(int32_t parentId, int32_t childId) {
        treeData("setFocusedChild").setFocusedChild(parentId, childId);
    }
    // The session's attribute tables when its tree data keeps them, else null.
    TagParamTables* tagParamTables() const;

private:
    ICompTable& table(std::string_view forMember) { return table_ ? *table_ : tableLink_.need(forMember); }
    IQLApTreeData& treeData(std::string_view forMember) {
        return treeData_ ? *treeData_ : treeDataLink_.need(forMember);
    }

    // Lent by the caller for the call, or the faces of the links.
    IQLApTreeData* treeData_ = nullptr;
    ICompTable* table_ = nullptr;
    quellon::Link<IQLApTreeData> treeDataLink_;
    quellon::Link<ICompTable> tableLink_;
};
