// Building the component tree from templates and rendering it.
#include "platform/automation/factory.h"
#include "platform/text/casefold.h"
#include "runtime/session/helpers/name_split.h"
#include "runtime/session/helpers/template_text.h"
#include "runtime/session/session.h"

using quellon::Ref;
using quellon::Variant;
namespace text = quellon::text;

namespace {

Ref<quellon::Object> newTable() { return quellon::createObject("QApLib.HTable"); }

// The full name goes along so that an error can say which component was meant.
quellon::Object& componentOf(const TComponentView* view) {
    return quellon::objectOf(view->component(), view->fullName);
}

IComponentDrawing& drawingOf(const TComponentView* view) { return view->links().drawing.need(view->fullName); }

const std::string& progIdOf(const TComponentView* view) {
    // A static empty string, since the function returns a reference and a view may have no
    // wrapper.
    static const std::string none;
    return view->wrapper ? view->wrapper->progId : none;
}

}  // namespace

// Called by afterInitStep when both set-up calls have been made. The localizer is created before
// the tree, because components may ask the session for it while they are being loaded.
void TSession::loadComponents() {
    if (root_) {
        log(3, "TSession.loadComponents", "Method \"LoadComponents\" are called more than once!");
        return;
    }
    Ref<quellon::Object> loc = quellon::createObject("QApComp.CLocalizer");
    language_.set(loc);
    loc->call("init", {globals_});

    // The root has no tag in a template, so the name and class a tag would supply are put together
    // here.
    Ref<quellon::Object> params = newTable();
    params->call("add", {"name", "main.main"});
    params->call("add", {"class", "QApComp.CPanel"});
    std::string behavior = initText("main.behavior");
    if (behavior.empty()) behavior = initText("main.behaviour");
    bool focused = text::iequals(behavior, "focused");
    // root_ is assigned only when the whole tree has been loaded. Until then findViews has no root
    // to start from and finds nothing.
    root_ = loadComponent(params, "main.main", focused, false, "QApComp.CPanel", nullptr);
}

std::shared_ptr<const std::string> TSession::fetchTemplate(const std::string& templateName) {
    return templateTextOf(templateTexts_.need("GetTemplate"), templateName, "TSession.loadComponent",
                          [this](int32_t level, const char* source, const std::string& line) { log(level, source, line); });
}

// The text is fetched for each drawing and handed to the cache together with the name. getResponse
// takes null as the sign to let the component draw itself.
std::shared_ptr<const ParsedTemplate> TSession::pageTemplate(const std::string& templateName) {
    std::shared_ptr<const std::string> text = fetchTemplate(templateName);
    if (!text || text->empty()) return nullptr;
    return templates_.get(templateName, std::move(text));
}

// Loads depth first: createView makes the view, then createChildren comes back here for each
// component tag in its template. The template is named by the part after the first dot, so
// "left.menu" uses menu. A blank template leaves the view without children.
TComponentView* TSession::loadComponent(const Variant& params, const std::string& name, bool focused, bool single,
                                        const std::string& progId, TComponentView* parent) {
    std::string templateName = afterFirstDot(name);
    std::shared_ptr<const std::string> templateText;
    if (!text::trim(templateName).empty()) templateText = fetchTemplate(templateName);

    // The full name is joined to the parent's path of first parts: left.menu below main is looked
    // up as "main/left.menu", while the path it hands to its own children is "main/left".
    // createView registers the same string, and the two must stay alike.
    std::string path = parent ? parent->firstPartPath + "/" + name : name;
    TComponentView* view = compTable_->find(path, single);
    // A view that already exists is returned as it is: it keeps its first parent and parameters,
    // and its children are not built again. This is how one view can appear among the children of
    // several owners.
    if (view) return view;
    view = createView(params, name, focused, single, progId, parent);
    if (templateText && !text::trim(*templateText).empty())
        createChildren(view, *templates_.get(templateName, std::move(templateText)));
    return view;
}

