/*
 * Tests Link, which calls an object through a C++ interface, its face, when the object has one in
 * this process, and otherwise through a ByName adapter that sends each call by member name. Most
 * tests hold one Counter both directly and behind a ByNameOnly double, so both routes change the
 * same total and each answer shows what went before. Reference counts taken before and after show
 * whether copies, moves and resets let go of what they held.
 */
#include <gtest/gtest.h>

#include <new>
#include <string>

#include "platform/automation/classinfo.h"
#include "platform/automation/link.h"
#include "platform/automation/tests/by_name_only.h"

using namespace quellon;

namespace {

// The protected, non-virtual destructor stops anyone deleting an object through its face; lifetime
// stays with the reference count of Object.
class ICounter {
public:
    virtual int32_t add(int32_t n) = 0;
    virtual std::string label() = 0;

protected:
    ~ICounter() = default;
};

// Offers the same two members twice, as virtual functions of the face and as named members of its
// class info, so either route ends in the same code.
class Counter final : public Object, public ICounter {
public:
    static const ClassInfo& staticClassInfo() {
        static const ClassInfo info = ClassInfo::of<Counter>("Test.Counter", "{3A1F0C52-6E47-4B8D-9C0A-2F5E7D1B4C63}", "TCounter")
                                          .method("add", 1, &Counter::add)
                                          .get("label", 2, &Counter::label);
        return info;
    }
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    // Returns the new total rather than the amount added, so a single answer reveals every earlier
    // call.
    int32_t add(int32_t n) override { return total += n; }
    std::string label() override { return "counter at " + std::to_string(total); }
    int32_t total = 0;
};

}  // namespace

// The adapter for objects without the face: each virtual call becomes an invokeByName, and the
// Variant that comes back is converted to the type the face promises.
template <>
class quellon::ByName<ICounter> final : public ICounter {
public:
    explicit ByName(Object& o) : o_(o) {
        if (refuse) throw std::bad_alloc();
    }
    // Makes every new adapter fail, as an allocation that fails does.
    static inline bool refuse = false;
    Object& object() const { return o_; }
    int32_t add(int32_t n) override {
        Variant args[1] = {n};
        return o_.invokeByName("add", Method, args).toI4();
    }
    std::string label() override { return o_.invokeByName("label", PropertyGet, {}).toText(); }

private:
    // A plain reference that is not counted, so the owner of the adapter must keep the object
    // alive for as long as the adapter is used.
    Object& o_;
};

TEST(Link, CallsAnObjectOfThisProcessThroughItsFaceAndAnyOtherByName) {
    auto counter = make<Counter>();
    Link<ICounter> own{Variant(counter)};
    Link<ICounter> remote{Variant(make<doubles::ByNameOnly>(counter))};
    ASSERT_TRUE(own && remote);
    EXPECT_TRUE(own.early());
    EXPECT_EQ(own.get(), static_cast<ICounter*>(counter.get()));
    EXPECT_FALSE(remote.early());
    EXPECT_EQ(own->add(2), 2);
    // 2 went in through the face and 3 by name; the answer 5 shows that both reached one counter.
    EXPECT_EQ(remote->add(3), 5);
    EXPECT_EQ(remote->label(), "counter at 5");
    // A class of this process that lacks the face is called by name, with the errors that gives.
    class Faceless final : public Object {};
    // Making the link succeeds even though the class has no member called add; the lack shows only
    // when the call is made.
    Link<ICounter> faceless{Variant(make<Faceless>())};
    EXPECT_FALSE(faceless.early());
    EXPECT_THROW(faceless->add(1), AutomationError);
}

TEST(Link, HoldsItsObjectChoosesWhenSetAndGivesEachCopyItsOwnAdapter) {
    auto counter = make<Counter>();
    // The count with only the local variable holding the counter, as the base for the checks
    // below.
    const int32_t alone = counter->refCount();
    Link<ICounter> link;
    EXPECT_FALSE(link);
    link.set(Variant(make<doubles::ByNameOnly>(counter)));
    EXPECT_FALSE(link.early());
    {
        const Link<ICounter> byNameCopy = link;
        EXPECT_FALSE(byNameCopy.early());
        EXPECT_NE(byNameCopy.get(), link.get()) << "an adapter keeps answers: each copy has its own";
        // The copies share the object though not the adapter: this call makes the total 1, the
        // assigned link makes it 2, and the -2 after the block brings it back to 0.
        EXPECT_EQ(byNameCopy->add(1), 1);
        Link<ICounter> assigned;
        assigned = byNameCopy;
        EXPECT_NE(assigned.get(), byNameCopy.get());
        EXPECT_EQ(assigned->add(1), 2);
    }
    EXPECT_EQ(link->add(-2), 0) << "a link's adapter outlives its copies'";
    link.set(Variant(counter));
    EXPECT_TRUE(link.early());
    // Setting the link again drops the double and whatever it held, which leaves just the link's
    // own reference on top of the base count.
    EXPECT_EQ(counter->refCount(), alone + 1);
    Link<ICounter> copy = link;
    EXPECT_TRUE(copy.early());
    EXPECT_EQ(copy.object(), counter.get());
    Link<ICounter> moved = std::move(copy);
    EXPECT_EQ(moved->add(4), 4);
    link.reset();
    moved.reset();
    EXPECT_FALSE(link);
    // The moved-from copy is still in scope here, so reaching the base count also shows that it
    // kept no reference.
    EXPECT_EQ(counter->refCount(), alone);
    // A value that is no object empties the link without throwing.
    link.set(Variant(42));
    EXPECT_FALSE(link);
}

