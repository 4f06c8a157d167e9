// Building the shared tree from the templates.
#include "runtime/apptree/app_tree.h"

#include "platform/automation/factory.h"
#include "runtime/session/helpers/name_split.h"
#include "runtime/session/helpers/tag_inits.h"
#include "runtime/session/helpers/template_text.h"

using quellon::Ref;
using quellon::SafeArray;
using quellon::Variant;
namespace text = quellon::text;

TAppTree::TAppTree(Variant logManager, Variant initList, Variant templateManager)
    : logManager_(std::move(logManager)),
      initList_(std::move(initList)),
      templateTexts_(std::move(templateManager)) {}

void TAppTree::log(int32_t level, const std::string& source, const std::string& text) const {
    quellon::objectOf(logManager_, "WriteLogLine").call("WriteLogLine", {level, source, 0, text});
}

std::string TAppTree::initValue(const std::string& name) const {
    return quellon::objectOf(initList_, "getValueByKey").call("getValueByKey", {name}).toText();
}

std::shared_ptr<const std::string> TAppTree::fetchTemplate(const std::string& templateName) const {
    return templateTextOf(templateTexts_.need("GetTemplate"), templateName, "TQLApSession2.loadComponent",
                          [this](int32_t level, const char* source, const std::string& line) { log(level, source, line); });
}

std::shared_ptr<const ParsedTemplate> TAppTree::parsed(const std::string& templateName,
                                                       std::shared_ptr<const std::string> text) const {
    // The cache changes even in const methods that many sessions call at once, hence the lock.
    std::lock_guard lock(templatesMutex_);
    return templates_.get(templateName, std::move(text));
}

std::shared_ptr<const ParsedTemplate> TAppTree::pageTemplate(const std::string& templateName) const {
    // Fetched before parsed() takes templatesMutex_, so waiting for the template manager does not
    // hold up other pages.
    std::shared_ptr<const std::string> text = fetchTemplate(templateName);
    if (!text || text->empty()) return nullptr;
    return parsed(templateName, std::move(text));
}

// Creates the root, which pulls in the rest through loadComponent and scanForCreation calling each
// other, then makes the pattern and the name index from the finished list. A second call logs and
// leaves the existing tree as it is.
void TAppTree::loadComponents() {
    globalWatch_.emplace("Global Watch", logManager_);
    restWatch_.emplace("Session.LoadComponents watch-rest", logManager_);
    buildWatch_.emplace("Session.LoadComponents", logManager_);
    viewWatch_.emplace("Session.Creating of CompView", logManager_);
    buildWatch_->startWatch();
    restWatch_->startWatch();
    belatedInstancing_ = text::iequals(initValue("BelatedInstancing"), "true");
    if (!views_.empty()) {
        log(3, "TQLApSession2.loadComponents", "Method \"LoadComponents\" are called more than once!");
        return;
    }
    try {
        // No tag declares the root, so the attribute table a tag would have supplied is made by
        // hand.
        Ref<quellon::Object> params = quellon::createObject("QApLib.HTable");
        params->call("add", {"name", "main.main"});
        params->call("add", {"class", "QApComp.CPanel"});
        std::string behavior = initValue("main.behavior");
        if (behavior.empty()) behavior = initValue("main.behaviour");
        loadComponent(params, "main.main", text::iequals(behavior, "focused"), false, false, "QApComp.CPanel", -1);
        // Needs the complete list of views, as the matrix is sized from it. An error above skips
        // this step, and sharedCompTablePattern then throws.
        buildPattern();
    } catch (...) {
        // Sessions answer from whatever was built.
        indexViews();
        throw;
    }
    indexViews();
    buildWatch_->stopWatch(true);
    viewWatch_->logProcessTime();
    restWatch_->stopWatch(true);
    globalWatch_->logProcessTime();
}

