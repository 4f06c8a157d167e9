/*
 * Inspects the machine for the installer and hands the findings over as properties. Facts come
 * from the registry and from account lookups, and a registry read that fails counts as a missing
 * value, so a check can carry on. Both version checks run through checkVersion, which compares
 * what parseVersion makes of the two texts. The library copy takes two steps, locateCfrontLibrary
 * for the source and copyOver for the replacement, and a failure in either ends in a box instead
 * of a failed action.
 */
#include "setup/actions/prerequisites.h"

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "platform/automation/factory.h"
#include "platform/os/accounts.h"
#include "platform/os/computer_name.h"
#include "platform/os/paths.h"
#include "platform/os/programs.h"
#include "platform/os/system_directory.h"
#include "platform/registry/registry.h"
#include "platform/text/casefold.h"
#include "setup/common/c_text.h"

namespace quellon::setup {
namespace {

using installer::kSuccess;
namespace fs = std::filesystem;

constexpr uint32_t kWarningBox = installer::kBoxIconWarning | installer::kBoxSetForeground;

// The text is the result and the installer's code goes to rc, which every call overwrites; callers
// test rc before they use the text.
std::string property(Handle install, const char* name, uint32_t& rc) {
    std::string value;
    rc = installer::getProperty(install, name, value);
    return value;
}

// Registry texts only: a value of another kind counts as missing.
std::optional<std::string> registryText(const std::string& key, const std::string& name) {
    try {
        return registry::Registry::system().text(key, name);
    } catch (const registry::RegistryError&) {
        return std::nullopt;
    }
}

// One version check as data: where the installed version stands below HKEY_LOCAL_MACHINE, the
// property with the required one, and the three properties to set. The members are filled by
// position, so their order must match the braces in checkQlServerVersion and checkIeVersion.
struct VersionCheck {
    const char* key;
    const char* value;
    const char* required;
    const char* installedFlag;
    const char* installedVersion;
    const char* satisfiedFlag;
};

// With no installed version found, no property is set and the action still succeeds. Otherwise the
// installed flag and version are published even when the version is too old; only satisfiedFlag
// depends on the comparison. An empty required text parses to four zeros, which any installed
// version meets.
uint32_t checkVersion(Handle install, const VersionCheck& c) {
    auto installed = registryText(std::string("HKEY_LOCAL_MACHINE\\") + c.key, c.value);
    if (!installed) return kSuccess;
    uint32_t rc = kSuccess;
    const std::string required = property(install, c.required, rc);
    if (rc != kSuccess) return rc;
    if ((rc = installer::setProperty(install, c.installedFlag, "1")) != kSuccess) return rc;
    if ((rc = installer::setProperty(install, c.installedVersion, *installed)) != kSuccess) return rc;
    // The arrays compare number by number and the first difference decides: installed 2.5 is {2,
    // 5, 0, 0} and falls short of required 2.50, which is {2, 50, 0, 0}.
    if (parseVersion(*installed) < parseVersion(required)) return kSuccess;
    return installer::setProperty(install, c.satisfiedFlag, "1");
}

bool accountExists(const std::string& name) { return os::lookupAccountName(name).has_value(); }

// The library's copy next to the registered control: the source of the copy, if it is there.
std::optional<fs::path> locateCfrontLibrary() {
    try {
        const std::string clsid = clsidFromProgId("CFRONT.CFRONTCtrl.1");
        auto server = registryText("HKEY_CLASSES_ROOT\\CLSID\\" + clsid + "\\InprocServer32", "");
        // An empty entry names no folder to search, so it counts as not registered.
        if (!server || server->empty()) return std::nullopt;
        // Just the folder of the registered control matters; its file name gives way to that of
        // the client library.
        fs::path source = os::localPath(*server).parent_path() / os::kClientLibraryName;
        std::error_code ec;
        if (!fs::exists(source, ec)) return std::nullopt;
        return source;
    } catch (const AutomationError&) {
        // A control that is not registered is an ordinary state here, so the exception becomes an
        // empty result and copyCfrontDll shows its box.
        return std::nullopt;
    }
}

// Copies to a new file beside the target and renames it over the target, so
// that the library the connector loads is never missing or half written.
bool copyOver(const fs::path& source, const fs::path& target) {
    std::error_code ec;
    if (fs::equivalent(source, target, ec)) return true;  // already the one file: nothing to copy
    fs::path temporary = target;
    temporary += ".new";
    // Clears away what an interrupted run may have left behind; the outcome does not matter, as
    // the copy sets ec anew.
    fs::remove(temporary, ec);
    if (!fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, ec)) return false;
    // Both names lie in one folder, so the rename stays within a file system and can replace the
    // target in a single step.
    fs::rename(temporary, target, ec);
    if (ec) fs::remove(temporary, ec);
    return !ec;
}

}  // namespace

