/*
 * Publishes create as an invocable member, which finds the class whose id matches, ignoring case,
 * and returns a new instance.
 */
#include "platform/rpc/class_factory.h"

#include "platform/text/casefold.h"

namespace quellon::rpc {

const ClassInfo& ClassFactory::staticClassInfo() {
    static const ClassInfo info =
        ClassInfo::of<ClassFactory>("", "", "ClassFactory").method("create", createDispId, &ClassFactory::create);
    return info;
}

Ref<Object> ClassFactory::create(const std::string& clsid) {
    for (const ClassInfo* c : classes_) {
        if (!text::iequals(c->clsid(), clsid)) continue;
        // Tested after the match, so an unknown id does not spend the single use; of several
        // threads calling at once, exchange lets one through.
        if (singleUse_ && used_.exchange(true))
            throw AutomationError(CO_E_SERVER_EXEC_FAILURE, "The class object of " + clsid + " serves a single creation");
        return c->createInstance();
    }
    throw AutomationError(CLASS_E_CLASSNOTAVAILABLE, "This server does not offer class " + clsid);
}

}  // namespace quellon::rpc