TEST(Link, AnEmptyLinkFailsAsACallByNameAndAFaceLeadsBackToItsObject) {
    // Two kinds of empty link with different codes: an Empty value is not an object at all, while
    // Nothing is of the object kind but holds a null reference. The link must still tell them
    // apart when need() is called.
    struct Case {
        Variant held;
        HRESULT code;
    } cases[] = {{Variant(), DISP_E_TYPEMISMATCH}, {Variant(Ref<Object>()), E_POINTER}};
    for (const Case& c : cases) {
        Link<ICounter> link{c.held};
        try {
            link.need("add");
            ADD_FAILURE() << "an empty link answered";
        } catch (const AutomationError& e) {
            EXPECT_EQ(e.code(), c.code);
            EXPECT_NE(std::string(e.what()).find("(calling add)"), std::string::npos) << e.what();
        }
    }
    auto counter = make<Counter>();
    auto proxy = make<doubles::ByNameOnly>(counter);
    Link<ICounter> own{Variant(counter)}, remote{Variant(proxy)};
    EXPECT_EQ(&own.need("add"), own.get());
    EXPECT_EQ(objectBehind(*own).get(), counter.get());
    // The way back from an adapter ends at the double that the link was given, not at the counter
    // behind it.
    EXPECT_EQ(objectBehind(*remote).get(), proxy.get());
}

TEST(Link, AMovedFromLinkIsEmpty) {
    auto counter = make<Counter>();
    const int32_t alone = counter->refCount();
    // Each round adds 1 and takes it away again, so the counter is back at 0 and the same numbers
    // hold for both routes.
    for (const bool early : {true, false}) {
        const Variant held = early ? Variant(counter) : Variant(make<doubles::ByNameOnly>(counter));
        Link<ICounter> a{held};
        Link<ICounter> b = std::move(a);
        EXPECT_FALSE(a) << "early " << early;
        EXPECT_EQ(a.get(), nullptr);
        EXPECT_EQ(a.object(), nullptr);
        EXPECT_THROW(a.need("add"), AutomationError);
        EXPECT_EQ(b->add(1), 1);
        Link<ICounter> c;
        c = std::move(b);
        EXPECT_FALSE(b);
        EXPECT_EQ(b.object(), nullptr);
        EXPECT_EQ(c.early(), early);
        EXPECT_EQ(c->add(-1), 0);
        c.reset();
        // What the moved-from links answer now would have been a freed adapter or object.
        EXPECT_FALSE(a || b);
    }
    // The value and links of each round are gone by now, so a reference that a move lost or
    // released twice would show here.
    EXPECT_EQ(counter->refCount(), alone);
}

// Answers handed by reference, as the faces of tables and receivers hand them.
class ILabelled {
public:
    virtual const std::string& labelRef() = 0;

protected:
    ~ILabelled() = default;
};

template <>
class quellon::ByName<ILabelled> final : public ILabelled {
public:
    explicit ByName(Object& o) : o_(o) {}
    // The converted text is a temporary, so it is stored in the adapter first and the reference
    // returned is to that member. The next call on the same adapter overwrites it.
    const std::string& labelRef() override { return label_ = o_.invokeByName("label", PropertyGet, {}).toText(); }

private:
    Object& o_;
    std::string label_;
};

// The first link's answer is read at total 0, then the counter goes to 7 and the second link asks.
// With one shared adapter the kept reference would now read "counter at 7".
TEST(Link, AnAnswerKeptByOneCopysAdapterOutlivesCallsThroughAnother) {
    auto counter = make<Counter>();
    const Link<ILabelled> first{Variant(make<doubles::ByNameOnly>(counter))};
    const Link<ILabelled> second = first;
    const std::string& before = first->labelRef();
    counter->add(7);
    EXPECT_EQ(second->labelRef(), "counter at 7");
    EXPECT_EQ(before, "counter at 0");
}

TEST(Link, ACopyWhoseAdapterCannotBeMadeLeavesTheLinkAsItWas) {
    auto first = make<Counter>(), second = make<Counter>();
    Link<ICounter> link{Variant(make<doubles::ByNameOnly>(first))};
    Object* const held = link.object();
    const Link<ICounter> other{Variant(make<doubles::ByNameOnly>(second))};
    // The flag is static and so holds for all adapters of this face; it must be cleared again
    // before another one is made.
    ByName<ICounter>::refuse = true;
    // The assignment has to build the new adapter before it lets go of the old object and adapter,
    // or the throw would leave the link half changed.
    EXPECT_THROW(link = other, std::bad_alloc);
    ByName<ICounter>::refuse = false;
    // Still the first object, called through an adapter that lives.
    EXPECT_EQ(link.object(), held);
    ASSERT_TRUE(link);
    EXPECT_EQ(link->add(4), 4);
    EXPECT_EQ(first->total, 4);
    EXPECT_EQ(second->total, 0);
    // The same assignment now succeeds, and calls reach the second counter.
    link = other;
    EXPECT_EQ(link->add(1), 1);
    EXPECT_EQ(second->total, 1);
}
