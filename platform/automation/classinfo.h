#pragma once
// One declarative member table per class. A row binds a member name and its
// dispatch id to a C++ member function; the core converts the arguments,
// checks their count and hands back the result:
//
//   const ClassInfo& HTable::staticClassInfo() {
//       static const ClassInfo info = ClassInfo::of<HTable>("QApLib.HTable", "{...}", "THTable")
//           .method("add", 3, &HTable::add)
//           .method("count", 4, &HTable::count);
//       return info;
//   }
#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <vector>

#include "platform/automation/object.h"
#include "platform/automation/out.h"
#include "platform/text/casefold.h"

namespace quellon {

using MemberCall = std::function<Variant(Object& self, Args args)>;

struct Member {
    std::string name;
    DispId id;
    CallKind kind;
    MemberCall call;
};

// The plain description of a class; ClassBuilder fills it.
struct ClassDescription {
    std::string progId;
    std::string clsid;
    std::string className;
    std::string versionIndependentProgId;  // "Lib.Class" beside "Lib.Class.1", when there is one
    std::string threadingModel = "Both";
    std::function<Object*()> create;  // empty for classes that cannot be created by progID
    std::vector<Member> members;
};

template <class T>
class ClassBuilder;

class QUELLON_API ClassInfo {
public:
    ClassInfo(ClassDescription description);
    ClassInfo(const ClassInfo&) = delete;

    template <class T>
    static ClassBuilder<T> of(std::string progId, std::string clsid, std::string className = {});

    const std::string& progId() const { return description_.progId; }
    const std::string& clsid() const { return description_.clsid; }
    const std::string& className() const { return description_.className; }
    const std::string& threadingModel() const { return description_.threadingModel; }
    const std::string& versionIndependentProgId() const { return description_.versionIndependentProgId; }
    const std::vector<Member>& members() const { return description_.members; }
    bool creatable() const { return static_cast<bool>(description_.create); }

    std::optional<DispId> idOf(std::string_view name) const;
    // The member of that id answering the kind: a method before a property read.
    const Member* find(DispId id, CallKind kind) const;
    // The same by name, without going through the id.
    const Member* findByName(std::string_view name, CallKind kind) const;

    // A new object of this class; the class counts its live objects.
    Ref<Object> createInstance() const;
    int32_t liveObjects() const { return live_.load(std::memory_order_relaxed); }
    // Tells this table from one made later at the same address.
    uint64_t serial() const noexcept { return serial_; }

private:
    friend class Object;
    struct Slots {
        int method = -1, get = -1, put = -1;
    };
    const Member* pick(const Slots& s, CallKind kind) const;
    const Slots* slotsOf(DispId id) const;

