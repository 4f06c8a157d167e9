/*
 * Turns a progID or class id into an object, and keeps the registry entries that make this
 * possible. Creation tries the classes already known to the process, then asks the registry for a
 * library or a program; a class obtained from a library is remembered, so later requests for it
 * skip the registry. Known classes, opened libraries and the activator sit in one process-wide
 * table behind a reader-writer lock. The functions at the end are the bodies of the library entry
 * points: they serve a library's own class list to this same lookup and write the entries it
 * reads.
 */
#include "platform/automation/factory.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <shared_mutex>
#include <unordered_map>

#include "platform/os/dynamic_library.h"
#include "platform/registry/registry.h"

namespace quellon {
namespace {

const std::string classesRoot = "HKEY_CLASSES_ROOT\\";

// Only the outer braces and the length are checked: "{}" is refused, while "{x}" passes and fails
// later as an unregistered class.
bool looksLikeClsid(std::string_view s) { return s.size() > 2 && s.front() == '{' && s.back() == '}'; }

struct ClassTable {
    // Guards every member below. It is not recursive, so no function that takes it may be called
    // while it is held.
    std::shared_mutex mutex;
    // Classes of this process and classes already found in a loaded library,
    // by progID and by class id.
    std::unordered_map<std::string, const ClassInfo*, text::IHash, text::IEqual> local;
    // Entries are never removed. The pointers lead into the libraries' memory and stay valid
    // because the handles below stay open.
    std::unordered_map<std::string, const ClassInfo*, text::IHash, text::IEqual> loaded;
    std::unordered_map<std::string, void*> libraries;  // path -> handle; never closed
    LocalServerActivator activator;
};

ClassTable& table() {
    static ClassTable* t = new ClassTable;  // lives past static destruction: objects may outlive main
    return *t;
}

const ClassInfo* findCached(std::string_view key) {
    ClassTable& t = table();
    std::shared_lock lock(t.mutex);
    // Classes registered by this process come first, so they hide a library's class of the same
    // name.
    if (auto it = t.local.find(key); it != t.local.end()) return it->second;
    if (auto it = t.loaded.find(key); it != t.loaded.end()) return it->second;
    return nullptr;
}

std::string resolveClsid(std::string_view progIdOrClsid) {
    if (looksLikeClsid(progIdOrClsid)) return std::string(progIdOrClsid);
    return clsidFromProgId(progIdOrClsid);
}

const ClassInfo* loadFromLibrary(const std::string& path, const std::string& clsid, std::string_view asked) {
    ClassTable& t = table();
    void* handle = nullptr;
    {
        std::unique_lock lock(t.mutex);
        auto it = t.libraries.find(path);
        if (it != t.libraries.end()) {
            handle = it->second;
        } else {
            std::string err;
            // A failed load throws before anything is stored, so the next request tries the
            // library again.
            handle = os::openLibrary(path, err);
            if (!handle)
                throw AutomationError(CO_E_DLLNOTFOUND,
                                      "Cannot load the library of class " + std::string(asked) + " (" + path + "): " + err);
            t.libraries.emplace(path, handle);
        }
    }
    // From here to the second lock the table is unlocked, because the library's code runs and may
    // itself create objects or register classes. Two threads may ask for the same class at once;
    // the later one then simply stores its answer over the earlier.
    auto get = reinterpret_cast<DllGetClassObjectFn>(os::librarySymbol(handle, "DllGetClassObject"));
    if (!get)
        throw AutomationError(CO_E_ERRORINDLL, "The library " + path + " of class " + std::string(asked) +
                                                   " has no DllGetClassObject entry point");
    const ClassInfo* cls = nullptr;
    HRESULT h = get(clsid.c_str(), &cls);
    if (failed(h) || !cls)
        throw AutomationError(CLASS_E_CLASSNOTAVAILABLE, "The library " + path + " does not offer class " + std::string(asked) +
                                                             " " + clsid);
    std::unique_lock lock(t.mutex);
    // Stored under the caller's text too, so a second request by progID succeeds at the first
    // cache check without reading the registry.
    t.loaded[std::string(asked)] = cls;
    t.loaded[clsid] = cls;
    return cls;
}

}  // namespace

std::string clsidFromProgId(std::string_view progId) {
    registry::Registry& reg = registry::Registry::system();
    std::optional<std::string> clsid;
    try {
        clsid = reg.text(classesRoot + std::string(progId) + "\\CLSID", "");
    } catch (const registry::RegistryError& e) {
        throw AutomationError(REGDB_E_READREGDB, e.what());
    }
    // A missing key and an empty default value both count as not registered.
    if (!clsid || clsid->empty())
        throw AutomationError(CO_E_CLASSSTRING, "Class " + std::string(progId) + " is not registered (registry " +
                                                    reg.path().string() + ")");
    return *clsid;
}

Ref<Object> createObject(std::string_view progIdOrClsid) {
    if (const ClassInfo* cls = findCached(progIdOrClsid)) return cls->createInstance();

    std::string clsid = resolveClsid(progIdOrClsid);
    // The second check catches a class known by its class id but asked for by a progID that only
    // the registry can translate.
    if (const ClassInfo* cls = findCached(clsid)) return cls->createInstance();

    registry::Registry& reg = registry::Registry::system();
    std::string key = classesRoot + "CLSID\\" + clsid;
    std::optional<std::string> inproc, local;
    try {
        inproc = reg.text(key + "\\InprocServer32", "");
        // The program is looked up only if no library value exists, so a library wins when a class
        // has both.
        if (!inproc) local = reg.text(key + "\\LocalServer32", "");
    } catch (const registry::RegistryError& e) {
        throw AutomationError(REGDB_E_READREGDB, e.what());
    }
    if (inproc && !inproc->empty()) return loadFromLibrary(*inproc, clsid, progIdOrClsid)->createInstance();
    if (local && !local->empty()) {
        LocalServerActivator activator;
        {
            // The activator is copied out and called after the lock is released, so starting a
            // server does not block other users of the table, and a replacement set meanwhile does
            // no harm.
            std::shared_lock lock(table().mutex);
            activator = table().activator;
        }
        if (!activator)
            throw AutomationError(CO_E_SERVER_EXEC_FAILURE, "Class " + std::string(progIdOrClsid) +
                                                                " is a local server, and this process cannot start local servers");
        return activator(clsid, *local);
    }
    throw AutomationError(REGDB_E_CLASSNOTREG, "Class " + std::string(progIdOrClsid) + " " + clsid +
                                                   " is not registered (registry " + reg.path().string() + ")");
}

// The table keeps only the address, so cls must stay alive until it is revoked. A later class with
// the same name takes over the entry.
void registerClassObject(const ClassInfo& cls) {
    ClassTable& t = table();
    std::unique_lock lock(t.mutex);
    // Empty names are skipped, or all classes without a progID would share one entry.
    if (!cls.progId().empty()) t.local[cls.progId()] = &cls;
    if (!cls.clsid().empty()) t.local[cls.clsid()] = &cls;
}

void revokeClassObject(const ClassInfo& cls) {
    ClassTable& t = table();
    std::unique_lock lock(t.mutex);
    // Matches by address, not by name: if A and then B registered the same progID, revoking A
    // leaves B's entry in place.
    for (auto it = t.local.begin(); it != t.local.end();) {
        if (it->second == &cls) it = t.local.erase(it);
        else ++it;
    }
}

void setLocalServerActivator(LocalServerActivator activator) {
    std::unique_lock lock(table().mutex);
    table().activator = std::move(activator);
}

void registerClasses(std::span<const ClassInfo* const> classes, const std::string& serverPath, bool localServer) {
    registry::Registry::system().update([&](registry::Key& root) {
        for (const ClassInfo* c : classes) {
            // This reference is used again after further keys are made under root, so makeKey must
            // not invalidate it.
            registry::Key& clsKey = registry::makeKey(root, classesRoot + "CLSID\\" + c->clsid());
            clsKey.values[""] = c->className();
            registry::makeKey(clsKey, "ProgID").values[""] = c->progId();
            if (localServer) {
                registry::makeKey(clsKey, "LocalServer32").values[""] = serverPath;
            } else {
                registry::Key& server = registry::makeKey(clsKey, "InprocServer32");
                server.values[""] = serverPath;
                server.values["ThreadingModel"] = c->threadingModel();
            }
            if (!c->progId().empty()) {
                registry::Key& prog = registry::makeKey(root, classesRoot + c->progId());
                prog.values[""] = c->className();
                // This is the value clsidFromProgId reads; the ProgID value above is the way back
                // from class id to name.
                registry::makeKey(prog, "CLSID").values[""] = c->clsid();
            }
            if (!c->versionIndependentProgId().empty()) {
                registry::makeKey(clsKey, "VersionIndependentProgID").values[""] = c->versionIndependentProgId();
                registry::Key& prog = registry::makeKey(root, classesRoot + c->versionIndependentProgId());
                prog.values[""] = c->className();
                registry::makeKey(prog, "CLSID").values[""] = c->clsid();
                registry::makeKey(prog, "CurVer").values[""] = c->progId();
            }
        }
    });
}

void unregisterClasses(std::span<const ClassInfo* const> classes) {
    registry::Registry& reg = registry::Registry::system();
    for (const ClassInfo* c : classes) {
        // Each deletion is a separate call, so an exception from one leaves the remaining keys and
        // classes untouched.
        reg.deleteKey(classesRoot + "CLSID\\" + c->clsid());
        if (!c->progId().empty()) reg.deleteKey(classesRoot + c->progId());
        if (!c->versionIndependentProgId().empty()) reg.deleteKey(classesRoot + c->versionIndependentProgId());
    }
}

namespace detail {

HRESULT serverGetClassObject(std::span<const ClassInfo* const> classes, const char* clsid, const ClassInfo** out) {
    // The result is cleared before the class id is checked, so every failure with a usable out
    // leaves it null.
    if (!out) return E_POINTER;
    *out = nullptr;
    if (!clsid) return E_INVALIDARG;
    for (const ClassInfo* c : classes) {
        if (text::iequals(c->clsid(), clsid)) {
            *out = c;
            return S_OK;
        }
    }
    return CLASS_E_CLASSNOTAVAILABLE;
}

HRESULT serverCanUnloadNow(std::span<const ClassInfo* const> classes) {
    // Counts rise in createInstance and fall in the object's destructor; a single live object of
    // any listed class is enough for S_FALSE.
    for (const ClassInfo* c : classes)
        if (c->liveObjects() > 0) return S_FALSE;
    return S_OK;
}

HRESULT serverRegister(std::span<const ClassInfo* const> classes, void* addressInLibrary) {
    // Exceptions must not leave through the exported entry point, so they become E_FAIL with the
    // text kept in the error info.
    try {
        std::string own = os::libraryPathOf(addressInLibrary);
        if (own.empty()) throw AutomationError(E_FAIL, "Cannot tell the library's own path");
        // Resolves links and relative parts, so the registered path does not depend on how the
        // library was loaded.
        std::string path = std::filesystem::weakly_canonical(own).string();
        registerClasses(classes, path, false);
        return S_OK;
    } catch (const std::exception& e) {
        setErrorInfo({E_FAIL, "DllRegisterServer", e.what()});
        return E_FAIL;
    }
}

HRESULT serverUnregister(std::span<const ClassInfo* const> classes) {
    try {
        unregisterClasses(classes);
        return S_OK;
    } catch (const std::exception& e) {
        setErrorInfo({E_FAIL, "DllUnregisterServer", e.what()});
        return E_FAIL;
    }
}

}  // namespace detail
}  // namespace quellon
