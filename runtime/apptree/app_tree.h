#pragma once
// TAppTree: the one component tree of an application, shared by all of its
// second-generation sessions. Building it creates no component: each view
// records what a session needs to create its component later, and is named
// by its component ID (its position in the list of views). Once built the
// tree is only read, so any number of sessions may use it at once; each call
// brings the calling session's component table and tree data along.
#include <array>
#include <atomic>
#include <cstdint>
#include <deque>
#include <forward_list>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/automation/classinfo.h"
#include "platform/automation/variant.h"
#include "platform/text/casefold.h"
#include "outside/services/template_texts.h"
#include "runtime/apptree/session_access.h"
#include "runtime/apptree/watch.h"
#include "runtime/session/helpers/tag_params.h"
#include "runtime/session/template_scanner.h"

// One place of a component in the tree, with the component's wrapper data.
struct TAppTreeView {
    int32_t id = -1;
    bool focused = false;  // a focused container: shows and passes messages only to its focused child
    bool single = false;
    std::string firstPart, templateName, fullName;
    std::string firstPartPath;   // parent's first-part path, "/", own first part
    std::string registeredPath;  // parent's first-part path, "/", full name
    std::string paramText;       // "name#value;" per attribute
    int32_t parent = -1;
    std::vector<int32_t> children;  // a single instance may stand under several parents

    std::string name;  // last segment of the registered path
    std::string progId;
    quellon::Variant params;    // HTable of the declaring tag's attributes
    quellon::Variant tagInits;  // FTable (index, tagString, tagParams), Empty until a tag is recorded

    // Its template as the tree was built from it and, by each tag's place
    // there, the children a Component tag names (none for other tags).
    std::shared_ptr<const ParsedTemplate> builtFrom;
    std::vector<std::vector<int32_t>> namedByTag;
};

class TAppTree {
public:
    // The tree keeps no global objects: it creates no component, and the
    // table holds the tree manager itself, which would then never be freed.
    TAppTree(quellon::Variant logManager, quellon::Variant initList, quellon::Variant templateManager);

    // Builds the whole tree from the template "main" down. An error leaves
    // what was built usable and the pattern unbuilt.
    void loadComponents();

    // Tables of the caller's own in every row.
    quellon::Variant getCompTablePattern() const;
    // The masters themselves, for callers that only read and copy them.
    quellon::Variant sharedCompTablePattern() const;
    quellon::Variant getNotBelatedInstancingIDs() const;

    int32_t getComponentID(const std::string& name) const;
    int32_t getParentComponentID(const std::string& childName) const;
    quellon::Variant getChildComponentIDs(const std::string& parentName) const;
    int32_t getFocusedComponentID(const std::string& name, SessionAccess& session) const;
    quellon::Variant getMsgReceiverIDs(const quellon::Variant& msg, SessionAccess& session) const;
    // The same recipients for a message whose id, receiver and flags the
    // caller has read, into ids (emptied first): false when nobody gets it.
    bool msgReceiverIDs(int32_t id, const std::string& receiver, int32_t flags, SessionAccess& session,
                        std::vector<int32_t>& ids) const;
    void setComponentFocus(const std::string& receiver, SessionAccess& session) const;
    std::string getResponse(const std::string& responsePrefix, SessionAccess& session) const;
    quellon::Variant buildComponentTree(SessionAccess& session) const;

    size_t size() const { return views_.size(); }
    const TAppTreeView& view(int32_t id) const { return *views_[static_cast<size_t>(id)]; }

private:
    void log(int32_t level, const std::string& source, const std::string& text) const;
    std::string initValue(const std::string& name) const;
    // The template's text: null (with the log line) when the manager has none.
    std::shared_ptr<const std::string> fetchTemplate(const std::string& templateName) const;
    std::shared_ptr<const ParsedTemplate> parsed(const std::string& templateName,
                                                 std::shared_ptr<const std::string> text) const;
    // The parse of the template a page draws (null, with the log lines, when
    // the manager has none or it is empty): an unchanged text handed shared
    // (the same one) finds its parse without a compare.
    std::shared_ptr<const ParsedTemplate> pageTemplate(const std::string& templateName) const;

    // Building.
    int32_t loadComponent(const quellon::Variant& params, const std::string& name, bool focused, bool single,
                          bool belated, const std::string& progId, int32_t parent);
    int32_t createView(const quellon::Variant& params, const std::string& name, bool focused, bool single,
                       bool belated, const std::string& progId, int32_t parent);
    void scanForCreation(int32_t owner, const ParsedTemplate& t);
    // For each tag of the template, the owner's children a Component tag names.
    std::vector<std::vector<int32_t>> namedChildren(const TAppTreeView& owner, const ParsedTemplate& t) const;
    void recordTag(TAppTreeView& owner, const TemplateTag& tag);
    bool recurrent(int32_t owner, const std::string& templateName) const;
    void buildPattern();
    void indexViews();
    int32_t matchFrom(int32_t id, std::span<const std::string_view> segments, size_t k) const;

