#include "demo/control/controller_first.h"

#include <set>

#include "platform/text/casefold.h"
#include "runtime/session/helpers/name_split.h"
#include "runtime/session/template_scanner.h"

namespace text = quellon::text;

namespace {

// The first component tag of a template's text; none for a text without components.
std::optional<TemplateTag> firstComponent(const std::string& body) {
    ParsedTemplate parsed = parseTemplate(body);
    for (TemplateTag& tag : parsed.tags)
        if (tag.component) return std::move(tag);
    return std::nullopt;
}

}  // namespace

std::optional<std::string> rootNotOpenedBy(const std::string& controller, const std::string& root, const TemplateSource& templateOf) {
    std::string own = splitName(root).second;
    std::shared_ptr<const std::string> body = templateOf(own);
    if (!body) return std::nullopt;
    // Down the first component of each template: a panel that comes first opens its own.
    std::set<std::string, text::ILess> seen{own};
    for (;;) {
        const std::optional<TemplateTag> first = firstComponent(*body);
        if (first && text::iequals(first->componentName, controller)) return std::nullopt;
        own = first ? splitName(first->componentName).second : std::string();
        const bool panel = first && text::iequals(first->param("class"), "QApComp.CPanel") && !own.empty();
        body = panel && seen.insert(own).second ? templateOf(own) : nullptr;
        if (!body)
            return "The focus root " + root + " begins with " + (first ? first->componentName : "no component") +
                   ", not with the controller " + controller + ": its posts would act before they are checked.";
    }
}
