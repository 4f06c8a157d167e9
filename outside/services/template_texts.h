#pragma once
// The template manager's early-bound face, for callers in its process that ask
// for the same templates at every page: the cached text itself is shared, so
// nothing is copied, and a caller that keeps what it made of a text can tell
// an unchanged template by its address.
#include <memory>
#include <string>
#include <string_view>

#include "platform/automation/api.h"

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
