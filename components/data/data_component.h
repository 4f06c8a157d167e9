#pragma once
// What the data components add to the common component base: the init list,
// event ids of their own, look-ups through the session, and the one place
// where ERP values become page text.
#include <string>

#include "components/basic/component.h"

namespace datamsg {
constexpr int32_t CLICK = 100;
constexpr int32_t KEYSET_COMMAND_CHANGED = 400;
constexpr int32_t KEYSET_POSITION_CHANGED = 420;
constexpr int32_t KEYSET_PAGESIZE_CHANGED = 430;
constexpr int32_t DATA_LOADED = 440;
// A browse's or detail's read failed: its data is the failure's code (an HRESULT).
constexpr int32_t DATA_UNREAD = 445;
}  // namespace datamsg

class TDataComponent : public TComponent {
public:
    // Data components only store the receiver's name; they never call it.
    void putMessageReceiver(const std::string& receiver) { messageReceiver_ = receiver; }
    // Whether a variant holds a live object.
    static bool assigned(const quellon::Variant& v) {
        const quellon::Variant& d = v.deref();
        return d.isObject() && d.object();
    }

protected:
    using TComponent::TComponent;

    // The name, globals, the four objects and the init list.
    void initData(const quellon::Variant& globals, const std::string& name);
    // The session's component of that name; Empty when it has none.
    quellon::Variant componentNamed(const std::string& name);
    // The component above this one in the session's tree.
    quellon::Variant parentComponent();
    // Appends a row-tag text: "<tr", " key=value" per tag parameter, ">".
    void appendRowTag(std::string& out, const quellon::Variant& tagParams);
    // The message text of whatever was caught.
    static std::string messageOf(const std::exception& e);

    quellon::Variant initList_;
};

// How a value of the module host's answer enters the page: texts escaped for
// HTML once, here; a byte array handed to the blob storage and shown as an
// image (its address escaped inside the tag); other values as they are.
// Sets sawBytes when the value was a byte array.
quellon::Variant pageValue(const quellon::Variant& value, const quellon::Variant& blobStorage, bool& sawBytes);
