#pragma once
// One way to reach an object through an interface, wherever it lives: the
// link holds the owning reference and an I* chosen once, when it is set. An
// object of this process that implements I is called through its own face;
// any other (another process's proxy, a class that only answers by name) is
// called through ByName<I>, a small adapter that implements I with calls by
// name. Callers call I and never ask where the object lives.
//
// Each interface that is linked to defines its adapter beside itself:
//
//     template <> class quellon::ByName<IFoo> final : public IFoo {
//     public:
//         explicit ByName(quellon::Object& o) : o_(o) {}
//         ...  // each member: o_.invokeByName("member", kind, args)
//     private:
//         quellon::Object& o_;
//     };
//
// The adapter may keep a reference to the object, and an answer it hands by
// reference until the next call: the link holds the object for as long as
// the adapter lives, and a copy holds the object too with an adapter of its
// own, so that a call through one copy never overwrites what another copy
// answered. A link moved from is empty. An adapter
// whose face is handed on to members of other interfaces also answers
// `quellon::Object& object() const`, so that objectBehind can pass the
// object on by name.
#include <memory>
#include <string_view>
#include <utility>

#include "platform/automation/early_face.h"
#include "platform/automation/object.h"

namespace quellon {

template <class I>
class ByName;

template <class I>
class Link {
public:
    Link() = default;
    explicit Link(Variant v) { set(std::move(v)); }
    Link(const Link& other) : held_(other.held_) { chooseLike(other); }
    Link(Link&& other) noexcept
        : held_(std::move(other.held_)), face_(std::exchange(other.face_, nullptr)), byName_(std::move(other.byName_)) {
        other.held_ = Variant();
    }
    Link& operator=(const Link& other) {
        // The copy is made aside first: when its adapter cannot be made, this
        // link keeps its object and its face as they were.
        if (this != &other) *this = Link(other);
        return *this;
    }
    Link& operator=(Link&& other) noexcept {
        if (this != &other) {
            held_ = std::move(other.held_);
            other.held_ = Variant();
            face_ = std::exchange(other.face_, nullptr);
            byName_ = std::move(other.byName_);
        }
        return *this;
    }

    // Holds v and chooses how to call it. A variant without an object leaves
    // the link empty.
    void set(Variant v) {
        byName_.reset();
        face_ = nullptr;
        held_ = v.isByRef() ? Variant(v.deref()) : std::move(v);  // never moves out of what v refers to
        Object* o = held_.isObject() ? held_.object().get() : nullptr;
        if (!o) return;
        // Links are made per call too (a table handed in): the face's place in
        // the object's type is found once per type met, not cast again.
        face_ = earlyFace<I>(*o);
        if (!face_) {
            byName_ = std::make_shared<ByName<I>>(*o);
            face_ = byName_.get();
        }
    }
    void reset() { set(Variant()); }

    explicit operator bool() const noexcept { return face_ != nullptr; }
    I* operator->() const noexcept { return face_; }
    I& operator*() const noexcept { return *face_; }
    I* get() const noexcept { return face_; }
    // The face, or for an empty link the error a call by name on what it
    // holds gives (Empty, Nothing, not an object), naming the member.
    I& need(std::string_view forMember = {}) const {
        if (!face_) objectOf(held_, forMember);  // throws: an empty link holds no object
        return *face_;
    }

    // What the link holds, for callers that hand the object on.
    const Variant& variant() const noexcept { return held_; }
    Object* object() const noexcept { return held_.isObject() ? held_.object().get() : nullptr; }
    // True when the calls go through the object's own face, not by name.
    bool early() const noexcept { return face_ && !byName_; }

private:
    // The choice other made for the object both hold, without casting again.
    void chooseLike(const Link& other) {
        if (other.byName_) {
            byName_ = std::make_shared<ByName<I>>(*object());
            face_ = byName_.get();
        } else {
            face_ = other.face_;
        }
    }

    Variant held_;
    I* face_ = nullptr;
    std::shared_ptr<ByName<I>> byName_;
};

// The object behind a face that a link handed out: the object itself, or
// the one its adapter calls. For an adapter that hands a face on by name.
template <class I>
Ref<Object> objectBehind(I& face) {
    if (auto* own = dynamic_cast<Object*>(&face)) return Ref<Object>(own);
    if (auto* adapter = dynamic_cast<ByName<I>*>(&face)) return Ref<Object>(&adapter->object());
    throw AutomationError(E_NOINTERFACE, "The interface is held by no object to call by name.");
}

// A link to the object v holds, for a call of forMember: Empty and Nothing
// fail as objectOf makes them fail, instead of giving an empty link.
template <class I>
Link<I> linkOf(const Variant& v, std::string_view forMember = {}) {
    Link<I> link(v);
    link.need(forMember);
    return link;
}

}  // namespace quellon
