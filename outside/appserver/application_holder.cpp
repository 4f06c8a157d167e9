#include "outside/appserver/application_holder.h"

#include "platform/text/casefold.h"

const quellon::ClassInfo& ApplicationHolder::staticClassInfo() {
    static const quellon::ClassInfo info =
        quellon::ClassInfo::of<ApplicationHolder>("QLServer.ApplicationHolder", "{1CEE1DE1-FEC1-11D2-B6CB-0000E85A1BF3}",
                                                  "ApplicationHolder")
            .outMethod("GetApplication", 3, &ApplicationHolder::GetApplication)
            .notCreatable();
    return info;
}

void ApplicationHolder::add(quellon::Ref<ServerApplication> app) { apps_.push_back(std::move(app)); }

quellon::Variant ApplicationHolder::GetApplication(const std::string& appKey) {
    for (const auto& app : apps_)
        if (quellon::text::iequals(app->key(), appKey)) return quellon::Variant(app);
    return quellon::Variant();
}
