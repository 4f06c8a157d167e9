#pragma once
// The contract between the configuration-wizard host and its plug-ins. The
// host creates a plug-in by progID, binds IWizardPlugin early (or calls the
// same members by dispatch id 1 to 14) and asks IWizardForm for the form it
// embeds and gives it the UI services its boxes go to.
#include <cstdint>
#include <string>

#include "platform/automation/classinfo.h"
#include "platform/ui/form.h"
#include "platform/ui/ui_services.h"

namespace quellon::wizard {

// Members in slot order.
class QUELLON_API IWizardPlugin {
public:
    virtual void init(const Variant& globals, const Variant& initList) = 0;
    virtual int32_t getPanelCount() = 0;
    virtual bool hasPrevPanel() = 0;
    virtual bool hasNextPanel() = 0;
    virtual int32_t showPrevPanel() = 0;
    virtual int32_t showNextPanel() = 0;
    virtual int32_t showFirstPanel() = 0;
    virtual int32_t showLastPanel() = 0;
    virtual bool hasWork(InOut<std::string> workDescription) = 0;
    virtual int32_t doWork() = 0;
    virtual int32_t getResultFile(InOut<Variant> resultFile) = 0;
    virtual void kill() = 0;
    virtual int32_t getWorkCount() = 0;
    virtual Variant getWorkDescriptions() = 0;
    virtual Variant getGlobals() = 0;
    virtual void putGlobals(const Variant& globals) = 0;

protected:
    ~IWizardPlugin() = default;
};

// What the host embeds: the plug-in's document window.
class QUELLON_API IWizardForm {
public:
    virtual ui::Form& form() = 0;
    // Where the plug-in's message boxes and dialogs go; without it they go to
    // standard error and are answered OK.
    virtual void setUi(ui::UiServices* ui) = 0;

protected:
    ~IWizardForm() = default;
};

// A member of T as a member pointer of T, also when a base of T declares it.
template <class T, class C, class R, class... P>
constexpr auto memberOf(R (C::*fn)(P...)) {
    return static_cast<R (T::*)(P...)>(fn);
}

// Adds the contract's members, by their dispatch ids, to a plug-in class.
template <class T>
ClassBuilder<T>&& wizardMembers(ClassBuilder<T>&& b) {
    return std::move(b)
        .method("init", 1, memberOf<T>(&T::init))
        .method("getPanelCount", 2, memberOf<T>(&T::getPanelCount))
        .method("hasPrevPanel", 3, memberOf<T>(&T::hasPrevPanel))
        .method("hasNextPanel", 4, memberOf<T>(&T::hasNextPanel))
        .method("showPrevPanel", 5, memberOf<T>(&T::showPrevPanel))
        .method("showNextPanel", 6, memberOf<T>(&T::showNextPanel))
        .method("showFirstPanel", 7, memberOf<T>(&T::showFirstPanel))
        .method("showLastPanel", 8, memberOf<T>(&T::showLastPanel))
        .method("hasWork", 9, memberOf<T>(&T::hasWork))
        .method("doWork", 10, memberOf<T>(&T::doWork))
        .method("getResultFile", 11, memberOf<T>(&T::getResultFile))
        .method("kill", 12, memberOf<T>(&T::kill))
        .method("getWorkCount", 13, memberOf<T>(&T::getWorkCount))
        .method("getWorkDescriptions", 14, memberOf<T>(&T::getWorkDescriptions))
        .get("Globals", 15, memberOf<T>(&T::getGlobals))
        .put("Globals", 15, memberOf<T>(&T::putGlobals));
}

// The three panel indices of a plug-in; a refused move puts back what was
// remembered before it.
struct PanelIndices {
    int32_t current = 0, previous = -1, next = 1;

    PanelIndices remember() const { return *this; }
    void restore(const PanelIndices& saved) { *this = saved; }
    void forward() {
        previous = current;
        current = next;
        next = current + 1;
    }
    void backward() {
        next = current;
        current = previous;
        previous = current - 1;
    }
    friend bool operator==(const PanelIndices&, const PanelIndices&) = default;
};

// Reads a shared table (a QApLib.HTable in a variant) by key; Empty when the
// variant holds no table, the key is absent or the lookup fails.
Variant tableValue(const Variant& table, std::string_view key);
// True when the key is there, also with an empty text.
inline bool present(const Variant& v) { return !v.isEmpty() && !v.isNull(); }

}  // namespace quellon::wizard
