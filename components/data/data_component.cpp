/*
 * Sets up what the data components share, finds other components through the session, and builds
 * row tags and page text. initData fills the globals first, because the init list is read from
 * them.
 */
#include "components/data/data_component.h"

#include "lib/ihtable.h"
#include "platform/text/html.h"

using quellon::Variant;

void TDataComponent::initData(const Variant& globals, const std::string& name) {
    initNames(globals, name);
    initList_ = tableValue(globals_, "initList");
}

Variant TDataComponent::componentNamed(const std::string& name) { return session().call("getComponent", {name}); }

Variant TDataComponent::parentComponent() { return session().call("getParentComponent", {name_}); }

void TDataComponent::appendRowTag(std::string& out, const Variant& tagParams) {
    out += "<tr";
    if (assigned(tagParams)) {
        const quellon::Link<IHTable> params(tagParams);
        const int32_t n = params->count();
        for (int32_t i = 0; i < n; ++i) {
            out += ' ';
            out += params->getKeyByIndex(i);
            out += '=';
            out += variantToText(params->getValueByIndex(i));
        }
    }
    out += '>';
}

std::string TDataComponent::messageOf(const std::exception& e) { return e.what(); }

Variant pageValue(const Variant& value, const Variant& blobStorage, bool& sawBytes) {
    const Variant& v = value.deref();
    if (v.isText()) return quellon::text::escapeHtml(v.text());
    if (!v.isBytes()) return v;
    // The flag is set here but never cleared, so the caller starts it at false; one flag can then
    // cover many values.
    sawBytes = true;
    Variant bytes = v;
    std::string address = quellon::objectOf(blobStorage, "makeBlobFile").call("makeBlobFile", {Variant::byRef(bytes)}).toText();
    // No address means no image, so the answer is empty text rather than a tag with an empty src.
    if (address.empty()) return std::string();
    std::string tag = "<img src=\"";
    quellon::text::appendEscapedHtml(tag, address);
    tag += "\" border=\"0\">";
    return tag;
}
