/*
 * Turns the two variants of a call by name into session faces, and finds attribute tables only on
 * tree data implementing TagParamsHolder.
 */
#include "runtime/apptree/session_access.h"

using quellon::Variant;

SessionAccess::SessionAccess(const Variant& treeData, const Variant& table)
    : treeDataLink_(treeData), tableLink_(table) {
    treeData_ = treeDataLink_.get();
    table_ = tableLink_.get();
}

TagParamTables* SessionAccess::tagParamTables() const {
    auto* holder = dynamic_cast<TagParamsHolder*>(treeData_);
    return holder ? &holder->tagParamTables() : nullptr;
}
