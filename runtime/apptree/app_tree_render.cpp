// Reading the shared tree for one session: lookups, message recipients,
// focus, rendering and the architecture table. Nothing here changes the
// tree; what a call collects lives on its own stack.
#include <algorithm>
#include <array>
#include <span>
#include <string_view>

#include "lib/iqapmessage.h"
#include "platform/automation/factory.h"
#include "runtime/apptree/app_tree.h"
#include "runtime/session/helpers/message_ids.h"

using quellon::AutomationError;
using quellon::Ref;
using quellon::SafeArray;
using quellon::Variant;
namespace text = quellon::text;

// ---- finding views ----

int32_t TAppTree::matchFrom(int32_t id, std::span<const std::string_view> segs, size_t k) const {
    // Matches segs[k] and all later segments from this view downwards. The last segment must equal
    // a fullName, the earlier ones a firstPart, ignoring case. For "main/list/item.row", "main"
    // and "list" are compared with firstPart and "item.row" with fullName.
    const TAppTreeView& v = view(id);
    if (k + 1 == segs.size()) return text::iequals(v.fullName, segs[k]) ? id : -1;
    if (!text::iequals(v.firstPart, segs[k])) return -1;
    // Depth first in child order: the first complete match wins, so one starting view yields at
    // most one id even if two children would fit.
    for (int32_t child : v.children)
        if (int32_t m = matchFrom(child, segs, k + 1); m >= 0) return m;
    return -1;
}

// Returns the ids of the views that a name or "/" path addresses, without duplicates, and an empty
// vector when there is none. The order is that of the candidates in byFirstPart_.
std::vector<int32_t> TAppTree::findViews(const std::string& receiver) const {
    // The path's segments as views of the receiver: each "/" ends one, the
    // rest is the last. Asked for every message and every lookup by name.
    std::string_view path = receiver;
    // Two slashes make three segments. An empty receiver still counts as one empty segment, so
    // segs[0] always exists.
    const size_t count = static_cast<size_t>(std::count(path.begin(), path.end(), '/')) + 1;
    std::array<std::string_view, 16> few;
    std::vector<std::string_view> many;
    // Up to 16 segments stay in the array on the stack; only a longer path allocates.
    if (count > few.size()) many.resize(count);
    std::span<std::string_view> segs = count > few.size() ? std::span<std::string_view>(many) : std::span(few.data(), count);
    size_t k = 0;
    for (size_t start = 0;;) {
        size_t slash = path.find('/', start);
        if (slash == std::string_view::npos) {
            segs[k] = path.substr(start);
            break;
        }
        segs[k++] = path.substr(start, slash - start);
        start = slash + 1;
    }
    std::vector<int32_t> found;
    std::string_view first = segs[0];
    // The index is keyed by firstPart. A lone segment is a full name, so "item.row" is looked up
    // as "item" and matchFrom then compares the whole name. In a longer path the first segment
    // already is a firstPart.
    if (count == 1) first = first.substr(0, first.find('.'));
    auto candidates = byFirstPart_.find(first);
    if (candidates == byFirstPart_.end()) return found;
    for (int32_t id : candidates->second) {
        int32_t m = matchFrom(id, segs, 0);
        // Two candidates can lead to the same view when it hangs under several parents, so an id
        // already found is skipped.
        if (m >= 0 && std::find(found.begin(), found.end(), m) == found.end()) found.push_back(m);
    }
    return found;
}

// Returns null without logging when nothing matches, so callers decide whether that deserves a
// message. An ambiguous name is logged, yet the first match is still used. The pointer refers into
// the tree and must not outlive it.
const TAppTreeView* TAppTree::findOne(const std::string& name, const char* source, const char* what) const {
    std::vector<int32_t> found = findViews(name);
    if (found.empty()) return nullptr;
    if (found.size() > 1)
        log(2, source, std::string("Name and path of ") + what + " component must be unique. [Component name: " + name + "]");
    return &view(found.front());
}

// The focus belongs to the session, not to the shared tree. A stored id that is negative or beyond
// this tree's views counts as no focus and gives null.
const TAppTreeView* TAppTree::focusedChildOf(const TAppTreeView& v, SessionAccess& session) const {
    int32_t id = session.getFocusedChild(v.id);
    if (id < 0 || static_cast<size_t>(id) >= views_.size()) return nullptr;
    return &view(id);
}

// ---- lookups ----

int32_t TAppTree::getComponentID(const std::string& name) const {
    const TAppTreeView* v = findOne(name, "TAppTree.getComponentHandle", "requested");
    return v ? v->id : -1;
}

