#include "runtime/apptree/session_access.h"

using quellon::Variant;

SessionAccess::SessionAccess(const Variant& treeData, const Variant& table) {
    const Variant& td = treeData.deref();
    const Variant& ct = table.deref();
    if (td.isObject() && td.object()) treeData_ = quellon::query<IQLApTreeData>(td.object());
    if (ct.isObject() && ct.object()) table_ = quellon::query<ICompTable>(ct.object());
    if (!treeData_) treeDataByName_ = td;
    if (!table_) tableByName_ = ct;
}

Variant SessionAccess::getComponent(int32_t id) {
    if (table_) return table_->getComponent(id);
    return quellon::objectOf(tableByName_, "getComponent").call("getComponent", {id});
}

void SessionAccess::createComponent(int32_t id, bool sendInitMessages) {
    if (table_) return table_->createComponent(id, sendInitMessages);
    quellon::objectOf(tableByName_, "createComponent").call("createComponent", {id, sendInitMessages});
}

bool SessionAccess::componentExists(int32_t id) {
    if (table_) return table_->componentExists(id);
    return quellon::objectOf(tableByName_, "componentExists").call("componentExists", {id}).toBool();
}

int32_t SessionAccess::getFocusedChild(int32_t parentId) {
    if (treeData_) return treeData_->getFocusedChild(parentId);
    return quellon::objectOf(treeDataByName_, "getFocusedChild").call("getFocusedChild", {parentId}).toI4();
}

void SessionAccess::setFocusedChild(int32_t parentId, int32_t childId) {
    if (treeData_) return treeData_->setFocusedChild(parentId, childId);
    quellon::objectOf(treeDataByName_, "setFocusedChild").call("setFocusedChild", {parentId, childId});
}

TagParamTables* SessionAccess::tagParamTables() const {
    auto* holder = dynamic_cast<TagParamsHolder*>(treeData_);
    return holder ? &holder->tagParamTables() : nullptr;
}
