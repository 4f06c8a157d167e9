/*
 * Keeps the applications in one vector and finds them by key without regard to case. Changes take
 * the mutex exclusively and lookups take it shared. A lookup hands out its own reference, so the
 * lock is already released when the application itself is asked something.
 */
#include "outside/appserver/application_holder.h"

#include <mutex>

#include "platform/text/casefold.h"

const quellon::ClassInfo& ApplicationHolder::staticClassInfo() {
    static const quellon::ClassInfo info =
        quellon::ClassInfo::of<ApplicationHolder>("QLServer.ApplicationHolder", "{1CEE1DE1-FEC1-11D2-B6CB-0000E85A1BF3}",
                                                  "ApplicationHolder")
            .outMethod("GetApplication", 3, &ApplicationHolder::GetApplication)
            .outMethod("ApplicationAnswers", 4, &ApplicationHolder::ApplicationAnswers)
            .notCreatable();
    return info;
}

void ApplicationHolder::add(quellon::Ref<ServerApplication> app) {
    std::unique_lock lock(mutex_);
    for (auto& a : apps_)
        if (quellon::text::iequals(a->key(), app->key())) {
            // Overwriting the slot in place keeps one entry for a key, so find cannot return the
            // replaced instance.
            a = std::move(app);
            return;
        }
    apps_.push_back(std::move(app));
}

void ApplicationHolder::remove(const std::string& appKey) {
    std::unique_lock lock(mutex_);
    std::erase_if(apps_, [&](const auto& a) { return quellon::text::iequals(a->key(), appKey); });
}

quellon::Ref<ServerApplication> ApplicationHolder::find(const std::string& appKey) const {
    std::shared_lock lock(mutex_);
    for (const auto& app : apps_)
        if (quellon::text::iequals(app->key(), appKey)) return app;
    return {};
}

quellon::Variant ApplicationHolder::GetApplication(const std::string& appKey) {
    quellon::Ref<ServerApplication> app = find(appKey);
    return app ? quellon::Variant(app) : quellon::Variant();
}

bool ApplicationHolder::ApplicationAnswers(const std::string& appKey) {
    // The lock ends with find, so a slow answers() does not hold up add or remove.
    quellon::Ref<ServerApplication> app = find(appKey);
    return !app || app->answers();
}

std::vector<quellon::Ref<ServerApplication>> ApplicationHolder::applications() const {
    std::shared_lock lock(mutex_);
    // The caller gets a copy to walk without the lock; it can still name an application removed
    // since.
    return apps_;
}
