#pragma once
// The base of every automation object: a reference count that anyone can read,
// and late-bound calls by dispatch id or by name through the class's member table.
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string>
#include <string_view>

#include "platform/automation/api.h"
#include "platform/automation/error.h"
#include "platform/automation/ref.h"

namespace quellon {

class Variant;

using DispId = int32_t;
constexpr DispId DISPID_VALUE = 0;
constexpr DispId DISPID_UNKNOWN = -1;

// What a call asks for; a caller that cannot tell a method from a property
// read passes both bits, as the script host does.
enum CallKind : uint8_t { Method = 1, PropertyGet = 2, PropertyPut = 4, MethodOrGet = Method | PropertyGet };

// Arguments in their natural order; a by-reference argument receives what the callee writes.
using Args = std::span<Variant>;

class ClassInfo;

class QUELLON_API Object {
public:
    Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    virtual ~Object();

    void addRef() const noexcept { refs_.fetch_add(1, std::memory_order_relaxed); }
    void release() const noexcept {
        if (refs_.fetch_sub(1, std::memory_order_acq_rel) == 1) delete this;
    }
    int32_t refCount() const noexcept { return refs_.load(std::memory_order_relaxed); }
    // Takes a reference unless the object is already being destroyed, so a
    // table of plain pointers (the proxies of a connection) can hand out a
    // reference without racing the last release.
    bool tryAddRef() const noexcept {
        int32_t n = refs_.load(std::memory_order_relaxed);
        while (n > 0)
            if (refs_.compare_exchange_weak(n, n + 1, std::memory_order_relaxed)) return true;
        return false;
    }

    // The class's member table; objects that dispatch by themselves (proxies) have none.
    virtual const ClassInfo* classInfo() const noexcept { return nullptr; }
    // The progID of the class, else its class name.
    virtual std::string typeName() const;

    // Late binding. An unknown name fails with DISP_E_UNKNOWNNAME, an unknown
    // id or kind with DISP_E_MEMBERNOTFOUND, a wrong argument count with
    // DISP_E_BADPARAMCOUNT, an argument of the wrong kind with DISP_E_TYPEMISMATCH.
    virtual DispId dispIdOf(std::string_view name) const;
    virtual Variant invoke(DispId id, CallKind kind, Args args);
    virtual Variant invokeByName(std::string_view name, CallKind kind, Args args);

    // Conveniences for C++ callers.
    Variant call(std::string_view name, std::initializer_list<Variant> args = {});
    Variant get(std::string_view name, std::initializer_list<Variant> args = {});
    void put(std::string_view name, Variant value);
    // The default member (dispatch id 0), read as a property.
    Variant defaultValue();

private:
    friend class ClassInfo;
    mutable std::atomic<int32_t> refs_{0};
    const ClassInfo* counted_ = nullptr;  // set when a class factory made the object
};

// Calls by name on a variant that should hold an object: Empty and Nothing fail clearly.
Object& objectOf(const Variant& v, std::string_view forMember = {});

// Early binding: the interface when the object implements it in this process.
template <class I>
I* query(Object* o) noexcept {
    return dynamic_cast<I*>(o);
}
template <class I>
I* query(const Ref<Object>& o) noexcept {
    return dynamic_cast<I*>(o.get());
}

}  // namespace quellon

// Variant holds objects by value, so it comes after Object is complete.
#include "platform/automation/variant.h"