int32_t TAppTree::getParentComponentID(const std::string& childName) const {
    const TAppTreeView* v = findOne(childName, "TAppTree.getParentComponentHandle.1", "requested");
    if (!v) {
        log(2, "TAppTree.getParentComponentHandle.2",
            "Cannot find component with specified name. [Component name: " + childName + "]");
        return -1;
    }
    // Negative for a view without a parent, so a caller cannot tell that from an unknown name by
    // the sign alone; only the unknown name is logged.
    return v->parent;
}

// Gives a table from each child's fullName to its id. An unknown parent gives an empty Variant, a
// known one without children an empty table.
Variant TAppTree::getChildComponentIDs(const std::string& parentName) const {
    const TAppTreeView* v = findOne(parentName, "TAppTree.getChildComponentHandles.1", "parent");
    if (!v) {
        log(2, "TAppTree.getChildComponentHandles.2",
            "Cannot find component with specified name. [Component name: " + parentName + "]");
        return Variant();
    }
    Ref<quellon::Object> table = quellon::createObject("QApLib.HTable");
    for (int32_t child : v->children) table->call("add", {view(child).fullName, child});
    return table;
}

// Returns -1 both for an unknown name and for a view that has no focused child in this session.
int32_t TAppTree::getFocusedComponentID(const std::string& name, SessionAccess& session) const {
    const TAppTreeView* v = findOne(name, "TAppTree.getComponentView", "requested");
    if (!v) return -1;
    const TAppTreeView* focused = focusedChildOf(*v, session);
    return focused ? focused->id : -1;
}

// ---- messages ----

void TAppTree::collectRecipients(int32_t id, int32_t flags, SessionAccess& session, std::vector<int32_t>& out,
                                 std::vector<bool>& visited) const {
    // A view met again (a single instance under several parents) adds nothing new.
    if (visited[static_cast<size_t>(id)]) return;
    // Marked before visibility is asked and before descending, so a view is asked once and its
    // subtree walked once, even if it turns out not to be a recipient.
    visited[static_cast<size_t>(id)] = true;
    const TAppTreeView& v = view(id);
    bool recipient = true;
    if (flags >= msg::VISIBLE_BELOW) {
        try {
            recipient = session.drawing(id).need(v.fullName).visible();
        } catch (const std::exception& e) {
            // One component that cannot answer ends the whole collection; the callers catch this
            // and drop the ids gathered so far.
            throw AutomationError(quellon::E_FAIL,
                                  "Component " + v.progId +
                                      " has not implemented correctly method \"processMessage(message as "
                                      "QApLib.QApMessage)\" or attribute \"visible as Boolean\"! [Error message: " +
                                      e.what() + "]");
        }
    }
    // An invisible view is left out itself, but the walk below it goes on.
    if (recipient) out.push_back(id);
    // Above VISIBLE_BELOW, a view with the focused mark passes the message only to its focused
    // child, and to nothing below if it has none. Otherwise positive flags reach all children, and
    // zero stops at the addressed view.
    if (flags > msg::VISIBLE_BELOW && !v.children.empty() && v.focused) {
        if (const TAppTreeView* focused = focusedChildOf(v, session))
            collectRecipients(focused->id, flags, session, out, visited);
    } else if (flags > 0) {
        for (int32_t child : v.children) collectRecipients(child, flags, session, out, visited);
    }
}

void TAppTree::collectAll(const std::vector<int32_t>& addressed, int32_t flags, SessionAccess& session,
                          std::vector<int32_t>& ids) const {
    // One visited list serves all addressed views. If views 3 and 5 are both addressed and 5 lies
    // below 3, a walk through all children still adds 5 only once.
    std::vector<bool> visited(views_.size());
    for (int32_t id : addressed) collectRecipients(id, flags, session, ids, visited);
}

// The step tells how far getMsgReceiverIDs came: 3 is reading the flags and walking the tree, 5
// creating the array, 6 filling it.
void TAppTree::logNoRecipients(const std::string& id, int step, const char* error) const {
    log(3, "TAppTree.processMessages",
        "Cannot create the MsgRecipientsList. [QApMessage ID:" + id + "; Step: " + std::to_string(step) +
            "; Error message: " + error + "]");
}