TComponentView* TSession::createView(const Variant& params, const std::string& name, bool focused, bool single,
                                     const std::string& progId, TComponentView* parent) {
    viewsByReceiver_.clear();  // lookups made while the tree grows are stale now
    // views_ owns the views, and the tree, the lookup cache and the component table use plain
    // pointers. These stay valid when the vector grows, because only the unique_ptrs move.
    auto owned = std::make_unique<TComponentView>();
    TComponentView* v = owned.get();
    views_.push_back(std::move(owned));
    v->focused = focused;
    v->single = single;
    auto [first, templ] = splitName(name);
    v->firstPart = first;
    v->templateName = templ;
    v->fullName = name;
    v->parent = parent;
    v->firstPartPath = parent ? parent->firstPartPath + "/" + first : first;
    v->registeredPath = parent ? parent->firstPartPath + "/" + name : name;
    if (params.isObject() && params.object()) {
        quellon::Object& p = *params.object();
        int32_t n = p.call("count").toI4();
        for (int32_t i = 0; i < n; ++i) {
            // Flattens the parameters to text such as "name#left.menu;class#X;", which
            // architectureOf later makes part of its key.
            v->paramText += p.call("getKeyByIndex", {i}).toText() + "#" + p.call("getValueByIndex", {i}).toText() + ";";
        }
    }
    // Comes last, so that the component table receives a view whose names, paths and parent are
    // already filled in.
    v->handle = compTable_->add(v, params, single, progId);
    return v;
}

// Whether the template is the owner's own or one of its ancestors' (a template
// that would contain itself).
static bool recurrent(const TComponentView* owner, const std::string& templateName) {
    for (const TComponentView* v = owner; v; v = v->parent)
        if (text::iequals(v->templateName, templateName)) return true;
    return false;
}

// Children are added in the order of their tags, which is also the order in which renderTag looks
// for them. The owner is told of each tag through onHTMLTagInit, plain tags and refused components
// included, and for a component tag only after the child has been loaded.
void TSession::createChildren(TComponentView* owner, const ParsedTemplate& t) {
    for (const TemplateTag& tag : t.tags) {
        if (tag.component) {
            const std::string& name = tag.componentName;
            std::string progId = tag.param("class");
            bool single = text::iequals(tag.param("instance"), "single");
            std::string behavior = tag.param("behavior");
            if (behavior.empty()) behavior = tag.param("behaviour");
            bool focused = text::iequals(behavior, "focused");
            // Must be checked before loadComponent. If the template menu held a component x.menu,
            // loading it would open menu again, one level deeper each time, without end.
            if (recurrent(owner, afterFirstDot(name))) {
                log(3, "TSession.onHTMLTagCreate",
                    "Error! Recurrent use of template! Component \"" + name + "\", placed in component's \"" +
                        owner->fullName + "\" template uses template used by some component called previously.");
            } else {
                Ref<quellon::Object> params = stringsToHTable(tag.params);
                TComponentView* child = loadComponent(params, name, focused, single, progId, owner);
                owner->children.push_back(child);
            }
        }
        try {
            componentOf(owner).call("onHTMLTagInit", {tag.name, stringsToHTable(tag.params)});
        } catch (const std::exception& e) {
            log(3, "TSession.onHTMLTagCreate",
                "Component " + progIdOf(owner) +
                    " has not implemented correctly method \"onHTMLTagInit(tagString as String,tagParams as "
                    "QApLib.HTable)\"! [Error message: " +
                    e.what() + "]");
        }
    }
}

// A view without a usable template is drawn by its component; otherwise its template is scanned
// and renderTag supplies the text for each tag, calling back here for child components.
// repeatIndex is empty outside repetitions.
void TSession::getResponse(std::string& page, TComponentView* view, const std::string& repeatIndex) {
    std::shared_ptr<const ParsedTemplate> parsed;
    if (!text::trim(view->templateName).empty()) parsed = pageTemplate(view->templateName);
    if (!parsed) {
        try {
            IComponentDrawing& c = drawingOf(view);
            if (!c.visible()) return;
            if (repeatIndex.empty()) {
                page += c.getResponse();
                return;
            }
            // A component that fails on the repeat call is asked for its plain response instead.
            // If that fails as well, the error is logged and the view adds nothing to the page.
            std::string r;
            try {
                r = c.getResponseRepeat(repeatIndex);
            } catch (const std::exception&) {
                r = c.getResponse();
            }
            page += r;
        } catch (const std::exception& e) {
            log(3, "TSession.getResponse",
                "Component " + progIdOf(view) + " has not correctly implemented the method \"getResponse as String\"! [Error message: " +
                    e.what() + "]");
        }
        return;
    }
    // With a template, errors travel up to the parent's handler or the page.
    IComponentDrawing& c = drawingOf(view);
    // Set before asking for visibility, so a component can be visible in one repetition and hidden
    // in another.
    c.setRepeatIndex(repeatIndex);
    if (!c.visible()) return;
    std::shared_ptr<TagParamTables::OfParse> tables = tagParams_.of(parsed);
    // The text is added only when the scan has finished, so an exception part way through leaves
    // no fragment of this view on the page.
    page += scanTemplate(*parsed, [&](const TemplateTag& tag) { return renderTag(view, tag, *tables, repeatIndex); });
}

