#include "platform/automation/object.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <new>
#include <stdexcept>
#include <vector>

#include "platform/automation/classinfo.h"

namespace quellon {

Object::~Object() {
    if (counted_) counted_->live_.fetch_sub(1, std::memory_order_relaxed);
}

std::string Object::typeName() const {
    const ClassInfo* ci = classInfo();
    if (!ci) return "Object";
    return ci->progId().empty() ? ci->className() : ci->progId();
}

DispId Object::dispIdOf(std::string_view name) const {
    if (const ClassInfo* ci = classInfo()) {
        if (auto id = ci->idOf(name)) return *id;
    }
    throw AutomationError(DISP_E_UNKNOWNNAME, "Object " + typeName() + " has no member named '" + std::string(name) + "'");
}

Variant Object::invoke(DispId id, CallKind kind, Args args) {
    const ClassInfo* ci = classInfo();
    const Member* m = ci ? ci->find(id, kind) : nullptr;
    if (!m) {
        throw AutomationError(DISP_E_MEMBERNOTFOUND,
                              "Object " + typeName() + " has no member with dispatch id " + std::to_string(id) +
                                  (kind == PropertyPut ? " that can be assigned" : ""));
    }
    return m->call(*this, args);
}

Variant Object::invokeByName(std::string_view name, CallKind kind, Args args) {
    // Straight to the member when the table has it; dispIdOf and invoke give
    // the errors (and let classes that override them take part).
    if (const ClassInfo* ci = classInfo()) {
        if (const Member* m = ci->findByName(name, kind)) return m->call(*this, args);
    }
    return invoke(dispIdOf(name), kind, args);
}

namespace {
// Calls with few arguments, the usual case, keep them on the stack.
// Only the arguments given are made and destroyed.
template <class F>
Variant withArgs(std::initializer_list<Variant> args, F&& f) {
    constexpr size_t OnStack = 6;
    if (args.size() == 0) return f(Args());
    if (args.size() <= OnStack) {
        struct Copies {
            alignas(Variant) unsigned char bytes[OnStack * sizeof(Variant)];
            size_t made = 0;
            Variant* data() { return std::launder(reinterpret_cast<Variant*>(bytes)); }
            ~Copies() {
                for (size_t i = made; i > 0; --i) data()[i - 1].~Variant();
            }
        } a;
        for (const Variant& v : args) {
            new (a.bytes + a.made * sizeof(Variant)) Variant(v);
            ++a.made;
        }
        return f(Args(a.data(), args.size()));
    }
    std::vector<Variant> a(args);
    return f(Args(a));
}
}  // namespace

Variant Object::call(std::string_view name, std::initializer_list<Variant> args) {
    return withArgs(args, [&](Args a) { return invokeByName(name, MethodOrGet, a); });
}

Variant Object::get(std::string_view name, std::initializer_list<Variant> args) {
    return withArgs(args, [&](Args a) { return invokeByName(name, PropertyGet, a); });
}

void Object::put(std::string_view name, Variant value) {
    Variant a[1] = {std::move(value)};
    invokeByName(name, PropertyPut, a);
}

Variant Object::defaultValue() { return invoke(DISPID_VALUE, PropertyGet, {}); }

Object& objectOf(const Variant& v, std::string_view forMember) {
    const Variant& d = v.deref();
    // Called around every late-bound call: the text is made only for the error.
    if (d.isObject() && d.object()) return *d.object();
    std::string what = forMember.empty() ? "" : " (calling " + std::string(forMember) + ")";
    if (!d.isObject()) throw AutomationError(DISP_E_TYPEMISMATCH, std::string("Object required, got ") + varTypeName(d.type()) + what);
    if (!d.object()) throw AutomationError(E_POINTER, "Object variable not set: the value is Nothing" + what);
    return *d.object();
}

// ---- ClassInfo ----

namespace {
std::atomic<uint64_t> classSerials{0};
}  // namespace

ClassInfo::ClassInfo(ClassDescription description)
    : description_(std::move(description)), serial_(classSerials.fetch_add(1, std::memory_order_relaxed) + 1) {
    for (size_t i = 0; i < description_.members.size(); ++i) {
        const Member& m = description_.members[i];
        Slots* s;
        if (m.id >= 0 && m.id < 256) {
            if (smallIds_.size() <= static_cast<size_t>(m.id)) smallIds_.resize(static_cast<size_t>(m.id) + 1);
            s = &smallIds_[static_cast<size_t>(m.id)];
        } else {
            s = &otherIds_[m.id];
        }
        int& slot = m.kind & Method ? s->method : m.kind & PropertyGet ? s->get : s->put;
        slot = static_cast<int>(i);
    }
    for (const Member& m : description_.members) byName_.try_emplace(m.name, m.id, *slotsOf(m.id));
}

const ClassInfo::Slots* ClassInfo::slotsOf(DispId id) const {
    if (id >= 0 && static_cast<size_t>(id) < smallIds_.size()) return &smallIds_[static_cast<size_t>(id)];
    auto it = otherIds_.find(id);
    return it == otherIds_.end() ? nullptr : &it->second;
}

std::optional<DispId> ClassInfo::idOf(std::string_view name) const {
    auto it = byName_.find(name);
    if (it == byName_.end()) return std::nullopt;
    return it->second.first;
}

const Member* ClassInfo::pick(const Slots& s, CallKind kind) const {
    int k = -1;
    if ((kind & Method) && s.method >= 0) k = s.method;
    else if ((kind & PropertyGet) && s.get >= 0) k = s.get;
    else if ((kind & PropertyPut) && s.put >= 0) k = s.put;
    // A property read without arguments may also be asked for as a method.
    else if ((kind & Method) && s.get >= 0) k = s.get;
    return k >= 0 ? &description_.members[static_cast<size_t>(k)] : nullptr;
}

const Member* ClassInfo::find(DispId id, CallKind kind) const {
    const Slots* s = slotsOf(id);
    return s ? pick(*s, kind) : nullptr;
}

namespace {
// Late-bound callers name their members with the same few literals over and
// over: a small per-thread cache answers those by an exact comparison of the
// name's bytes, without folding and hashing it. The text's address only picks
// the entry; a hit needs the same class table, kind and bytes.
// No member initialisers: the thread's table is then zero-filled storage that
// needs no first-use guard, so a lookup costs one thread-local access. Serial 0
// belongs to no class table, so a zeroed entry never answers.
struct NameHit {
    uint64_t serial;
    const Member* member;
    uint8_t kind;
    uint8_t size;
    char name[38];
};
constexpr size_t NameHitEntries = 256;
thread_local std::array<NameHit, NameHitEntries> nameHits;

size_t nameHitIndex(uint64_t serial, std::string_view name) {
    uint64_t h = (reinterpret_cast<uintptr_t>(name.data()) ^ (serial << 17) ^ name.size()) * 0x9E3779B97F4A7C15ull;
    return static_cast<size_t>(h >> 56);
}
}  // namespace

const Member* ClassInfo::findByName(std::string_view name, CallKind kind) const {
    const bool cacheable = name.size() <= sizeof(NameHit::name);
    NameHit* hit = nullptr;
    if (cacheable) {
        hit = &nameHits[nameHitIndex(serial_, name)];
        if (hit->serial == serial_ && hit->kind == kind && hit->size == name.size() &&
            std::memcmp(hit->name, name.data(), name.size()) == 0)
            return hit->member;
    }
    auto it = byName_.find(name);
    const Member* m = it == byName_.end() ? nullptr : pick(it->second.second, kind);
    if (m && hit) {
        hit->serial = serial_;
        hit->member = m;
        hit->kind = kind;
        hit->size = static_cast<uint8_t>(name.size());
        std::memcpy(hit->name, name.data(), name.size());
    }
    return m;
}

Ref<Object> ClassInfo::createInstance() const {
    if (!description_.create)
        throw AutomationError(CLASS_E_CLASSNOTAVAILABLE, "Class " + description_.className + " cannot be created by itself");
    Object* o = description_.create();
    o->counted_ = this;
    live_.fetch_add(1, std::memory_order_relaxed);
    return Ref<Object>(o);
}

namespace detail {

void badParamCount(const char* member, size_t given, size_t min, size_t max) {
    std::string expect = min == max ? std::to_string(min) : std::to_string(min) + " to " + std::to_string(max);
    throw AutomationError(DISP_E_BADPARAMCOUNT, std::string("Wrong number of arguments: ") + member + " takes " + expect +
                                                    ", got " + std::to_string(given));
}

void badArgument(const char* member, size_t position, const AutomationError& e) {
    throw AutomationError(e.code(), "Argument " + std::to_string(position) + " of " + member + ": " + e.description(),
                          e.source());
}

void refuseWritableFirst(const std::string& className, const std::string& member) {
    // A page hands every component the tag name it keeps for all its sessions.
    if (text::iequals(member, "onHTMLTag"))
        throw std::logic_error(className + "." + member + " must take its first argument as a constant");
}

}  // namespace detail
}  // namespace quellon