Variant TAppTree::getMsgReceiverIDs(const Variant& msg, SessionAccess& session) const {
    // Reading the receiver and finding the views happen outside the try, so a wrong message object
    // fails to the caller instead of being logged here.
    const quellon::Link<IQApMessage> m = quellon::linkOf<IQApMessage>(msg, "getMsgReceiverIDs");
    std::vector<int32_t> addressed = findViews(m->receiver());
    if (addressed.empty()) return Variant();
    int step = 3;
    try {
        int32_t flags = m->flags();
        std::vector<int32_t> ids;
        collectAll(addressed, flags, session, ids);
        step = 4;
        if (ids.empty()) return Variant();
        step = 5;
        // The upper bound is inclusive: three ids give bounds 0 to 2. The empty case has returned
        // already, as it would give an upper bound of -1.
        SafeArray a = SafeArray::vector(0, static_cast<int32_t>(ids.size()) - 1);
        step = 6;
        for (size_t i = 0; i < ids.size(); ++i) a.at(static_cast<int32_t>(i)) = ids[i];
        return Variant(std::move(a));
    } catch (const std::exception& e) {
        // The message then reaches nobody rather than a part of its recipients.
        std::string id;
        // Asking the message for its id may fail as well; the log entry is then written with "?"
        // so that the first error is not lost.
        try {
            id = std::to_string(m->id());
        } catch (const std::exception&) {
            id = "?";
        }
        logNoRecipients(id, step, e.what());
        return Variant();
    }
}

// The same search as getMsgReceiverIDs for a caller that has the message's parts at hand; id
// serves only the log. Returns true exactly when ids holds at least one recipient.
bool TAppTree::msgReceiverIDs(int32_t id, const std::string& receiver, int32_t flags, SessionAccess& session,
                              std::vector<int32_t>& ids) const {
    ids.clear();
    std::vector<int32_t> addressed = findViews(receiver);
    if (addressed.empty()) return false;
    try {
        collectAll(addressed, flags, session, ids);
    } catch (const std::exception& e) {
        // Drops the recipients collected before the failure, so false always comes with an empty
        // list.
        ids.clear();
        logNoRecipients(std::to_string(id), 3, e.what());
        return false;
    }
    return !ids.empty();
}

void TAppTree::setComponentFocus(const std::string& receiver, SessionAccess& session) const {
    std::vector<int32_t> found = findViews(receiver);
    // Unlike the lookups through findOne, an ambiguous receiver changes nothing: focus is not
    // given to the first match.
    if (found.size() > 1) {
        log(3, "TAppTree.processMessages", "Receiver of message SET_FOCUS must be unique. [SET_FOCUS.Receiver: " + receiver + "]");
        return;
    }
    if (found.empty()) {
        log(3, "TAppTree.processMessages", "Cannot find the receiver of message SET_FOCUS. [SET_FOCUS.Receiver: " + receiver + "]");
        return;
    }
    std::vector<int32_t> path{found.front()};
    // Walks up to the root and makes each view the focused child of its parent. For view 5 under 2
    // under 0 it sets 2 to 5 and 0 to 2, and path becomes 5, 2, 0.
    for (int32_t v = found.front(); view(v).parent >= 0; v = view(v).parent) {
        session.setFocusedChild(view(v).parent, v);
        path.push_back(view(v).parent);
    }
    // Read backwards, so components are created from the root down and a parent comes before its
    // child.
    for (auto it = path.rbegin(); it != path.rend(); ++it) session.createComponent(*it, true);
}

// ---- rendering ----

std::string TAppTree::getResponse(const std::string& responsePrefix, SessionAccess& session) const {
    // View 0 is the root here and in buildComponentTree, so an empty tree has to be refused first.
    if (views_.empty()) throw AutomationError(quellon::E_FAIL, "AppTree.getResponse: the tree has no root component.");
    std::string page = responsePrefix;
    RenderPass pass(session, session.tagParamTables());
    // One slot per view id, sized before rendering starts. render keeps references to slots while
    // it recurses, so this vector must not be resized during the pass.
    pass.viewTemplates.assign(views_.size(), ViewTemplate{});
    render(page, view(0), "", pass);
    return page;
}

// sessionTables may be null; templateFor then uses the parameter tables of the pass itself.
TAppTree::RenderPass::RenderPass(SessionAccess& s, TagParamTables* sessionTables) : session(s), sessionParams(sessionTables) {}

