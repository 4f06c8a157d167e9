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
    // The component as the drawing calls it.
    quellon::Link<IComponentDrawing> drawing(int32_t id) {
        return table_ ? table_->drawing(id) : quellon::Link<IComponentDrawing>(getComponent(id));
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