    ClassDescription description_;
    std::unordered_map<std::string, std::pair<DispId, Slots>, text::IHash, text::IEqual> byName_;
    std::vector<Slots> smallIds_;  // ids 0 to 255, the common case, without hashing
    std::unordered_map<DispId, Slots> otherIds_;
    mutable std::atomic<int32_t> live_{0};
    // Tells this table from one made later at the same address, for the
    // per-thread cache of name lookups.
    const uint64_t serial_;
};

// ---- how arguments become C++ parameters ----
namespace detail {

[[noreturn]] QUELLON_API void badParamCount(const char* member, size_t given, size_t min, size_t max);
[[noreturn]] QUELLON_API void badArgument(const char* member, size_t position, const AutomationError& e);

template <class P>
struct Param;

// Plain values: converted by the automation rules.
template <class V, V (Variant::*conv)() const>
struct ConvertedParam {
    V v{};
    explicit ConvertedParam(Variant* a) {
        if (a) v = (a->*conv)();
    }
    V get() { return v; }
    static constexpr bool optional = false;
};
template <> struct Param<int32_t> : ConvertedParam<int32_t, &Variant::toI4> { using ConvertedParam::ConvertedParam; };
template <> struct Param<int16_t> : ConvertedParam<int16_t, &Variant::toI2> { using ConvertedParam::ConvertedParam; };
template <> struct Param<double> : ConvertedParam<double, &Variant::toR8> { using ConvertedParam::ConvertedParam; };
template <> struct Param<float> : ConvertedParam<float, &Variant::toR4> { using ConvertedParam::ConvertedParam; };
template <> struct Param<bool> : ConvertedParam<bool, &Variant::toBool> { using ConvertedParam::ConvertedParam; };
template <> struct Param<Currency> : ConvertedParam<Currency, &Variant::toCurrency> { using ConvertedParam::ConvertedParam; };
template <> struct Param<Date> : ConvertedParam<Date, &Variant::toDate> { using ConvertedParam::ConvertedParam; };
template <> struct Param<Ref<Object>> : ConvertedParam<Ref<Object>, &Variant::toObject> { using ConvertedParam::ConvertedParam; };
template <> struct Param<const Ref<Object>&> : Param<Ref<Object>> { using Param<Ref<Object>>::Param; };

// Params are moved into place after they are made, so none of them may point
// into itself: a missing argument is a null pointer resolved in get().

// Texts: a text argument is passed without a copy.
struct TextParam {
    const std::string* p = nullptr;
    std::string tmp;
    explicit TextParam(Variant* a) {
        if (a && a->deref().isText()) p = &a->deref().text();
        else if (a) tmp = a->toText();
    }
    const std::string& text() const { return p ? *p : tmp; }
    static constexpr bool optional = false;
};
template <> struct Param<const std::string&> : TextParam {
    using TextParam::TextParam;
    const std::string& get() { return text(); }
};
template <> struct Param<std::string_view> : TextParam {
    using TextParam::TextParam;
    std::string_view get() { return text(); }
};
template <> struct Param<std::string> : TextParam {
    using TextParam::TextParam;
    std::string get() { return text(); }
};

// Any value: what the caller's variable holds (by-reference arguments are read through).
template <> struct Param<const Variant&> {
    const Variant* p;
    Variant empty;
    explicit Param(Variant* a) : p(a ? &a->deref() : nullptr) {}
    const Variant& get() { return p ? *p : empty; }
    static constexpr bool optional = false;
};
template <> struct Param<Variant> : Param<const Variant&> {
    using Param<const Variant&>::Param;
    Variant get() { return Param<const Variant&>::get(); }
};

// The raw argument slot, for members that inspect what the caller passed.
template <> struct Param<Variant&> {
    Variant* p;
    Variant empty;
    explicit Param(Variant* a) : p(a) {}
    Variant& get() { return p ? *p : empty; }
    static constexpr bool optional = false;
};

template <class T>
struct Param<Out<T>> {
    Variant* target;
    Variant local;  // the answer when the caller left the argument out
    explicit Param(Variant* a) : target(a ? &a->deref() : nullptr) {}
    Out<T> get() { return Out<T>(target ? target : &local); }
    static constexpr bool optional = false;
    static constexpr bool out = true;
};
template <class T>
struct Param<InOut<T>> {
    Variant* target;
    Variant local;
    explicit Param(Variant* a) : target(a ? &a->deref() : nullptr) {}
    InOut<T> get() { return InOut<T>(target ? target : &local); }
    static constexpr bool optional = false;
    static constexpr bool out = true;
};

// An argument the caller may leave out (or pass as the "missing" marker).
template <class T>
struct Param<std::optional<T>> {
    std::optional<Param<T>> inner;
    explicit Param(Variant* a) {
        if (a && !a->isMissing()) inner.emplace(a);
    }
    std::optional<std::decay_t<T>> get() {
        if (!inner) return std::nullopt;
        return inner->get();
    }
    static constexpr bool optional = true;
};

template <class P>
constexpr bool isOutParam() {
    if constexpr (requires { Param<P>::out; }) return Param<P>::out;
    else return false;
}

// The raw argument slot and out-parameters write what the caller handed.
template <class P>
constexpr bool isWritableParam() {
    return isOutParam<P>() || std::is_same_v<P, Variant&>;
}
// Refuses (std::logic_error) a member whose first argument callers keep for
// others and so may not be written: a component's onHTMLTag.
QUELLON_API void refuseWritableFirst(const std::string& className, const std::string& member);

template <class... P>
constexpr size_t minArgs() {
    constexpr size_t n = sizeof...(P);
    constexpr bool opt[] = {Param<P>::optional..., false};
    constexpr bool outs[] = {isOutParam<P>()..., false};
    size_t m = n;
    // Trailing optional parameters may be left out, and so may a trailing result.
    if (m > 0 && outs[m - 1]) --m;
    while (m > 0 && opt[m - 1]) --m;
    return m;
}

template <class R>
Variant toResult(R&& r) {
    if constexpr (std::is_same_v<std::decay_t<R>, Variant>) return std::forward<R>(r);
    else return Variant(std::forward<R>(r));
}

template <class R, class... P>
struct Signature {};

// Converts the arguments for a member of that signature and calls fn with them.
template <class Fn, class R, class... P, size_t... I>
Variant invokeMember(Fn&& fn, Signature<R, P...>, Args args, const char* name, std::index_sequence<I...>) {
    constexpr size_t n = sizeof...(P);
    constexpr size_t min = minArgs<P...>();
    if (args.size() < min || args.size() > n) badParamCount(name, args.size(), min, n);
    [[maybe_unused]] auto argAt = [&](size_t i) -> Variant* { return i < args.size() ? &args[i] : nullptr; };
    [[maybe_unused]] auto make = [&]<size_t K>(std::integral_constant<size_t, K>) {
        using Q = std::tuple_element_t<K, std::tuple<P...>>;
        try {
            return Param<Q>(argAt(K));
        } catch (const AutomationError& e) {
            badArgument(name, K + 1, e);
        }
    };
    std::tuple<Param<P>...> params{make(std::integral_constant<size_t, I>{})...};
    if constexpr (std::is_void_v<R>) {
        fn(std::get<I>(params).get()...);
        if constexpr (n > 0) {
            using Last = std::tuple_element_t<n - 1, std::tuple<P...>>;
            if constexpr (isOutParam<Last>()) {
                if (args.size() < n) return std::get<n - 1>(params).local;
            }
        }
        return Variant();
    } else {
        return toResult(fn(std::get<I>(params).get()...));
    }
}

}  // namespace detail

// An object's faces sit at one distance from its Object in every object of
// its type (early_face.h keeps that distance per type): Object must be a
// single, non-virtual base.
template <class T>
concept SingleObjectBase = std::is_base_of_v<Object, T> && requires(Object* o) { static_cast<T*>(o); };

template <class T>
class ClassBuilder : public ClassDescription {
    static_assert(SingleObjectBase<T>, "a class derives from Object once and not virtually");

public:
    ClassBuilder(std::string progId, std::string clsid, std::string className) {
        this->progId = std::move(progId);
        this->clsid = std::move(clsid);
        this->className = std::move(className);
        if constexpr (std::is_default_constructible_v<T> && !std::is_abstract_v<T>) {
            create = [] { return static_cast<Object*>(new T()); };
        }
    }

