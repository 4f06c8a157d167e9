#pragma once
// The tables a second-generation component is made from: its declaring tag's
// attributes (an HTable) and the tags of its template it is told about when
// it is made (an FTable of index, tagString, tagParams). The tree keeps one
// set of them for all sessions; a component gets copies of its own.
#include "platform/automation/object.h"

quellon::Ref<quellon::Object> newTagInitsTable();
void addTagInit(quellon::Object& table, const quellon::Variant& index, const quellon::Variant& tagString,
                const quellon::Variant& tagParams);
// A new HTable with the same keys and values; anything but an object comes back as it is.
quellon::Variant copyTable(const quellon::Variant& v);
// A new tag-inits table whose tagParams are copies too; anything but an object comes back as it is.
quellon::Variant copyTagInits(const quellon::Variant& v);
