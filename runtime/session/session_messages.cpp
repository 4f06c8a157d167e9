// Sending messages, finding their receivers and delivering them.
#include <algorithm>
#include <unordered_set>

#include "lib/iqapmessage.h"
#include "platform/automation/factory.h"
#include "platform/text/casefold.h"
#include "runtime/session/helpers/message_ids.h"
#include "runtime/session/helpers/name_split.h"
#include "runtime/session/session.h"

using quellon::Ref;
using quellon::Variant;
namespace text = quellon::text;

namespace {

// Cuts a receiver into path steps. With the prefix "a/b/" and the last segment "c.t" the result is
// "a", "b", "c.t". The loop counts on a slash after each step of the prefix, because it continues
// one place past the slash it found.
std::vector<std::string> segmentsOf(const std::string& receiver) {
    std::vector<std::string> segs;
    std::string prefix = pathPrefix(receiver);
    size_t start = 0;
    while (start < prefix.size()) {
        size_t slash = prefix.find('/', start);
        segs.push_back(prefix.substr(start, slash - start));
        start = slash + 1;
    }
    segs.push_back(lastPathSegment(receiver));
    return segs;
}

// Matches a view against the segments from k on; the first child branch that
// matches to the end wins.
TComponentView* matchFrom(TComponentView* view, const std::vector<std::string>& segs, size_t k) {
    // The last segment is compared with the full name, template part included, while the steps
    // before it are compared with the first part only. So "main/left.menu" matches a child named
    // left.menu below a view whose first part is main. The view returned is the one for the last
    // segment, not the one where the match began.
    if (k + 1 == segs.size()) return text::iequals(view->fullName, segs[k]) ? view : nullptr;
    if (!text::iequals(view->firstPart, segs[k])) return nullptr;
    for (TComponentView* child : view->children)
        if (TComponentView* m = matchFrom(child, segs, k + 1)) return m;
    return nullptr;
}

// Visits a parent before its children and the children in template order, which makes the first
// view in findViews' result a predictable choice.
template <class F>
void preOrder(TComponentView* v, F&& f) {
    f(v);
    for (TComponentView* c : v->children) preOrder(c, f);
}

}  // namespace

// Empty results are cached too. The returned reference survives further lookups, because
// unordered_map does not move its elements, but createView clears the map, so a caller that may
// outlast tree building has to copy the list.
const std::vector<TComponentView*>& TSession::findViews(const std::string& receiver) const {
    // The tree never changes once built, so each receiver is looked up once.
    auto cached = viewsByReceiver_.find(receiver);
    if (cached != viewsByReceiver_.end()) return cached->second;
    std::vector<TComponentView*>& found = viewsByReceiver_[receiver];
    if (!root_) return found;
    std::vector<std::string> segs = segmentsOf(receiver);
    // A lone name is reduced to its first part, since that is what the views are compared with
    // below: "left.menu" looks for left. The first segment of a longer path is already a first
    // part.
    std::string first = segs.size() == 1 ? splitName(segs[0]).first : segs[0];
    // A path may start at any view, not just the root. Each start yields at most one match, so two
    // children named x.t under main are both found by "x.t" but only the first by "main/x.t". The
    // duplicate check is needed because a shared single instance can be reached through several
    // parents.
    preOrder(root_, [&](TComponentView* v) {
        if (!text::iequals(v->firstPart, first)) return;
        TComponentView* m = matchFrom(v, segs, 0);
        if (m && std::find(found.begin(), found.end(), m) == found.end()) found.push_back(m);
    });
    return found;
}

// An unknown name returns null without a log line; callers decide what that means. An ambiguous
// name is logged, and the first view in tree order is used.
TComponentView* TSession::getComponentView(const std::string& name, const char* source) {
    std::vector<TComponentView*> views = findViews(name);
    if (views.empty()) return nullptr;
    if (views.size() > 1)
        log(2, source, "Name and path of requested component must be unique. [Component name: " + name + "]");
    return views.front();
}

// Puts the message into the queue and returns before any component has seen it. Failures are
// logged and not passed on, so a component cannot tell from the call that its message was dropped.
void TSession::sendMessage(int32_t id, const Variant& sender, const std::string& receiver, int32_t flags,
                           const Variant& data) {
    if (receiver.empty()) {
        std::string name;
        // The sender may be no object or may have no name. That must not stop the log line from
        // being written.
        try {
            name = quellon::objectOf(sender).get("name").toText();
        } catch (const std::exception&) {
            name = "<Unknown>";
        }
        log(2, "TSession.sendMessage",
            "The parameter \"receiver\" of the method \"session.sendMessage(...)\" cannot be empty. [Message ID: " +
                std::to_string(id) + "; Sender name: " + name + "]");
        return;
    }
    try {
        Ref<quellon::Object> m = quellon::createObject("QApLib.QApMessage");
        m->call("init", {id, sender, receiver, flags, data});
        queue_->push(Variant(m));
    } catch (const std::exception& e) {
        log(3, "TSession.sendMessage",
            std::string("Cannot create QApMessage (or add to queue). [Error message: ") + e.what() + "]");
    }
}

// An unknown or ambiguous receiver leaves the present focus untouched.
void TSession::setFocus(const std::string& receiver) {
    std::vector<TComponentView*> views = findViews(receiver);
    if (views.size() > 1) {
        log(3, "TSession.processMessages", "Receiver of message SET_FOCUS must be unique. [SET_FOCUS.Receiver: " + receiver + "]");
        return;
    }
    if (views.empty()) {
        log(3, "TSession.processMessages", "Cannot find the receiver of message SET_FOCUS. [SET_FOCUS.Receiver: " + receiver + "]");
        return;
    }
    // Marks the whole way up to the root, as each level chooses its own child. Focusing b in
    // main/a/b sets a's focused child to b and main's to a. For the root itself nothing changes.
    for (TComponentView* v = views.front(); v->parent; v = v->parent) v->parent->focusedChild = v;
}

