#include "demo/control/controller_first.h"

#include <map>
#include <set>

#include "platform/text/casefold.h"
#include "runtime/session/helpers/name_split.h"
#include "runtime/session/template_scanner.h"

namespace text = quellon::text;

namespace {

// The first component tag of each template asked for, each template read once.
class FirstComponents {
public:
    explicit FirstComponents(const TemplateSource& templateOf) : templateOf_(templateOf) {}
    // Null with found false for no such template; null with found true for one without components.
    std::optional<TemplateTag> of(const std::string& name, bool& found) {
        auto it = known_.find(name);
        if (it == known_.end()) {
            Known k;
            if (std::shared_ptr<const std::string> body = templateOf_(name)) {
                k.found = true;
                ParsedTemplate parsed = parseTemplate(*body);
                for (TemplateTag& tag : parsed.tags)
                    if (tag.component) {
                        k.first = std::move(tag);
                        break;
                    }
            }
            it = known_.emplace(name, std::move(k)).first;
        }
        found = it->second.found;
        return it->second.first;
    }

private:
    struct Known {
        bool found = false;
        std::optional<TemplateTag> first;
    };
    const TemplateSource& templateOf_;
    std::map<std::string, Known, text::ILess> known_;
};

}  // namespace

std::optional<std::string> pageNotOpenedBy(const std::string& controller, const std::vector<std::string>& pages,
                                           const TemplateSource& templateOf) {
    FirstComponents firsts(templateOf);
    for (const std::string& page : pages) {
        bool found = false;
        const std::string own = splitName(page).second;
        std::optional<TemplateTag> first = firsts.of(own, found);
        if (!found) continue;
        // Down the first component of each template: a panel that comes first opens its own.
        std::set<std::string, text::ILess> seen{own};
        while (!first || !text::iequals(first->componentName, controller)) {
            const std::string inner = first ? splitName(first->componentName).second : std::string();
            std::optional<TemplateTag> next;
            if (first && text::iequals(first->param("class"), "QApComp.CPanel") && !inner.empty() &&
                seen.insert(inner).second)
                next = firsts.of(inner, found);
            if (!next || !found)
                return "The page " + page + " begins with " + (first ? first->componentName : "no component") +
                       ", not with the controller " + controller + ": its posts would act before they are checked.";
            first = std::move(next);
        }
    }
    return std::nullopt;
}
