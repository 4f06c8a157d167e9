#include "lib/qapmessage.h"

const quellon::ClassInfo& TQApMessage::staticClassInfo() {
    static const quellon::ClassInfo info =
        quellon::ClassInfo::of<TQApMessage>("QApLib.QApMessage", "{B5601322-77D0-46B0-83D6-87058A929215}", "TQApMessage")
            .method("init", 1, &TQApMessage::init)
            .get("id", 2, &TQApMessage::id)
            .get("sender", 3, &TQApMessage::sender)
            .get("receiver", 4, &TQApMessage::receiver)
            .get("flags", 5, &TQApMessage::flags)
            .get("data", 6, &TQApMessage::data);
    return info;
}

void TQApMessage::init(int32_t id, const quellon::Variant& sender, const std::string& receiver, int32_t flags,
                       const quellon::Variant& data) {
    id_ = id;
    sender_ = sender;
    receiver_ = receiver;
    flags_ = flags;
    data_ = data;
}