// Returns true the first time a component is seen. Up to 32 are kept in the vector; the 33rd
// distinct one copies them all into the hash set, and from then on a non-empty many_ means that
// only the set is asked.
bool TSession::SeenComponents::insert(const void* component) {
    constexpr size_t Scanned = 32;
    if (!many_.empty()) return many_.insert(component).second;
    if (std::find(few_.begin(), few_.end(), component) != few_.end()) return false;
    if (few_.size() < Scanned) {
        if (few_.empty()) few_.reserve(Scanned);
        few_.push_back(component);
        return true;
    }
    many_.insert(few_.begin(), few_.end());
    return many_.insert(component).second;
}

// The flags work as rising thresholds: 0 reaches only the view itself, anything above goes on to
// its children, from VISIBLE_BELOW on a recipient must be visible, and beyond that a focused view
// passes the message only to its focused child. A hidden view is left out, but its children are
// still visited and judged by their own visibility.
void TSession::collectRecipients(TComponentView* view, int32_t flags, std::vector<TComponentView*>& out,
                                 SeenComponents& seen) {
    bool recipient = true;
    if (flags >= msg::VISIBLE_BELOW) {
        try {
            recipient = view->links().drawing.need(view->fullName).visible();
        } catch (const std::exception& e) {
            // Only this component misses the message; the others still get it.
            recipient = false;
            log(3, "TComponentView.processMessage",
                "Component " + (view->wrapper ? view->wrapper->progId : std::string()) +
                    " has not implemented correctly method \"processMessage(message as QApLib.QApMessage)\" or attribute "
                    "\"visible as Boolean\"! [Error message: " +
                    e.what() + "]");
        }
    }
    if (recipient) {
        // One component may stand in several views (single instances).
        const Variant& c = view->component();
        // A view without a component object is identified by its own address, so that several such
        // views do not count as one.
        const void* identity = c.isObject() && c.object() ? static_cast<const void*>(c.object().get()) : view;
        if (seen.insert(identity)) out.push_back(view);
    }
    if (flags > msg::VISIBLE_BELOW && !view->children.empty() && view->focused) {
        // A focused view with no child chosen passes the message to none of its children.
        if (view->focusedChild) collectRecipients(view->focusedChild, flags, out, seen);
    } else if (flags > 0) {
        for (TComponentView* child : view->children) collectRecipients(child, flags, out, seen);
    }
}

// The list of recipients is complete before the first call, so a component that changes focus or
// visibility while handling the message does not change who else gets it. An error while
// collecting drops the message, whereas an error in one recipient is logged and the rest are still
// served.
void TSession::deliver(const Variant& message, int32_t id, const std::string& receiver, int32_t flags) {
    std::vector<TComponentView*> recipients;
    recipients.reserve(32);
    SeenComponents seen;
    try {
        for (TComponentView* v : findViews(receiver)) collectRecipients(v, flags, recipients, seen);
    } catch (const std::exception& e) {
        log(3, "TSession.processMessages",
            "Cannot process QApMessage. [QApMessage ID:" + std::to_string(id) + "; Error message: " + e.what() + "]");
        return;
    }
    for (TComponentView* r : recipients) {
        try {
            // Held for the call: a recipient may end the session, which drops its components.
            const quellon::Link<IMessageReceiver> recipient = r->links().receiver;
            deliverTo(recipient, message, r->fullName);
        } catch (const std::exception& e) {
            log(3, "TSession.processMessages.component",
                "Cannot process QApMessage. [QApMessage ID:" + std::to_string(id) + "; Receiver:" + r->fullName +
                    "; Error message: " + e.what() + "]");
        }
    }
}

// Runs until the queue is empty, so messages that components send while handling one are dealt
// with in the same call. The message is taken out before it is handled, which means a failing one
// is logged and not tried again. The queue is read through queue_ on each turn because kill may
// replace it in between.
void TSession::processMessages() {
    while (!queue_->empty()) {
        Variant message = queue_->pop();
        try {
            quellon::Object& m = quellon::objectOf(message, "processMessages");
            int32_t id = m.invokeByName("id", quellon::PropertyGet, {}).toI4();
            std::string receiver = m.invokeByName("receiver", quellon::PropertyGet, {}).toText();
            switch (id) {
            // These four kinds are used up by the session itself and are not delivered to
            // components. SET_FOCUS and SET_FRAME carry their target in the receiver field, the
            // other two their text in data.
            case msg::SET_FOCUS: setFocus(receiver); break;
            case msg::SET_FRAME: frameName_ = std::string(text::trim(receiver)); break;
            case msg::ADD_HEAD_LINE: {
                std::string line = m.get("data").toText();
                if (!line.empty()) headLines_.push_back(line);
                break;
            }
            case msg::ADD_BODY_PARAMETER: {
                std::string param = m.get("data").toText();
                if (!param.empty()) {
                    bodyParameters_.push_back(param);
                    log(1, "TSession.processMessages", "Send body parameter: \"" + param + "\"");
                }
                break;
            }
            default: deliver(message, id, receiver, m.invokeByName("flags", quellon::PropertyGet, {}).toI4());
            }
        } catch (const std::exception& e) {
            log(3, "TSession.processMessages", std::string("Cannot process QApMessage. [Error message: ") + e.what() + "]");
        }
    }
}