std::string TSession::renderTag(TComponentView* owner, const TemplateTag& tag, TagParamTables::OfParse& tables,
                                const std::string& repeatIndex) {
    std::string replacement;
    if (tag.component) {
        const std::string& name = tag.componentName;
        std::vector<TComponentView*> candidates;
        // A focused owner shows at most one child: a component tag naming any other child starts
        // with an empty replacement.
        if (owner->focused) {
            if (owner->focusedChild && text::iequals(owner->focusedChild->fullName, name)) candidates.push_back(owner->focusedChild);
        } else {
            for (TComponentView* child : owner->children)
                if (text::iequals(child->fullName, name)) candidates.push_back(child);
        }
        // Candidates share the tag's name. The first that draws without an exception is used, and
        // the next is tried only after a failure. Drawing into a separate string throws away what
        // a failed one had already produced.
        for (TComponentView* child : candidates) {
            try {
                int32_t n = 0;
                try {
                    n = drawingOf(child).repeatCount();
                } catch (const std::exception&) {
                    // A component that cannot give a repeat count is drawn once, like one that
                    // reports 0.
                    n = 0;
                }
                std::string out;
                if (n < 1) {
                    getResponse(out, child, repeatIndex);
                } else {
                    // Nested repetitions build a dotted index. Three repetitions inside the second
                    // outer one give "2.1", "2.2" and "2.3"; at the outermost level they are "1",
                    // "2" and "3".
                    for (int32_t i = 1; i <= n; ++i)
                        getResponse(out, child, repeatIndex.empty() ? std::to_string(i) : repeatIndex + "." + std::to_string(i));
                }
                replacement += out;
                break;
            } catch (const std::exception& e) {
                log(2, "TSession.onHTMLTag", std::string(" [Error message: ") + e.what() + "]");
            }
        }
    }
    // The owner has the last word on each tag and may replace the child's drawing. It works on a
    // copy, so if the call fails the text drawn so far is kept.
    try {
        Variant rep = replacement;
        drawingOf(owner).onHTMLTag(tag.name, tables.tableFor(tag), quellon::InOut<std::string>(&rep));
        replacement = std::move(rep).toText();
    } catch (const std::exception& e) {
        log(3, "TSession.onHTMLTag",
            "Component " + progIdOf(owner) +
                " has not correctly implemented method \"onHTMLTag(tagString as String,tagParams as QApLib.HTable,byRef "
                "replaceText as String)\"! [Error message: " +
                e.what() + "]");
    }
    return replacement;
}

// Returns a table with exactly one entry. The key joins first part, template, class, path,
// parameters and instance kind, as in "left|menu|X|main/left.menu|name#left.menu;|multi". The
// value is a table of the children's entries, or empty for a view without children.
Variant TSession::architectureOf(const TComponentView* view) {
    Ref<quellon::Object> table = newTable();
    std::string key = view->firstPart + "|" + view->templateName + "|" + progIdOf(view) + "|" + view->registeredPath + "|" +
                      view->paramText + "|" + (view->single ? "single" : "multi");
    Variant children;
    if (!view->children.empty()) {
        Ref<quellon::Object> sub = newTable();
        for (const TComponentView* child : view->children) {
            Variant c = architectureOf(child);
            // Each child contributes its own single entry.
            quellon::Object& ct = *c.object();
            sub->call("add", {ct.call("getKeyByIndex", {0}), ct.call("getValueByIndex", {0})});
        }
        children = sub;
    }
    table->call("add", {key, children});
    return table;
}

// The tree is handed back through treeArray, which is left untouched when no tree has been loaded.
// The return value is false in both cases, so it does not tell them apart.
bool TSession::getSessionArchitecture(quellon::Out<Variant> treeArray) {
    if (root_) treeArray = architectureOf(root_);
    return false;
}