// Answers the ID of the view for this place, creating it and everything below it when it is not
// registered yet. The work goes depth first, so a new view has a higher ID than the parent it is
// created under.
int32_t TAppTree::loadComponent(const Variant& params, const std::string& name, bool focused, bool single, bool belated,
                                const std::string& progId, int32_t parent) {
    std::string templateName = afterFirstDot(name);
    std::shared_ptr<const std::string> templateText;
    if (!text::trim(templateName).empty()) templateText = fetchTemplate(templateName);

    std::string path = parent >= 0 ? views_[static_cast<size_t>(parent)]->firstPartPath + "/" + name : name;
    // A single instance is looked up by name across the whole tree, any other component by its
    // path. When a view is found, its first declaration stands: the new tag's attributes and focus
    // are not applied, and its template is not scanned again.
    const auto& index = single ? singleByName_ : byPath_;
    auto existing = index.find(single ? lastPathSegment(path) : path);
    if (existing != index.end()) return existing->second;

    // The two watches take turns, so creating views is timed apart from fetching, parsing and
    // scanning.
    restWatch_->pauseWatch(false);
    viewWatch_->resumeWatch();
    int32_t id = createView(params, name, focused, single, belated, progId, parent);
    viewWatch_->pauseWatch(false);
    restWatch_->resumeWatch();

    if (templateText && !text::trim(*templateText).empty()) {
        std::shared_ptr<const ParsedTemplate> t = parsed(templateName, std::move(templateText));
        scanForCreation(id, *t);
        // The owner's children are all known now; the tree is not shared until it is built.
        TAppTreeView& owner = *views_[static_cast<size_t>(id)];
        // Must use the same parse that is stored in builtFrom, because namedByTag is indexed by
        // that parse's tags; t is moved only afterwards.
        owner.namedByTag = namedChildren(owner, *t);
        owner.builtFrom = std::move(t);
    }
    return id;
}

int32_t TAppTree::createView(const Variant& params, const std::string& name, bool focused, bool single, bool belated,
                             const std::string& progId, int32_t parent) {
    auto v = std::make_unique<TAppTreeView>();
    // The ID is the view's position in views_, so views may only be appended, never removed or
    // reordered.
    v->id = static_cast<int32_t>(views_.size());
    v->focused = focused;
    v->single = single;
    auto [first, templ] = splitName(name);
    v->firstPart = first;
    v->templateName = templ;
    v->fullName = name;
    v->parent = parent;
    // Only first parts of the ancestors go into the path. Under the root main.main, a component
    // menu.side is registered as main/menu.side, and its own children start with main/menu/.
    const std::string parentPath = parent >= 0 ? views_[static_cast<size_t>(parent)]->firstPartPath + "/" : "";
    v->firstPartPath = parentPath + first;
    v->registeredPath = parentPath + name;
    if (params.isObject() && params.object()) {
        quellon::Object& p = *params.object();
        int32_t n = p.call("count").toI4();
        for (int32_t i = 0; i < n; ++i)
            v->paramText += p.call("getKeyByIndex", {i}).toText() + "#" + p.call("getValueByIndex", {i}).toText() + ";";
    }
    v->name = lastPathSegment(v->registeredPath);
    v->progId = progId;
    v->params = params;

    // emplace leaves an entry that is already there, so a path registered twice keeps its first
    // ID.
    byPath_.emplace(v->registeredPath, v->id);
    if (single) singleByName_.emplace(v->name, v->id);
    if (!belated) notBelated_.push_back(v->id);
    views_.push_back(std::move(v));
    return views_.back()->id;
}

// Climbs from the owner to the root looking for the template name. Without this check a template
// that places itself, directly or through others, would be loaded without end: if template a
// places x.b and template b places y.a, the second a is refused.
bool TAppTree::recurrent(int32_t owner, const std::string& templateName) const {
    for (int32_t v = owner; v >= 0; v = views_[static_cast<size_t>(v)]->parent)
        if (text::iequals(views_[static_cast<size_t>(v)]->templateName, templateName)) return true;
    return false;
}

// Walks the template's tags in order: plain tags are recorded for the owner's component to receive
// later, component tags become children. A recurrent component is logged and skipped, and the scan
// goes on.
void TAppTree::scanForCreation(int32_t owner, const ParsedTemplate& t) {
    for (const TemplateTag& tag : t.tags) {
        // Stays valid while the recursion below appends to views_, since the vector holds pointers
        // and the views themselves do not move.
        TAppTreeView& o = *views_[static_cast<size_t>(owner)];
        if (!tag.component) {
            recordTag(o, tag);
            continue;
        }
        const std::string& name = tag.componentName;
        std::string behavior = tag.param("behavior");
        if (behavior.empty()) behavior = tag.param("behaviour");
        bool focused = text::iequals(behavior, "focused");
        bool single = text::iequals(tag.param("instance"), "single");
        // The attribute can only keep a component out of belated instancing, never put it in.
        bool belated = belatedInstancing_ && !text::iequals(tag.param("BelatedInstancing"), "false");
        if (recurrent(owner, afterFirstDot(name))) {
            log(3, "TQLApSession2.onHTMLTagCreate",
                "Error! Recurrent use of template! Component \"" + name + "\", placed in component's \"" + o.fullName +
                    "\" template uses template used by some component called previously.");
            continue;
        }
        int32_t child = loadComponent(stringsToHTable(tag.params), name, focused, single, belated, tag.param("class"), owner);
        // The child may be an existing view, so an ID can stand under several owners while its
        // parent field names only the first.
        views_[static_cast<size_t>(owner)]->children.push_back(child);
    }
}

