// Sending and delivering messages: the recipients come from the shared tree
// (or the declared listeners), the component objects from the session's table.
#include <chrono>
#include <optional>

#include "lib/iqapmessage.h"
#include "platform/automation/factory.h"
#include "platform/os/clock.h"
#include "runtime/session/helpers/message_ids.h"
#include "runtime/session2/qlap_session2.h"

using quellon::Ref;
using quellon::Variant;

namespace {

// Milliseconds since midnight, local time: a delivery across midnight goes unreported.
int64_t msOfDay() { return static_cast<int64_t>(quellon::os::timeOfDay() * 86400000.0 + 0.5); }

std::string nameOf(const Variant& sender) {
    try {
        if (sender.isObject() && sender.object()) return sender.object()->get("name").toText();
    } catch (const std::exception&) {
    }
    return "(unknown)";
}

}  // namespace

void TQLApSession2::sendMessage(int32_t id, const Variant& sender, const std::string& receiver, int32_t flags,
                                const Variant& data) {
    if (receiver.empty()) {
        std::string name;
        try {
            name = quellon::objectOf(sender).get("name").toText();
        } catch (const std::exception&) {
            name = "<Unknown>";
        }
        log(2, "TQLApSession2.sendMessage",
            "The parameter \"receiver\" of the method \"session.sendMessage(...)\" cannot be empty. [Message ID: " +
                std::to_string(id) + "; Sender name: " + name + "]");
        return;
    }
    try {
        if (!queue_) throw quellon::AutomationError(quellon::E_UNEXPECTED, "The session has been killed.");
        Ref<quellon::Object> m = quellon::createObject("QApLib.QApMessage");
        quellon::Link<IQApMessage>(Variant(m))->init(id, sender.deref(), receiver, flags, data.deref());
        queue_->push(Variant(m));
        // Components created later in this session catch up with these.
        if (belatedInstancing_ && (id == msg::INIT_LINKS || id == msg::INIT_ACCESS)) {
            const Variant exist = table().getExistIDs();
            initMessageCut_[m.get()] = exist.isArray() ? exist.array().elements().size() : 0;
            table().addInitMessage(Variant(m));
        }
    } catch (const std::exception& e) {
        log(3, source("sendMessage"), std::string("Cannot create QApMessage (or add to queue). [Error message: ") + e.what() + "]");
    }
}

void TQLApSession2::addBroadcastListener(int32_t messageId, const std::string&, const std::string& componentName) {
    listeners_[messageId].push_back(tree().getComponentID(componentName));
}

void TQLApSession2::loadBroadcastListeners() {
    Variant pairs = tree().getBroadcastListeners();
    if (!pairs.isArray()) return;
    for (const Variant& pair : pairs.array().elements()) {
        const quellon::SafeArray& p = pair.array();
        addBroadcastListener(p.at(p.lbound()).toI4(), "main.main", p.at(p.lbound() + 1).toText());
    }
}

namespace {

// The IDs of an array of component IDs (Empty for none).
void appendIds(const Variant& array, std::vector<int32_t>& ids) {
    if (!array.isArray()) return;
    for (const Variant& id : array.array().elements()) ids.push_back(id.toI4());
}

}  // namespace

bool TQLApSession2::recipientsOf(const quellon::Link<IQApMessage>& message, int32_t id, int32_t flags,
                                 std::vector<int32_t>& ids) {
    ids.clear();
    bool initMessage = id == msg::INIT_LINKS || id == msg::INIT_ACCESS;
    if (broadcastOnlyToListeners_ && flags == msg::ALL_BELOW && !initMessage) {
        auto it = listeners_.find(id);
        // A copy: a recipient may declare another listener while it hears the message.
        if (it != listeners_.end()) {
            ids = it->second;
            return true;
        }
        if (id != msg::REQUEST_BEGIN && id != msg::REQUEST_END)
            log(2, "TQLApSession2.processMessages",
                "There is no listener for the message " + std::to_string(id) + " (sent with ALL_BELOW flag). Sender: " +
                    nameOf(message->sender()));
        return false;
    }
    // Only the components created so far hear these; the others get the recorded copy when created.
    if (belatedInstancing_ && initMessage) {
        appendIds(table().getExistIDs(), ids);
        auto cut = initMessageCut_.find(message.object());
        if (cut != initMessageCut_.end()) {
            // A component created between sending and delivery got the recorded copy at its creation.
            if (ids.size() > cut->second) ids.resize(cut->second);
            initMessageCut_.erase(cut);
        }
        return !ids.empty();
    }
    // The tree is asked with what it would read of the message.
    return tree().msgReceiverIDs(id, message->receiver(), flags, data(), table(), ids);
}

