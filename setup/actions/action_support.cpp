/*
 * Wraps installer and automation calls for the setup actions. Messages and formatted texts pass
 * through short-lived records, which a HandleGuard holds while they are in use. Failures come back
 * as installer codes or, for the admin interface, as a null pointer with a code in hr.
 */
#include "setup/actions/action_support.h"

#include <cstdio>

#include "platform/automation/factory.h"
#include "platform/os/process.h"

namespace quellon::setup {

int32_t sendMessage(Handle install, uint32_t kind, std::initializer_list<Field> fields) {
    HandleGuard record(installer::createRecord(static_cast<unsigned>(fields.size())));
    // Record fields count from 1; field 0 is kept for the format text.
    unsigned i = 1;
    for (const Field& f : fields) {
        if (auto* text = std::get_if<std::string>(&f)) installer::recordSetString(record.get(), i, *text);
        else installer::recordSetInteger(record.get(), i, std::get<int32_t>(f));
        ++i;
    }
    return installer::processMessage(install, kind, record.get());
}

// The raw text goes into field 0 of a scratch record, where the installer expects the format, and
// formatRecord then fills in references such as [ProductName]. If the field cannot be read, value
// stays untouched.
uint32_t formattedField(Handle install, Handle record, unsigned field, std::string& value) {
    std::string raw;
    if (installer::recordGetString(record, field, raw) != installer::kSuccess) return installer::kInstallFailure;
    HandleGuard tmpl(installer::createRecord(1));
    installer::recordSetString(tmpl.get(), 0, raw);
    if (installer::formatRecord(install, tmpl.get(), value) != installer::kSuccess) return installer::kInstallFailure;
    return installer::kSuccess;
}

uint32_t attachDebugger(Handle install) {
    char text[128];
    const int pid = os::processId();
    std::snprintf(text, sizeof text, "Now you can attach to the process with PID = %d (0x%x). Then press OK.", pid,
                  static_cast<unsigned>(pid));
    installer::showBox(install, text, "MSI Custom Actions",
                       installer::kBoxIconInformation | installer::kBoxSetForeground);
    return 0;
}

// Null means failure, with the reason in hr. Only an AutomationError is turned into a code; other
// exceptions pass to the caller.
std::shared_ptr<metabase::AdminBase> openAdminBase(int32_t& hr) {
    try {
        Ref<Object> object = createObject(metabase::kAdminBaseClassId);
        auto* admin = query<metabase::AdminBase>(object);
        if (!admin) {
            hr = static_cast<int32_t>(0x80004002u);  // E_NOINTERFACE
            return nullptr;
        }
        hr = 0;
        // The object stays alive as long as the interface is used.
        return std::shared_ptr<metabase::AdminBase>(admin, [object](metabase::AdminBase*) mutable { object = {}; });
    } catch (const AutomationError& e) {
        hr = e.code();
        return nullptr;
    }
}

}  // namespace quellon::setup
