#pragma once
// The template manager's early-bound face, for callers in its process that ask
// for the same templates at every page: the cached text itself is shared, so
// nothing is copied, and a caller that keeps what it made of a text can tell
// an unchanged template by its address.
#include <memory>
#include <string>
#include <string_view>

#include "platform/automation/api.h"
#include "platform/automation/link.h"

namespace quellon::services {

class QUELLON_API ITemplateTexts {
public:
    // The template's text after the exchange rules, never changed once handed
    // out (a changed file gives a new text); null when there is no such template.
    virtual std::shared_ptr<const std::string> sharedTemplate(std::string_view name) = 0;

protected:
    ~ITemplateTexts() = default;
};

}  // namespace quellon::services

// A template manager reached by name: GetTemplate, a text of its own at
// every call (the parse cache then compares the texts).
template <>
class quellon::ByName<quellon::services::ITemplateTexts> final : public quellon::services::ITemplateTexts {
public:
    explicit ByName(Object& o) : o_(o) {}
    std::shared_ptr<const std::string> sharedTemplate(std::string_view name) override {
        Variant text = "";
        Variant args[2] = {std::string(name), Variant::byRef(text)};
        if (!o_.invokeByName("GetTemplate", MethodOrGet, args).toBool()) return nullptr;
        return std::make_shared<const std::string>(std::move(text).toText());
    }

private:
    Object& o_;
};
