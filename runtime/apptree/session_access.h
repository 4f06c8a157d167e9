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
    // Lives for one call where it is made: a copy or a move would keep the
    // faces of links that its source lets go.
    SessionAccess(const SessionAccess&) = delete;
    SessionAccess& operator=(const SessionAccess&) = delete;

    quellon::Variant getComponent(int32_t id) { return table("getComponent").getComponent(id); }
    // The component as the drawing calls it.
    quellon::Link<IComponentDrawing> drawing(int32_t id) { return table("getComponent").drawing(id); }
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