// Fills the view's slot on first use. The result has one of three states: parse set, untemplated,
// or neither when the template could not be had. render lets the component draw itself in the last
// two.
const TAppTree::ViewTemplate& TAppTree::templateFor(const TAppTreeView& v, RenderPass& pass) const {
    ViewTemplate& known = pass.viewTemplates[static_cast<size_t>(v.id)];
    if (known.parse || known.untemplated) return known;
    if (text::trim(v.templateName).empty()) {
        known.untemplated = true;
        return known;
    }
    // A page uses a few templates: they are looked through in turn.
    auto it = std::find_if(pass.templates.begin(), pass.templates.end(),
                           [&](const RenderPass::Template& t) { return t.name == v.templateName; });
    if (it == pass.templates.end()) {
        std::shared_ptr<const ParsedTemplate> parse = pageTemplate(v.templateName);
        // A template that cannot be had is asked for (and logged) again at its next use.
        if (!parse) return known;
        std::shared_ptr<TagParamTables::OfParse> tables = (pass.sessionParams ? *pass.sessionParams : pass.params).of(parse);
        pass.templates.push_back({v.templateName, std::move(parse), std::move(tables)});
        it = std::prev(pass.templates.end());
    }
    // Plain pointers are enough because pass.templates holds the shared owners until the page is
    // done; growth of that vector moves the owners, not the objects they point to.
    known.parse = it->parse.get();
    known.tables = it->tables.get();
    // A template that changed since the tree was built names its children for this page alone.
    if (v.builtFrom == it->parse) known.named = &v.namedByTag;
    else known.named = &pass.named.emplace_front(namedChildren(v, *it->parse));
    return known;
}

void TAppTree::render(std::string& page, const TAppTreeView& v, const std::string& repeatIndex, RenderPass& pass,
                      IComponentDrawing* fetched) const {
    try {
        const ViewTemplate& drawn = templateFor(v, pass);
        const ParsedTemplate* t = drawn.parse;
        // Fetched here unless known: a component that is no object fails below, where its use fails.
        quellon::Link<IComponentDrawing> fresh;
        if (!fetched && !drawn.drawing) fresh = pass.session.drawing(v.id);
        // Gives the drawing from the caller, the slot or the fresh link, in that order. need fails
        // for a component that is no object, inside the try of whichever branch asks.
        auto component = [&]() -> IComponentDrawing& {
            if (fetched) return *fetched;
            if (!drawn.drawing) {
                fresh.need(v.fullName);
                // drawn refers to this same slot, so the return below sees the link just stored.
                pass.viewTemplates[static_cast<size_t>(v.id)].drawing = std::move(fresh);
            }
            return *drawn.drawing;
        };
        // Without a template the component supplies its whole text. Its failure is logged and
        // leaves this place empty, while the rest of the page goes on.
        if (!t) {
            try {
                IComponentDrawing& c = component();
                if (!c.visible()) return;
                if (repeatIndex.empty()) {
                    page += c.getResponse();
                    return;
                }
                // Any failure of the repeat variant falls back to the plain response, which
                // therefore appears once for every repeat.
                try {
                    page += c.getResponseRepeat(repeatIndex);
                } catch (const std::exception&) {
                    page += c.getResponse();
                }
            } catch (const std::exception& e) {
                log(3, "TQLApSession2.getResponse",
                    "Component " + v.progId + " has not correctly implemented the method \"getResponse as String\"! [Error message: " +
                        e.what() + "]");
            }
            return;
        }
        IComponentDrawing& c = component();
        // Set before visible is asked, so the answer can depend on the repeat. An empty index is
        // passed too, since the same drawing may still hold one from an earlier use.
        c.setRepeatIndex(repeatIndex);
        if (!c.visible()) return;
        // Straight onto the page: a failure discards the whole text the caller renders into.
        for (const ParsedTemplate::Piece& piece : t->pieces) {
            page += piece.text;
            // Each piece is text followed by at most one tag; a negative index means no tag
            // follows.
            if (piece.tag >= 0) renderTag(page, v, c, drawn, t->tags[static_cast<size_t>(piece.tag)], repeatIndex, pass);
        }
    } catch (const std::exception& e) {
        // Adds the view's name to the error. For a child, renderTag catches it and logs; for the
        // root it reaches the caller of getResponse.
        throw AutomationError(quellon::E_FAIL,
                              "AppTree.getResponse.Exception: " + std::string(e.what()) + "; Component: " + v.fullName);
    }
}