// "5.50.4134.0600" becomes {5, 50, 4134, 600}. Absent parts stay 0, so "1" equals "1.0", and a
// fifth part is ignored.
std::array<uint32_t, 4> parseVersion(std::string_view text) {
    std::array<uint32_t, 4> parts{};
    auto fields = splitSkippingEmpty(text, '.');
    for (size_t i = 0; i < fields.size() && i < 4; ++i) parts[i] = static_cast<uint32_t>(readDecimal(fields[i]));
    return parts;
}

uint32_t checkServicePack(Handle install) {
    // Not a system of the NT family: there is no service pack to report.
    return installer::setProperty(install, "NTServicePack", "0");
}

// Both values of the .wsc key must match exactly; a missing one is an empty optional, which equals
// no text. A missing host does not fail the action: the result is in WSInstalled, and the box
// informs the user.
uint32_t checkWindowsScript(Handle install) {
    const auto type = registryText("HKEY_CLASSES_ROOT\\.wsc", "");
    const auto content = registryText("HKEY_CLASSES_ROOT\\.wsc", "Content Type");
    if (type == "scriptletfile" && content == "text/scriptlet") return installer::setProperty(install, "WSInstalled", "true");
    // Set before ProductName is read, so the finding stands even if that read fails.
    uint32_t rc = installer::setProperty(install, "WSInstalled", "false");
    if (rc != kSuccess) return rc;
    const std::string product = property(install, "ProductName", rc);
    if (rc != kSuccess) return rc;
    installer::showBox(install,
                       product + " requires Windows Script. You must install Windows Script first and then start " +
                           product + " Setup again.",
                       product + " Setup", kWarningBox);
    return kSuccess;
}

// Answers the start error itself, not a general failure: a program that does not exist gives 2 in
// the box and as the result. If ProductName cannot be read, that code is answered instead and no
// box appears.
uint32_t installWindowsScript(Handle install) {
    uint32_t rc = kSuccess;
    const std::string launch = property(install, "WSLaunchPath", rc);
    if (rc != kSuccess) return rc;
    const int error = os::startProgram({os::localPath(launch).string()});
    if (error == 0) return kSuccess;
    const uint32_t code = systemErrorCode(error);
    const std::string product = property(install, "ProductName", rc);
    if (rc != kSuccess) return rc;
    installer::showBox(install, "Cannot start '" + launch + "' (" + std::to_string(code) + ").", product + " Setup",
                       kWarningBox);
    return code;
}

// Answers success whether or not the copy works, since the box tells the user how to do it by
// hand. An empty source selects the "Cannot locate" text; a source that copyOver could not copy
// selects the other.
uint32_t copyCfrontDll(Handle install) {
    const fs::path systemDir = os::systemDirectory();
    const fs::path target = systemDir / os::kClientLibraryName;
    auto source = locateCfrontLibrary();
    if (source && copyOver(*source, target)) return kSuccess;
    const std::string dir = systemDir.string();
    const std::string text =
        source ? "Cannot copy CFRONT.dll.\n\nThis is not critical for completing this installation. You must copy "
                 "CFRONT.dll from the directory where it has been installed into the directory '" +
                     dir + "' manually. If you do not do this you will not be able to start the application correctly."
               : "Cannot locate CFRONT.dll.\n\nThis is not critical for completing this installation. Install CFRONT "
                 "from the Navision Financials setup disk and copy the file into the directory '" +
                     dir + "' manually. If you do not do this you will not be able to start the application correctly.";
    installer::showBox(install, text, "Quellon Setup", installer::kBoxSetForeground);
    return kSuccess;
}