    // Reading.
    std::vector<int32_t> findViews(const std::string& receiver) const;
    const TAppTreeView* findOne(const std::string& name, const char* source, const char* what) const;
    const TAppTreeView* focusedChildOf(const TAppTreeView& v, SessionAccess& session) const;
    void collectRecipients(int32_t id, int32_t flags, SessionAccess& session, std::vector<int32_t>& out,
                           std::vector<bool>& visited) const;
    // The recipients of every addressed view in order; a failing visible throws.
    void collectAll(const std::vector<int32_t>& addressed, int32_t flags, SessionAccess& session,
                    std::vector<int32_t>& ids) const;
    void logNoRecipients(const std::string& id, int step, const char* error) const;
    // A view's template on this page and what its tags need.
    struct ViewTemplate {
        const ParsedTemplate* parse = nullptr;
        // By the tag's place: the views a Component tag names under an unfocused owner.
        const std::vector<std::vector<int32_t>>* named = nullptr;
        TagParamTables::OfParse* tables = nullptr;  // held by the pass
        bool untemplated = false;  // the view names no template: drawn by its getResponse
        // The view's component once fetched on this page: a view drawn again
        // (a cell in every row) is not asked for again.
        quellon::Link<IComponentDrawing> drawing;
    };
    // One rendering of a page: a template used by many views or repeats is fetched once.
    struct RenderPass {
        RenderPass(SessionAccess& s, TagParamTables* sessionTables);
        RenderPass(const RenderPass&) = delete;

        // The view's component, fetched at its first use on this page; a
        // failure is not kept, so the next use asks again.
        IComponentDrawing& drawing(const TAppTreeView& v) {
            quellon::Link<IComponentDrawing>& known = viewTemplates[static_cast<size_t>(v.id)].drawing;
            if (!known) {
                quellon::Link<IComponentDrawing> fetched = session.drawing(v.id);
                fetched.need(v.fullName);
                known = std::move(fetched);
            }
            return *known;
        }
        SessionAccess& session;
        // A template of this page by name (the name a view of the tree holds), with its tags' attribute tables.
        struct Template {
            std::string_view name;
            std::shared_ptr<const ParsedTemplate> parse;
            std::shared_ptr<TagParamTables::OfParse> tables;
        };
        std::deque<Template> templates;  // entries stay where they are
        // The named children of views whose template is no longer the one the tree was built from.
        std::forward_list<std::vector<std::vector<int32_t>>> named;
        // Each view's template once found (the same for all its repeats), by view ID.
        std::vector<ViewTemplate> viewTemplates;
        // The session's own when it keeps them; else the repeats of a
        // browse's rows and cells at least share them within the page.
        TagParamTables* sessionParams = nullptr;
        TagParamTables params;
    };
    const ViewTemplate& templateFor(const TAppTreeView& v, RenderPass& pass) const;
    // fetched: the view's component when the caller has it already.
    void render(std::string& page, const TAppTreeView& v, const std::string& repeatIndex, RenderPass& pass,
                IComponentDrawing* fetched = nullptr) const;
    // Appends the tag's replacement text to out.
    void renderTag(std::string& out, const TAppTreeView& owner, IComponentDrawing& component,
                   const ViewTemplate& drawn, const TemplateTag& tag, const std::string& repeatIndex,
                   RenderPass& pass) const;
    void addArchitecture(quellon::Object& table, const TAppTreeView& v, bool marked, SessionAccess& session) const;

    quellon::Variant logManager_, initList_;
    quellon::Link<quellon::services::ITemplateTexts> templateTexts_;  // the template manager
    bool belatedInstancing_ = false;
    std::optional<TWatch> globalWatch_, restWatch_, buildWatch_, viewWatch_;

    std::vector<std::unique_ptr<TAppTreeView>> views_;
    // The register's lookups: registered path, and the name of single instances, to their first ID.
    std::unordered_map<std::string, int32_t, quellon::text::IHash, quellon::text::IEqual> byPath_, singleByName_;
    std::vector<int32_t> notBelated_;  // IDs a session creates at its start
    quellon::Variant pattern_;  // the masters: never changed once built
    mutable std::mutex patternMutex_;
    // Views by the first part of their name, in tree pre-order, each once.
    std::unordered_map<std::string, std::vector<int32_t>, quellon::text::IHash, quellon::text::IEqual> byFirstPart_;

    mutable std::mutex templatesMutex_;
    mutable TemplateCache templates_;
};