    template <class R, class... P>
    ClassBuilder&& method(std::string name, DispId id, R (T::*fn)(P...)) && {
        add(std::move(name), id, Method, fn);
        return std::move(*this);
    }
    template <class R, class... P>
    ClassBuilder&& method(std::string name, DispId id, R (T::*fn)(P...) const) && {
        add(std::move(name), id, Method, fn);
        return std::move(*this);
    }
    // A member whose answer goes to a trailing out-parameter when the caller
    // passes one, and is the call's result when it does not: the C++ function
    // returns it, so early-bound callers get a plain return value.
    template <class R, class... P>
    ClassBuilder&& outMethod(std::string name, DispId id, R (T::*fn)(P...)) && {
        add(std::move(name), id, Method, fn, true);
        return std::move(*this);
    }
    template <class R, class... P>
    ClassBuilder&& outMethod(std::string name, DispId id, R (T::*fn)(P...) const) && {
        add(std::move(name), id, Method, fn, true);
        return std::move(*this);
    }
    template <class R, class... P>
    ClassBuilder&& get(std::string name, DispId id, R (T::*fn)(P...)) && {
        add(std::move(name), id, PropertyGet, fn);
        return std::move(*this);
    }
    template <class R, class... P>
    ClassBuilder&& get(std::string name, DispId id, R (T::*fn)(P...) const) && {
        add(std::move(name), id, PropertyGet, fn);
        return std::move(*this);
    }
    template <class R, class... P>
    ClassBuilder&& put(std::string name, DispId id, R (T::*fn)(P...)) && {
        add(std::move(name), id, PropertyPut, fn);
        return std::move(*this);
    }
    // A member that takes the raw arguments.
    ClassBuilder&& raw(std::string name, DispId id, CallKind kind, Variant (T::*fn)(Args)) && {
        detail::refuseWritableFirst(this->className, name);
        members.push_back({std::move(name), id, kind, [fn](Object& self, Args args) {
                               return (static_cast<T&>(self).*fn)(args);
                           }});
        return std::move(*this);
    }
    ClassBuilder&& threading(std::string model) && {
        threadingModel = std::move(model);
        return std::move(*this);
    }
    // Also registered under this progID, whose current version is the class's own.
    ClassBuilder&& versionIndependent(std::string progId) && {
        versionIndependentProgId = std::move(progId);
        return std::move(*this);
    }
    ClassBuilder&& notCreatable() && {
        create = nullptr;
        return std::move(*this);
    }

private:
    template <class Fn, class R, class... P>
    static Variant dispatch(Fn& call, const std::string& label, bool resultOut, Args args) {
        constexpr size_t n = sizeof...(P);
        if constexpr (!std::is_void_v<R>) {
            if (resultOut && args.size() > n) {
                if (args.size() > n + 1) detail::badParamCount(label.c_str(), args.size(), detail::minArgs<P...>(), n + 1);
                args[n].deref() = detail::invokeMember(call, detail::Signature<R, P...>{}, args.first(n), label.c_str(),
                                                       std::index_sequence_for<P...>{});
                return Variant();
            }
        }
        return detail::invokeMember(call, detail::Signature<R, P...>{}, args, label.c_str(), std::index_sequence_for<P...>{});
    }
    template <class... P>
    void checkFirst(const std::string& name) const {
        if constexpr (sizeof...(P) > 0)
            if constexpr (detail::isWritableParam<std::tuple_element_t<0, std::tuple<P...>>>())
                detail::refuseWritableFirst(this->className, name);
    }
    template <class R, class... P>
    void add(std::string name, DispId id, CallKind kind, R (T::*fn)(P...), bool resultOut = false) {
        checkFirst<P...>(name);
        auto label = labelOf(name);
        members.push_back({std::move(name), id, kind, [fn, label, resultOut](Object& self, Args args) {
                               auto call = [&](auto&&... a) -> R {
                                   return (static_cast<T&>(self).*fn)(std::forward<decltype(a)>(a)...);
                               };
                               return dispatch<decltype(call), R, P...>(call, *label, resultOut, args);
                           }});
    }
    template <class R, class... P>
    void add(std::string name, DispId id, CallKind kind, R (T::*fn)(P...) const, bool resultOut = false) {
        checkFirst<P...>(name);
        auto label = labelOf(name);
        members.push_back({std::move(name), id, kind, [fn, label, resultOut](Object& self, Args args) {
                               auto call = [&](auto&&... a) -> R {
                                   return (static_cast<const T&>(self).*fn)(std::forward<decltype(a)>(a)...);
                               };
                               return dispatch<decltype(call), R, P...>(call, *label, resultOut, args);
                           }});
    }
    std::shared_ptr<std::string> labelOf(const std::string& name) const {
        return std::make_shared<std::string>(className.empty() ? name : className + "." + name);
    }
};

template <class T>
ClassBuilder<T> ClassInfo::of(std::string progId, std::string clsid, std::string className) {
    return ClassBuilder<T>(std::move(progId), std::move(clsid), std::move(className));
}

}  // namespace quellon
