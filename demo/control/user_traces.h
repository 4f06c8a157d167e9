#pragma once
// What a user leaves in the pages of his session, and how it goes when he
// leaves: every box, choice and check box the session has made returns to what
// its tag gave it, and the demo's own components drop what they hold for him.
// The next user of the browser finds nothing of the last one.
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/automation/object.h"

// Sent to each of the demo's own components the session has made (an order form,
// say) when the user leaves: what it holds for him goes.
constexpr int32_t USER_LEFT = 902;

// One walk over the components the session has made (those never made hold their
// tags' values still); sender is the component the message comes from. False when
// the session cannot list its components, or one of them could not be put back.
bool forgetUserInputs(quellon::Object& session, const quellon::Variant& sender);

// Whether the component is a box whose typing a post not acted on hands back to its user: an
// edit (not a password's), a text area, a choice, a radio panel or a check box.
bool keepsTyping(const quellon::Variant& component);

// Whether the logout knows the component class as one that takes a post (true) or none
// (false); nothing for a class it does not know, which it logs as an error when met.
std::optional<bool> takesPost(std::string_view progId);
