/*
 * Keeps an object alive through the count stored in the object itself. Copying a handle adds a
 * count, while moving or detaching hands over the one already held. The destructor gives back
 * whatever count is left, and an empty handle touches nothing.
 */
#pragma once
// A counted reference to an automation object (the objects count themselves).
#include <cstddef>
#include <type_traits>
#include <utility>

namespace quellon {

template <class T>
class Ref {
public:
    Ref() noexcept = default;
    Ref(std::nullptr_t) noexcept {}
    // Takes one more reference to p.
    Ref(T* p) noexcept : p_(p) {
        if (p_) p_->addRef();
    }
    Ref(const Ref& o) noexcept : Ref(o.p_) {}
    Ref(Ref&& o) noexcept : p_(std::exchange(o.p_, nullptr)) {}
    template <class U>
        requires std::is_convertible_v<U*, T*>
    Ref(const Ref<U>& o) noexcept : Ref(static_cast<T*>(o.get())) {}
    // Taking the pointer with detach moves the count along with it, so the source's destructor
    // finds null.
    template <class U>
        requires std::is_convertible_v<U*, T*>
    Ref(Ref<U>&& o) noexcept : p_(o.detach()) {}
    ~Ref() {
        if (p_) p_->release();
    }
    // The by-value parameter serves copy and move alike; the old object is released when o dies,
    // after p_ has changed.
    Ref& operator=(Ref o) noexcept {
        std::swap(p_, o.p_);
        return *this;
    }

    T* get() const noexcept { return p_; }
    T* operator->() const noexcept { return p_; }
    T& operator*() const noexcept { return *p_; }
    explicit operator bool() const noexcept { return p_ != nullptr; }
    // The caller now owes one release.
    T* detach() noexcept { return std::exchange(p_, nullptr); }
    void reset() noexcept { Ref().swap(*this); }
    void swap(Ref& o) noexcept { std::swap(p_, o.p_); }

    friend bool operator==(const Ref& a, const Ref& b) noexcept { return a.p_ == b.p_; }
    friend bool operator==(const Ref& a, std::nullptr_t) noexcept { return a.p_ == nullptr; }

private:
    T* p_ = nullptr;
};

// Creates an object; the returned reference is its first.
template <class T, class... A>
Ref<T> make(A&&... args) {
    // A new object's count starts at 0, and this constructor raises it to 1.
    return Ref<T>(new T(std::forward<A>(args)...));
}

}  // namespace quellon
