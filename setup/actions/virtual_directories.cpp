/*
 * Creates and removes virtual directories of the web server in two phases. The scheduling
 * functions read the package's table row by row and queue one action per directory, passing its
 * data as text in a property. The queued actions later get that text as CustomActionData, unpack
 * it and change the configuration store through createMetabaseVirtualDir or
 * deleteMetabaseVirtualDir. These two answer an HRESULT, which the actions turn into a message and
 * an installer code.
 */
#include "setup/actions/virtual_directories.h"

#include "setup/common/c_text.h"

namespace quellon::setup {
namespace {

using namespace metabase;
using installer::kInstallFailure;
using installer::kSuccess;

constexpr uint32_t kReadWrite = kPermissionRead | kPermissionWrite;
constexpr uint32_t kTimeoutMs = 1000;
// Applies to the name and to the path: 259 characters pass, 260 are refused before the store is
// opened.
constexpr size_t kMaxName = 259;
constexpr int32_t kInvalidArg = static_cast<int32_t>(0x80070057u);
constexpr char kDataSeparator = '\x01';

// Takes the error code out of an HRESULT: 0x80070005 gives 5. The unsigned cast keeps the sign bit
// out of the masking.
int32_t low16(int32_t hr) { return static_cast<int32_t>(static_cast<uint32_t>(hr) & 0xFFFF); }

std::string keyOf(const std::string& name) { return std::string(kSiteRootKey) + "/" + name; }

// Runs one scheduling query: calls row(record) for each row; the action's result.
template <class Row>
uint32_t forEachRow(Handle install, const char* query, Row row) {
    // Guards close in reverse order, so the view is closed before its database on every way out.
    HandleGuard database(installer::getActiveDatabase(install));
    HandleGuard view;
    uint32_t rc = installer::openView(database.get(), query, *view.out());
    if (rc == installer::kBadQuerySyntax) return kSuccess;  // a package without the table
    if (rc != kSuccess) return kInstallFailure;
    if (installer::viewExecute(view.get()) != kSuccess) return kInstallFailure;
    for (;;) {
        // Declared inside the loop so that each row's record is closed before the next fetch; one
        // shared guard would lose the earlier handle.
        HandleGuard record;
        rc = installer::viewFetch(view.get(), *record.out());
        if (rc == installer::kNoMoreItems) return kSuccess;
        if (rc != kSuccess) return kInstallFailure;
        // The first row that fails ends the run and its code becomes the action's result.
        if (uint32_t result = row(record.get()); result != kSuccess) return result;
    }
}

// A deferred action cannot read the session's properties; Windows Installer hands it the value of
// the property that bears its own name. The data must therefore be set before doAction queues it.
void schedule(Handle install, const char* action, const std::string& data) {
    installer::setProperty(install, action, data);
    installer::doAction(install, action);
}

}  // namespace

// True needs the key to open and to close again. Any failure gives false, also when the store
// itself cannot be reached.
bool virtualDirectoryExists(const std::string& name) {
    int32_t hr = 0;
    auto admin = openAdminBase(hr);
    if (!admin) return false;
    Handle key = 0;
    if (admin->openKey(kMasterRootHandle, keyOf(name), kReadWrite, kTimeoutMs, key) < 0) return false;
    return admin->closeKey(key) >= 0;
}

// Adds the key below the site root, then writes path, key type and access to it. A negative
// HRESULT is a failure; once the root handle is closed, later failures pass through undo, and the
// caller gets the first error.
int32_t createMetabaseVirtualDir(const std::string& name, const std::string& path, int32_t access) {
    if (name.size() > kMaxName || path.size() > kMaxName) return kInvalidArg;
    int32_t hr = 0;
    auto admin = openAdminBase(hr);
    if (!admin) return hr;
    Handle root = 0;
    if ((hr = admin->openKey(kMasterRootHandle, kSiteRootKey, kReadWrite, kTimeoutMs, root)) < 0) return hr;
    if ((hr = admin->addKey(root, name)) < 0) {
        admin->closeKey(root);
        return hr;
    }
    if ((hr = admin->closeKey(root)) < 0) return hr;
    // From here the key exists: any later failure takes it away again.
    auto undo = [&] {
        Handle r = 0;
        if (admin->openKey(kMasterRootHandle, kSiteRootKey, kReadWrite, kTimeoutMs, r) < 0) return;
        admin->deleteKey(r, name);
        admin->closeKey(r);
    };
    Handle key = 0;
    if ((hr = admin->openKey(kMasterRootHandle, keyOf(name), kReadWrite, kTimeoutMs, key)) < 0) {
        undo();
        return hr;
    }
    const DataItem items[] = {
        {kVrPath, kInheritable, kUserTypeFile, path},
        {kKeyType, kInheritable, kUserTypeFile, std::string("IIsWebVirtualDir")},
        {kAccessPerm, kInheritable, kUserTypeFile, static_cast<uint32_t>(access)},
    };
    for (const DataItem& item : items) {
        if ((hr = admin->setData(key, "/", item)) < 0) {
            // The new key is closed before undo opens its parent for writing.
            admin->closeKey(key);
            undo();
            return hr;
        }
    }
    if ((hr = admin->closeKey(key)) < 0) undo();
    return hr;
}

int32_t deleteMetabaseVirtualDir(const std::string& name) {
    if (name.size() > kMaxName) return kInvalidArg;
    int32_t hr = 0;
    auto admin = openAdminBase(hr);
    if (!admin) return hr;
    Handle root = 0;
    if ((hr = admin->openKey(kMasterRootHandle, kSiteRootKey, kReadWrite, kTimeoutMs, root)) < 0) return hr;
    if ((hr = admin->deleteKey(root, name)) < 0) {
        admin->closeKey(root);
        return hr;
    }
    return admin->closeKey(root);
}

uint32_t processVirtualDirectories(Handle install) {
    return forEachRow(
        install, "SELECT `VirtualDirectory`, `Path`, `AccessPermissions` FROM `CustomVirtualDirectories` ORDER BY `Sequence`",
        [&](Handle record) -> uint32_t {
            std::string name, path, access;
            if (formattedField(install, record, 1, name) != kSuccess) return kInstallFailure;
            // Checked before anything is queued for this row, so an existing directory is neither
            // overwritten nor given a rollback that would delete it.
            if (virtualDirectoryExists(name)) {
                sendMessage(install, installer::kMessageError, {kMsgExists, name});
                return kInstallFailure;
            }
            if (formattedField(install, record, 2, path) != kSuccess ||
                formattedField(install, record, 3, access) != kSuccess)
                return kInstallFailure;
            sendMessage(install, installer::kMessageActionData, {name, path});
            // Windows Installer runs a rollback action only if it was reached in the script before
            // the failure, so it is queued ahead of the creation. It needs the name alone.
            schedule(install, "RollbackVirtualDirectory", name);
            // For docs, /srv/docs and 513 the text is the three values with a \x01 between them,
            // which createVirtualDirectory splits again.
            schedule(install, "CreateVirtualDirectory", name + kDataSeparator + path + kDataSeparator + access);
            return kSuccess;
        });
}

uint32_t uninstallVirtualDirectories(Handle install) {
    return forEachRow(install, "SELECT `VirtualDirectory` FROM `CustomVirtualDirectories` ORDER BY `Sequence`",
                      [&](Handle record) -> uint32_t {
                          std::string name;
                          if (formattedField(install, record, 1, name) != kSuccess) return kInstallFailure;
                          sendMessage(install, installer::kMessageActionData, {name});
                          schedule(install, "RemoveVirtualDirectory", name);
                          return kSuccess;
                      });
}

// Data without a separator fails at once. With two parts the access is 0; an empty name or path is
// refused as an invalid argument and reported like a store error.
uint32_t createVirtualDirectory(Handle install) {
    std::string data;
    if (installer::getProperty(install, "CustomActionData", data) != kSuccess) return kInstallFailure;
    // Empty parts count: an empty name must not shift the path into the name.
    auto parts = splitKeepingEmpty(data, kDataSeparator);
    if (parts.size() < 2) return kInstallFailure;
    const std::string name(parts[0]), path(parts[1]);
    const int32_t access = parts.size() > 2 ? readDecimal(parts[2]) : 0;
    sendMessage(install, installer::kMessageActionData, {name});
    const int32_t hr = name.empty() || path.empty() ? kInvalidArg : createMetabaseVirtualDir(name, path, access);
    if (hr >= 0) return kSuccess;
    // A low word of 52 selects the message that the directory exists; other errors get the general
    // one, with the HRESULT as its last field.
    sendMessage(install, installer::kMessageError, {low16(hr) == 52 ? kMsgExists : kMsgCreateFailed, name, hr});
    return kInstallFailure;
}

// The whole CustomActionData is the name, without separators.
uint32_t removeVirtualDirectory(Handle install) {
    const bool rollback = installer::getMode(install, installer::kRunModeRollback);
    std::string name;
    if (installer::getProperty(install, "CustomActionData", name) != kSuccess) return kInstallFailure;
    sendMessage(install, installer::kMessageActionData, {name});
    const int32_t hr = deleteMetabaseVirtualDir(name);
    if (hr >= 0) return kSuccess;
    // In a normal removal a low word of 3 is only a warning and the action succeeds; during a
    // rollback the same code is reported as an error.
    if (!rollback && low16(hr) == 3) {
        sendMessage(install, installer::kMessageWarning | installer::kBoxIconWarning, {kMsgNotThere, name});
        return kSuccess;
    }
    sendMessage(install, installer::kMessageError, {kMsgRemoveFailed, name, hr});
    return kInstallFailure;
}

}  // namespace quellon::setup
