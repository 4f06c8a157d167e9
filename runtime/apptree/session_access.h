#pragma once
// The calling session's component table and tree data for the length of one
// call: early-bound when they live in this process, by member name when they
// do not (a proxy of another process).
#include <cstdint>
#include <string_view>

#include "platform/automation/variant.h"
#include "runtime/apptree/icomp_table.h"
#include "runtime/session/helpers/tag_params.h"

class SessionAccess {
public:
    SessionAccess(IQLApTreeData* treeData, ICompTable* table) : treeData_(treeData), table_(table) {}
    // Either argument may be Empty for a member that does not use it; using it then fails.
    SessionAccess(const quellon::Variant& treeData, const quellon::Variant& table);

    quellon::Variant getComponent(int32_t id);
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
        if (table_) c.object_ = table_->componentObject(id, c.other_);
        else c.other_ = getComponent(id);
        return c;
    }
    void createComponent(int32_t id, bool sendInitMessages);
    bool componentExists(int32_t id);
    int32_t getFocusedChild(int32_t parentId);
    void setFocusedChild(int32_t parentId, int32_t childId);
    // The session's attribute tables when its tree data keeps them, else null.
    TagParamTables* tagParamTables() const;

private:
    IQLApTreeData* treeData_ = nullptr;
    ICompTable* table_ = nullptr;
    quellon::Variant treeDataByName_, tableByName_;
};