void TQLApSession2::deliver(const quellon::Link<IQApMessage>& message, int32_t id, std::span<const int32_t> ids, int& step,
                            std::string& lastName) {
    static const std::string unknown = "(Unknown)";
    for (int32_t rid : ids) {
        // The name the lines below show: a receiver's is read into the run's
        // last name, which keeps its room from one recipient to the next.
        const std::string* shown = &unknown;
        try {
            step = 5;
            // Held for the call: a recipient may end the session, which drops its table.
            const quellon::Link<IMessageReceiver> recipient = table().receiver(rid);
            step = 6;
            int64_t started = performanceDiagnostics_ ? msOfDay() : 0;
            try {
                lastName = recipient.need().receiverName();
            } catch (const std::exception&) {
                try {
                    lastName = message->receiver();
                } catch (const std::exception&) {
                    lastName = "(error1)";
                }
            }
            shown = &lastName;
            deliverTo(recipient, message.variant(), "processMessage");
            if (performanceDiagnostics_) {
                int64_t took = msOfDay() - started;
                if (took > 1000)
                    log(2, "TQLApSession2.processMessage(" + std::to_string(id) + ")",
                        "Receiver:" + *shown + "; Process time of message " + std::to_string(id) +
                            " is longer than one second. Time in ms: " + std::to_string(took) + ".");
            }
            step = 7;
        } catch (const std::exception& e) {
            log(3, source("processMessages.component"),
                "Cannot process QApMessage. [QApMessage ID:" + std::to_string(id) + "; Receiver:" + *shown +
                    "; Error message: " + e.what() + "]");
        }
    }
    if (ids.size() > 300)
        log(2, "TQLApSession2.processMessages.component",
            "The number of message recipients is higher than 300, which may strongly affect the application performance.. "
            "[QApMessage ID:" +
                std::to_string(id) + "; Count of recipients:" + std::to_string(ids.size()) + "]");
}

void TQLApSession2::processMessages() {
    int step = 1;
    // The id of the message in hand, made a text only for the error line.
    std::optional<int32_t> lastId;
    std::string lastName;
    // The recipients' list keeps its room from one message and one run to the
    // next; a run started during a delivery would find it taken and make its own.
    struct Kept {
        std::vector<int32_t>& home;
        std::vector<int32_t> ids;
        ~Kept() { home = std::move(ids); }
    } kept{recipientIds_, std::move(recipientIds_)};
    std::vector<int32_t>& recipients = kept.ids;
    try {
        for (;;) {
            if (!queue_) return;
            const quellon::Link<IQApMessage> message(queue_->pop());
            if (!message) return;
            step = 2;
            int32_t id = message->id();
            lastId = id;
            switch (id) {
            case msg::SET_FOCUS:
                tree().setComponentFocus(message->receiver(), data(), table());
                continue;
            case msg::ADD_HEAD_LINE: {
                std::string line = message->data().toText();
                if (!line.empty()) headLines_.push_back(line);
                continue;
            }
            case msg::ADD_BODY_PARAMETER: {
                std::string param = message->data().toText();
                if (!param.empty()) bodyParameters_.push_back(param);
                continue;
            }
            default: break;
            }
            if (recipientsOf(message, id, message->flags(), recipients)) deliver(message, id, recipients, step, lastName);
        }
    } catch (const std::exception& e) {
        log(3, source("processMessages"), std::string("Error message: ") + e.what() + "] Step:" + std::to_string(step) +
                                              "; MSG.id: " + (lastId ? std::to_string(*lastId) : std::string("unknown")) +
                                              "; Receiver: " + lastName);
    }
}