void TAppTree::renderTag(std::string& page, const TAppTreeView& owner, IComponentDrawing& component,
                         const ViewTemplate& drawn, const TemplateTag& tag, const std::string& repeatIndex,
                         RenderPass& pass) const {
    SessionAccess& session = pass.session;
    std::string replacement;
    if (tag.component) {
        // An array of one, so that candidates can point at it; it has to live as long as the span.
        int32_t focusedId[1] = {-1};
        std::span<const int32_t> candidates;
        if (owner.focused) {
            const TAppTreeView* focused = focusedChildOf(owner, session);
            // A focused owner fills only the tag that names its focused child. Its other component
            // tags get no candidates and go to onHTMLTag with empty text.
            if (focused && text::iequals(focused->fullName, tag.componentName)) {
                focusedId[0] = focused->id;
                candidates = focusedId;
            }
        } else {
            // The tag's position in the template selects its list, so tag must be an element of
            // drawn.parse->tags itself, not a copy.
            candidates = (*drawn.named)[static_cast<size_t>(&tag - drawn.parse->tags.data())];
        }
        // Candidates are tried in turn until one renders without an exception. Text of a failed
        // one is lost with its local out, so no half-drawn child reaches the page.
        for (int32_t childId : candidates) {
            const TAppTreeView* child = &view(childId);
            try {
                int32_t n = 0;
                // Fetched once a page for its count and all its repeats; one that
                // cannot be had is asked for again when drawn, and fails there.
                IComponentDrawing* childDrawing = nullptr;
                try {
                    childDrawing = &pass.drawing(*child);
                    n = childDrawing->repeatCount();
                } catch (const std::exception&) {
                    n = 0;
                }
                std::string out;
                // A count below 1 means not repeated: the child is drawn once and inherits the
                // owner's index.
                if (n < 1) {
                    render(out, *child, repeatIndex, pass, childDrawing);
                } else {
                    // Nested repeats join their numbers with dots: under index "2", three repeats
                    // get "2.1", "2.2" and "2.3"; without an outer index they get "1", "2" and
                    // "3".
                    std::string index = repeatIndex.empty() ? std::string() : repeatIndex + ".";
                    const size_t stem = index.size();
                    for (int32_t i = 1; i <= n; ++i) {
                        // Cuts the previous number off and keeps the stem, such as "2.", for the
                        // next one.
                        index.resize(stem);
                        index += std::to_string(i);
                        render(out, *child, index, pass, childDrawing);
                        // Repeats are mostly alike: room for the rest at once, not by doublings.
                        if (i == 1 && n > 1) out.reserve(out.size() * static_cast<size_t>(n) + out.size() / 4);
                    }
                }
                if (replacement.empty()) replacement = std::move(out);
                else replacement += out;
                break;
            } catch (const std::exception& e) {
                log(2, "TQLApSession2.onHTMLTag", std::string(" [Error message: ") + e.what() + "]");
            }
        }
    }
    // The text goes to the component by reference and comes back without copies;
    // a component that fails leaves what it was handed (or wrote) in place.
    // The tag's name is the template's, shared by every session: the
    // component gets it constant (a copy, called by name).
    Variant rep = std::move(replacement);
    try {
        // Called for every tag, also for those that name no component; these start with empty text
        // that the component may fill.
        component.onHTMLTag(tag.name, drawn.tables->tableFor(tag), quellon::InOut<std::string>(&rep));
        // The component may leave a value of another type, which is converted. If that fails, the
        // catch logs it and nothing is added, as rep is then no text.
        if (rep.isText()) page += rep.text();
        else page += rep.toText();
        return;
    } catch (const std::exception& e) {
        log(3, "TQLApSession2.onHTMLTag",
            "Component " + owner.progId +
                " has not correctly implemented method \"onHTMLTag(tagString as String,tagParams as QApLib.HTable,byRef "
                "replaceText as String)\"! [Error message: " +
                e.what() + "]");
    }
    // Reached only after a failure, so a rendered child still appears although its owner's
    // onHTMLTag failed.
    if (rep.isText()) page += rep.text();
}

// ---- architecture ----

void TAppTree::addArchitecture(quellon::Object& table, const TAppTreeView& v, bool marked, SessionAccess& session) const {
    // The key packs the view's data with "|" between the fields; a marked view has its firstPart
    // in parentheses, as in "(menu)|...|multi".
    std::string key = (marked ? "(" + v.firstPart + ")" : v.firstPart) + "|" + v.templateName + "|" + v.progId + "|" +
                      v.registeredPath + "|" + v.paramText + "|" + (v.single ? "single" : "multi");
    Variant children;
    if (!v.children.empty()) {
        Ref<quellon::Object> sub = quellon::createObject("QApLib.HTable");
        // Children are marked when this session has not created their component. A view under
        // several parents is listed below each of them.
        for (int32_t child : v.children) addArchitecture(*sub, view(child), !session.componentExists(child), session);
        children = sub;
    }
    // A leaf gets an empty Variant as its value, not an empty table.
    table.call("add", {key, children});
}

Variant TAppTree::buildComponentTree(SessionAccess& session) const {
    if (views_.empty()) throw AutomationError(quellon::E_FAIL, "AppTree.buildComponentTree: the tree has no root component.");
    Ref<quellon::Object> table = quellon::createObject("QApLib.HTable");
    // The root is passed as unmarked without asking the session whether its component exists.
    addArchitecture(*table, view(0), false, session);
    return table;
}