std::vector<std::vector<int32_t>> TAppTree::namedChildren(const TAppTreeView& owner, const ParsedTemplate& t) const {
    // One slot per tag, plain tags included, so that a tag's place in the template is also its
    // index here.
    std::vector<std::vector<int32_t>> named(t.tags.size());
    for (size_t i = 0; i < t.tags.size(); ++i) {
        if (!t.tags[i].component) continue;
        for (int32_t child : owner.children)
            if (text::iequals(view(child).fullName, t.tags[i].componentName)) named[i].push_back(child);
    }
    return named;
}

// The row's index is the table's count before the row is added, giving 0, 1, 2 in tag order. An
// error costs only this tag: it is logged and the build continues.
void TAppTree::recordTag(TAppTreeView& owner, const TemplateTag& tag) {
    try {
        if (owner.tagInits.isEmpty()) owner.tagInits = newTagInitsTable();
        quellon::Object& t = quellon::objectOf(owner.tagInits);
        addTagInit(t, t.call("count"), tag.name, stringsToHTable(tag.params));
    } catch (const std::exception& e) {
        log(3, "TQLApSession2.onHTMLTagCreate",
            "Component " + owner.progId +
                " has not implemented correctly method \"onHTMLTagInit(tagString as String,tagParams as QApLib.HTable)\"! "
                "[Error message: " +
                e.what() + "]");
    }
}

void TAppTree::buildPattern() {
    // The row is the component ID, so three views give rows 0 to 2. Column 4 is not filled here.
    SafeArray a = SafeArray::matrix(0, static_cast<int32_t>(views_.size()) - 1, 0, 4);
    for (const auto& v : views_) {
        a.at(v->id, 0) = v->progId;
        a.at(v->id, 1) = v->name;
        a.at(v->id, 2) = v->params;
        a.at(v->id, 3) = v->tagInits;
    }
    std::lock_guard lock(patternMutex_);
    pattern_ = Variant(std::move(a));
}

Variant TAppTree::sharedCompTablePattern() const {
    std::lock_guard lock(patternMutex_);
    if (!pattern_.isArray())
        throw quellon::AutomationError(quellon::E_FAIL, "Cannot get CompTablePattern. Pattern is not initialized.");
    return pattern_;
}

Variant TAppTree::getCompTablePattern() const {
    // Components may change their parameter tables: a caller that hands the
    // tables on as they are gets tables of its own.
    SafeArray copy = sharedCompTablePattern().array();
    for (int32_t i = copy.lbound(1); i <= copy.ubound(1); ++i) {
        // Columns 2 and 3 hold the attribute and tag tables; the program ID and name beside them
        // are plain text.
        copy.at(i, 2) = copyTable(copy.at(i, 2));
        copy.at(i, 3) = copyTagInits(copy.at(i, 3));
    }
    return Variant(std::move(copy));
}

Variant TAppTree::getNotBelatedInstancingIDs() const {
    // No IDs gives an Empty value instead of an array of no elements, so callers must check before
    // indexing. Otherwise the IDs ascend, each parent's own ID being lower than those created
    // under it.
    if (notBelated_.empty()) return Variant();
    SafeArray a = SafeArray::vector(0, static_cast<int32_t>(notBelated_.size()) - 1);
    for (size_t i = 0; i < notBelated_.size(); ++i) a.at(static_cast<int32_t>(i)) = notBelated_[i];
    return Variant(std::move(a));
}

void TAppTree::indexViews() {
    byFirstPart_.clear();
    // The walk starts at ID 0, which does not exist if the build failed before the root was
    // created.
    if (views_.empty()) return;
    std::vector<bool> seen(views_.size());
    // Pre-order from the root; a view standing under several parents counts where it is met first.
    auto visit = [&](auto&& self, int32_t id) -> void {
        if (seen[static_cast<size_t>(id)]) return;
        seen[static_cast<size_t>(id)] = true;
        const TAppTreeView& v = *views_[static_cast<size_t>(id)];
        byFirstPart_[v.firstPart].push_back(id);
        for (int32_t c : v.children) self(self, c);
    };
    // After a failed build this reaches the root and those of its children whose whole subtree was
    // done, because a child is linked to its owner only when loadComponent has returned.
    visit(visit, 0);
}
