#pragma once
// Creating objects by progID or class id, the way the system's deliverables
// find each other: the registry names the library (or program) of a class,
// the library is loaded at run time and asked for the class.
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/automation/classinfo.h"

namespace quellon {

// "QApLib.HTable" or a class id "{...}". Unknown classes fail with
// REGDB_E_CLASSNOTREG (or CO_E_CLASSSTRING for a progID nobody registered),
// a library that cannot be loaded or lacks the entry points with
// CO_E_DLLNOTFOUND / CO_E_ERRORINDLL, each naming the class and the file.
Ref<Object> createObject(std::string_view progIdOrClsid);
// The class id registered for a progID.
std::string clsidFromProgId(std::string_view progId);

// Classes served from inside this process without the registry (a local
// server's own classes, test classes); they take precedence over the registry.
void registerClassObject(const ClassInfo& cls);
void revokeClassObject(const ClassInfo& cls);

// Starts a local server for a class registered with a program; provided by the
// cross-process layer.
using LocalServerActivator = std::function<Ref<Object>(const std::string& clsid, const std::string& program)>;
void setLocalServerActivator(LocalServerActivator activator);

// What an in-process server library exports (see QUELLON_INPROC_SERVER).
using DllGetClassObjectFn = HRESULT (*)(const char* clsid, const ClassInfo** out);
using DllFn = HRESULT (*)();

// Registry entries of classes: the progID, the class id and the server file.
void registerClasses(std::span<const ClassInfo* const> classes, const std::string& serverPath, bool localServer);
void unregisterClasses(std::span<const ClassInfo* const> classes);

namespace detail {
QUELLON_API HRESULT serverGetClassObject(std::span<const ClassInfo* const> classes, const char* clsid, const ClassInfo** out);
QUELLON_API HRESULT serverCanUnloadNow(std::span<const ClassInfo* const> classes);
QUELLON_API HRESULT serverRegister(std::span<const ClassInfo* const> classes, void* addressInLibrary);
QUELLON_API HRESULT serverUnregister(std::span<const ClassInfo* const> classes);
}  // namespace detail

}  // namespace quellon

// Declares an in-process server library's classes and its four entry points.
#define QUELLON_INPROC_SERVER(...)                                                                           \
    namespace {                                                                                              \
    const ::quellon::ClassInfo* const* quellonServerClasses(size_t& n) {                                    \
        static const ::quellon::ClassInfo* const classes[] = {__VA_ARGS__};                                  \
        n = sizeof classes / sizeof classes[0];                                                              \
        return classes;                                                                                      \
    }                                                                                                        \
    std::span<const ::quellon::ClassInfo* const> quellonServerSpan() {                                       \
        size_t n = 0;                                                                                        \
        auto p = quellonServerClasses(n);                                                                    \
        return {p, n};                                                                                       \
    }                                                                                                        \
    }                                                                                                        \
    QUELLON_EXPORT ::quellon::HRESULT DllGetClassObject(const char* clsid, const ::quellon::ClassInfo** out) { \
        return ::quellon::detail::serverGetClassObject(quellonServerSpan(), clsid, out);                     \
    }                                                                                                        \
    QUELLON_EXPORT ::quellon::HRESULT DllCanUnloadNow() {                                                    \
        return ::quellon::detail::serverCanUnloadNow(quellonServerSpan());                                   \
    }                                                                                                        \
    QUELLON_EXPORT ::quellon::HRESULT DllRegisterServer() {                                                  \
        return ::quellon::detail::serverRegister(quellonServerSpan(), reinterpret_cast<void*>(&DllRegisterServer)); \
    }                                                                                                        \
    QUELLON_EXPORT ::quellon::HRESULT DllUnregisterServer() {                                                \
        return ::quellon::detail::serverUnregister(quellonServerSpan());                                     \
    }
