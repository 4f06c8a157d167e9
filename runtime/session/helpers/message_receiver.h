#pragma once
// A component of this process as the session that delivers it a message sees
// it: its name and its processMessage, called early-bound instead of through
// its class table. A class offers this face only where its table binds the
// members "name" and "processMessage" to these same functions, so that the
// two ways of calling are one.
#include <string>

#include "platform/automation/classinfo.h"
#include "platform/automation/early_face.h"

class IQApMessage;

class QUELLON_API IMessageReceiver {
public:
    virtual const std::string& receiverName() const = 0;
    virtual void processMessage(const quellon::Variant& mess) = 0;
    // The same for a message of this process whose early-bound face the
    // caller has found (the face of mess's object): a receiver that reads the
    // message may read it through that face instead of finding it again.
    virtual void processKnownMessage(const quellon::Variant& mess, IQApMessage& face) {
        static_cast<void>(face);
        processMessage(mess);
    }

protected:
    ~IMessageReceiver() = default;
};

// The receiver faces of the few classes a page's components are of.
using ReceiverFaces = quellon::EarlyFaces<IMessageReceiver>;