// Starts with the accounts marked as missing and strikes off those named by an allow entry; the
// rest are joined with "; " in table order. A value that is absent, not binary or not a readable
// descriptor leaves the whole table missing.
std::string buildMissingDapList(const std::string& computer) {
    struct Wanted {
        // Domain and name are matched against the account lookup, while shown goes into the list:
        // BUILTIN\Administrators is listed under the computer's name.
        std::string domain, name, shown;
        bool present = false;
    };
    std::vector<Wanted> wanted = {
        {"BUILTIN", "Administrators", computer + "\\Administrators"},
        {"NT AUTHORITY", "INTERACTIVE", "INTERACTIVE"},
        {"NT AUTHORITY", "SYSTEM", "SYSTEM"},
        {computer, "IUSR_" + computer, computer + "\\IUSR_" + computer},
        {computer, "IWAM_" + computer, computer + "\\IWAM_" + computer},
    };
    std::optional<registry::Value> value;
    try {
        value = registry::Registry::system().value("HKEY_LOCAL_MACHINE\\SOFTWARE\\Microsoft\\Ole",
                                                   "DefaultAccessPermission");
    } catch (const registry::RegistryError&) {
    }
    const auto* bytes = value ? std::get_if<registry::Bytes>(&*value) : nullptr;
    if (auto acl = bytes ? os::discretionaryAcl(*bytes) : std::nullopt) {
        for (const os::Ace& ace : *acl) {
            if (ace.type != os::kAccessAllowed) continue;
            // A SID that resolves to no account has no name to compare, so its entry is passed
            // over.
            auto account = os::lookupAccountSid(ace.sid);
            if (!account) continue;
            for (Wanted& w : wanted)
                if (text::iequals(account->domain, w.domain) && text::iequals(account->name, w.name)) w.present = true;
        }
    }
    std::string list;
    for (const Wanted& w : wanted)
        if (!w.present) list += (list.empty() ? "" : "; ") + w.shown;
    return list;
}

// With nothing missing the text is empty, and Windows Installer removes a property that is set to
// an empty text.
uint32_t getMissingDapAccounts(Handle install) {
    return installer::setProperty(install, "MissingDAPAccounts", buildMissingDapList(os::computerName()));
}

uint32_t getIusrName(Handle install) { return installer::setProperty(install, "IUSR_XXX", "IUSR_" + os::computerName()); }
uint32_t getIwamName(Handle install) { return installer::setProperty(install, "IWAM_XXX", "IWAM_" + os::computerName()); }

// Both accounts must exist. If one is missing, the property keeps whatever state it had; it is not
// cleared.
uint32_t checkIusrIwamUsers(Handle install) {
    const std::string computer = os::computerName();
    if (!accountExists("IWAM_" + computer) || !accountExists("IUSR_" + computer)) return kSuccess;
    return installer::setProperty(install, "IUSRIWAMUsersExist", "1");
}

uint32_t checkQlServerVersion(Handle install) {
    return checkVersion(install, {"SOFTWARE\\Dravonix\\Quellon\\Server", "CurrentVersion", "RequiredQLServerVersion",
                                  "QLServerInstalled", "InstalledQLServerVersion", "RequiredQLServerInstalled"});
}

uint32_t checkIeVersion(Handle install) {
    return checkVersion(install, {"Software\\Microsoft\\Internet Explorer", "Version", "RequiredIEVersion",
                                  "IEInstalled", "InstalledIEVersion", "RequiredIEInstalled"});
}

}  // namespace quellon::setup
