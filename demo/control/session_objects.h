#pragma once
// What the demo's page controller and its forms share about the session's
// objects: whether a variant holds one, the request a message carries, the
// components found by name, and the messages a component sends to one receiver.
#include <cstdint>
#include <string>
#include <unordered_map>

#include "platform/automation/object.h"

// Sent by a component to itself while a post is processed: it arrives once the
// post's fields are taken and its focus links have moved the focus.
namespace settled {
constexpr int32_t PAGE = 900;  // the page controller's
constexpr int32_t FORM = 901;  // an order form's
constexpr int32_t REPOST = 903;  // the page controller's: a post goes back to the page it came from
constexpr int32_t RESTORE = 904;  // the page controller's: a post kept since a logout goes back to its user
// Sent to itself as the page is about to be drawn: it arrives once every component has read what it
// shows, before any is drawn.
constexpr int32_t DRAWN = 905;  // the page controller's
}  // namespace settled

// Whether a variant holds a live object (a component found, a table made).
bool live(const quellon::Variant& v);
// Whether a variant holds a component that is shown.
bool visibleComponent(const quellon::Variant& c);
// The request a message carries; Empty when it carries none.
quellon::Variant requestOf(const quellon::Variant& mess);
// An element of the request a message carries (an IHTTPRequest index); Empty when it carries none.
quellon::Variant requestElement(const quellon::Variant& mess, int32_t index);
std::string requestItem(const quellon::Variant& mess, int32_t index);
// Sends a message to one receiver only, from sender, with data.
void sendOnlyTo(quellon::Object& session, int32_t id, const quellon::Variant& sender, const std::string& receiver,
                const quellon::Variant& data = {});

// The session's components by name, as a page asks for them many times a request. The
// session keeps each component it made until it ends, so a component a name found stays
// the one the name finds: each is kept until the session releases its components.
class SessionComponents {
public:
    // The component of that name; Empty when the application's pages have none.
    quellon::Variant find(quellon::Object& session, const std::string& name);
    // The component when it was found before; Empty when it was not (so it was never filled either).
    quellon::Variant foundBefore(const std::string& name) const;
    void release() { found_.clear(); }

private:
    std::unordered_map<std::string, quellon::Variant> found_;
};
