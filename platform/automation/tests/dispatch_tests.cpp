#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <vector>

#include "platform/automation/classinfo.h"
#include "platform/automation/early_face.h"
#include "platform/automation/tests/code_of.h"

using namespace quellon;

namespace {

class IShape {
public:
    virtual int32_t corners() = 0;

protected:
    ~IShape() = default;
};

// A class exercising every way a member can take and give values.
class Sample final : public Object, public IShape {
public:
    static const ClassInfo& staticClassInfo() {
        static const ClassInfo info = ClassInfo::of<Sample>("Test.Sample", "{0F74B648-7628-4076-A43E-3122246CA9F8}", "TSample")
                                          .method("add", 1, &Sample::add)
                                          .method("split", 2, &Sample::split)
                                          .method("lookup", 3, &Sample::lookup)
                                          .outMethod("count", 4, &Sample::count)
                                          .get("name", 5, &Sample::name)
                                          .put("name", 5, &Sample::setName)
                                          .method("greet", 6, &Sample::greet)
                                          .method("twice", 7, &Sample::twice)
                                          .method("keep", 8, &Sample::keep);
        return info;
    }
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }

    int32_t add(int32_t a, int32_t b) { return a + b; }
    // Two out-parameters, the second the trailing result.
    void split(const std::string& s, Out<std::string> head, Out<std::string> tail) {
        head = s.substr(0, 1);
        tail = s.substr(1);
    }
    void lookup(std::string_view key, Out<Variant> value) { value = key == "a" ? Variant(1) : Variant(); }
    int32_t count() const { return 3; }
    std::string name() const { return name_; }
    void setName(const std::string& n) { name_ = n; }
    std::string greet(const std::string& who, std::optional<std::string> greeting) {
        return greeting.value_or("Hello") + " " + who;
    }
    void twice(InOut<int32_t> v) { v = v.value().toI4() * 2; }
    void keep(const Variant& v) { kept_ = v; }
    int32_t corners() override { return 4; }

    Variant kept_;

private:
    std::string name_;
};

// A second class with a member of the same name, and an object that answers
// every name by itself, as a proxy does.
class Other final : public Object {
public:
    static const ClassInfo& staticClassInfo() {
        static const ClassInfo info =
            ClassInfo::of<Other>("Test.Other", "{5C2D3F7A-1B0E-4C69-9E21-7D8A4B3C2E10}", "TOther").get("name", 5, &Other::name);
        return info;
    }
    const ClassInfo* classInfo() const noexcept override { return &staticClassInfo(); }
    std::string name() const { return "other"; }
};

class ByItself final : public Object {
public:
    Variant invokeByName(std::string_view name, CallKind, Args) override { return "asked for " + std::string(name); }
};

}  // namespace

TEST(Dispatch, ByNameIgnoresCaseAndMatchesById) {
    Ref<Sample> s = make<Sample>();
    std::vector<Variant> args = {2, 3};
    EXPECT_EQ(s->invokeByName("ADD", Method, args), Variant(5));
    EXPECT_EQ(s->invoke(1, Method, args), Variant(5));
    EXPECT_EQ(s->dispIdOf("Add"), 1);
    EXPECT_EQ(s->call("add", {"2", 3.6}), Variant(6));  // arguments converted by the automation rules
}

// Names are looked up through a per-thread cache: the same text in the same
// buffer must still find the member of the class and kind asked for, whatever
// the buffer held before, and a class table made anew at the same address
// must not answer with the members of the old one.
TEST(Dispatch, NameLookupsFollowTheClassTheKindAndTheText) {
    Ref<Sample> s = make<Sample>();
    const ClassInfo& ci = Sample::staticClassInfo();
    char buffer[16] = "add";
    std::string_view name(buffer, 3);
    EXPECT_EQ(ci.findByName(name, Method)->name, "add");
    std::memcpy(buffer, "ADD", 3);
    EXPECT_EQ(ci.findByName(name, Method)->name, "add");
    std::memcpy(buffer, "xyz", 3);
    EXPECT_EQ(ci.findByName(name, Method), nullptr);
    std::memcpy(buffer, "nam", 3);
    EXPECT_EQ(ci.findByName(name, Method), nullptr);
    name = std::string_view(buffer, 4);
    std::memcpy(buffer, "name", 4);
    EXPECT_EQ(ci.findByName(name, PropertyGet)->kind, PropertyGet);
    EXPECT_EQ(ci.findByName(name, PropertyPut)->kind, PropertyPut);
    s->put(name, "Ann");
    EXPECT_EQ(s->get(name), Variant("Ann"));

    // Tables built and dropped at one address in turn, with the same name meaning another member.
    alignas(ClassInfo) unsigned char storage[sizeof(ClassInfo)];
    for (DispId id : {11, 12, 13}) {
        ClassDescription d;
        d.className = "TGone";
        d.members.push_back({"add", id, Method, [id](Object&, Args) { return Variant(id); }});
        ClassInfo* c = new (storage) ClassInfo(std::move(d));
        EXPECT_EQ(c->findByName("add", Method)->id, id);
        EXPECT_EQ(c->findByName("add", Method)->call(*s, {}), Variant(id));
        c->~ClassInfo();
    }
    // A name longer than the cache keeps goes the long way, as it always did.
    EXPECT_EQ(ci.findByName(std::string(60, 'a'), Method), nullptr);
}

// Calls by name, one after the other on objects of several classes, each get
// their own class's member, also from a class table made anew at one address.
TEST(Dispatch, CallsByNameFollowTheClassTheyAreMadeOn) {
    auto name = [](Object& o) { return o.invokeByName("name", PropertyGet, {}); };
    Ref<Sample> s = make<Sample>();
    s->setName("sample");
    Ref<Other> o = make<Other>();
    Ref<ByItself> p = make<ByItself>();
    for (int round = 0; round < 2; ++round) {
        EXPECT_EQ(name(*s), Variant("sample"));
        EXPECT_EQ(name(*o), Variant("other"));
        EXPECT_EQ(name(*p), Variant("asked for name"));
    }
    // A class table made anew at one address, with the name meaning another member each time.
    struct Made final : Object {
        const ClassInfo* info = nullptr;
        const ClassInfo* classInfo() const noexcept override { return info; }
    };
    Ref<Made> m = make<Made>();
    alignas(ClassInfo) unsigned char storage[sizeof(ClassInfo)];
    for (DispId id : {21, 22}) {
        ClassDescription d;
        d.className = "TMade";
        d.members.push_back({"name", id, PropertyGet, [id](Object&, Args) { return Variant(id); }});
        m->info = new (storage) ClassInfo(std::move(d));
        EXPECT_EQ(name(*m), Variant(id));
        m->info->~ClassInfo();
    }
}

TEST(Dispatch, OutParametersAndTheTrailingResult) {
    Ref<Sample> s = make<Sample>();
    Variant head, tail;
    EXPECT_EQ(s->call("split", {"abc", Variant::byRef(head), Variant::byRef(tail)}), Variant());
    EXPECT_EQ(head, Variant("a"));
    EXPECT_EQ(tail, Variant("bc"));
    // Leaving the trailing out-parameter out makes it the result.
    EXPECT_EQ(s->call("split", {"xyz", Variant::byRef(head)}), Variant("yz"));
    EXPECT_EQ(head, Variant("x"));

    Variant value;
    s->call("lookup", {"a", Variant::byRef(value)});
    EXPECT_EQ(value, Variant(1));
    EXPECT_EQ(s->call("lookup", {"a"}), Variant(1));

    // A member returning its answer can also be asked to write it out.
    Variant n;
    EXPECT_EQ(s->call("count", {Variant::byRef(n)}), Variant());
    EXPECT_EQ(n, Variant(3));
    EXPECT_EQ(s->call("count"), Variant(3));

    Variant v = 21;
    s->call("twice", {Variant::byRef(v)});
    EXPECT_EQ(v, Variant(42));
}

TEST(Dispatch, InArgumentsAreReadThroughReferences) {
    Ref<Sample> s = make<Sample>();
    Variant x = "held";
    s->call("keep", {Variant::byRef(x)});
    x = "changed later";
    EXPECT_EQ(s->kept_, Variant("held"));  // a copy of the value, not the reference
}

TEST(Dispatch, PropertiesAndOptionalArguments) {
    Ref<Sample> s = make<Sample>();
    s->put("Name", "box");
    EXPECT_EQ(s->get("name"), Variant("box"));
    EXPECT_EQ(s->call("name"), Variant("box"));  // a read without arguments may come as a method call
    EXPECT_EQ(s->call("greet", {"Ann"}), Variant("Hello Ann"));
    EXPECT_EQ(s->call("greet", {"Ann", "Hi"}), Variant("Hi Ann"));
    EXPECT_EQ(s->call("greet", {"Ann", Variant::missing()}), Variant("Hello Ann"));
}

TEST(Dispatch, BadCallsFailClearly) {
    Ref<Sample> s = make<Sample>();
    EXPECT_EQ(codeOf([&] { s->call("nosuch"); }), DISP_E_UNKNOWNNAME);
    std::vector<Variant> none;
    EXPECT_EQ(codeOf([&] { s->invoke(99, Method, none); }), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(codeOf([&] { s->invoke(4, PropertyPut, none); }), DISP_E_MEMBERNOTFOUND);
    EXPECT_EQ(codeOf([&] { s->call("add", {1}); }), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(codeOf([&] { s->call("add", {1, 2, 3}); }), DISP_E_BADPARAMCOUNT);
    EXPECT_EQ(codeOf([&] { s->call("count", {1, 2}); }), DISP_E_BADPARAMCOUNT);
    try {
        s->call("add", {1, "two"});
        FAIL();
    } catch (const AutomationError& e) {
        EXPECT_EQ(e.code(), DISP_E_TYPEMISMATCH);
        EXPECT_NE(e.description().find("Argument 2 of TSample.add"), std::string::npos) << e.description();
    }
    try {
        s->call("add", {1});
        FAIL();
    } catch (const AutomationError& e) {
        EXPECT_EQ(e.description(), "Wrong number of arguments: TSample.add takes 2, got 1");
    }
}

TEST(Dispatch, CallsOnEmptyOrNothingFail) {
    EXPECT_EQ(codeOf([] { objectOf(Variant()); }), DISP_E_TYPEMISMATCH);
    EXPECT_EQ(codeOf([] { objectOf(Variant::nothing()); }), E_POINTER);
}

TEST(Dispatch, EarlyBindingAndReferenceCounts) {
    Ref<Object> o = make<Sample>();
    EXPECT_EQ(o->refCount(), 1);
    IShape* shape = query<IShape>(o);
    ASSERT_NE(shape, nullptr);
    EXPECT_EQ(shape->corners(), 4);
    {
        Ref<Object> second = o;
        EXPECT_EQ(o->refCount(), 2);
    }
    EXPECT_EQ(o->refCount(), 1);
    EXPECT_EQ(o->typeName(), "Test.Sample");
}

TEST(Dispatch, FactoryCountsLiveObjects) {
    const ClassInfo& ci = Sample::staticClassInfo();
    int32_t before = ci.liveObjects();
    {
        Ref<Object> o = ci.createInstance();
        EXPECT_EQ(o->refCount(), 1);
        EXPECT_EQ(ci.liveObjects(), before + 1);
    }
    EXPECT_EQ(ci.liveObjects(), before);
}

// The face kept for the type met last must never be applied to another type:
// here the interface sits at another offset, or is missing, in every other
// object asked for, and a class table remade in place is cast anew.
TEST(Dispatch, EarlyFaceAnswersAsTheCastForEveryTypeInTurn) {
    struct Padding {
        virtual ~Padding() = default;
        int64_t fill[3] = {};
    };
    struct Shifted final : Object, Padding, IShape {
        const ClassInfo* info = nullptr;
        const ClassInfo* classInfo() const noexcept override { return info; }
        int32_t corners() override { return 6; }
    };
    ClassDescription d;
    d.className = "TShifted";
    auto table = std::make_unique<ClassInfo>(d);
    auto shifted = make<Shifted>();
    shifted->info = table.get();
    auto sample = make<Sample>();
    auto other = make<Other>();
    auto byItself = make<ByItself>();
    ASSERT_NE(static_cast<void*>(static_cast<IShape*>(shifted.get())),
              static_cast<void*>(static_cast<Object*>(shifted.get())));
    std::vector<Object*> turns = {sample.get(), sample.get(), shifted.get(), other.get(), shifted.get(),
                                  byItself.get(), sample.get(), byItself.get(), shifted.get(), shifted.get()};
    for (size_t i = 0; i < turns.size(); ++i) {
        SCOPED_TRACE(i);
        IShape* face = earlyFace<IShape>(*turns[i]);
        EXPECT_EQ(face, dynamic_cast<IShape*>(turns[i]));
        if (face) {
            EXPECT_EQ(face->corners(), turns[i] == sample.get() ? 4 : 6);
        }
    }
    // The same address and type with a class table made again: cast anew, same answer.
    table->~ClassInfo();
    new (table.get()) ClassInfo(d);
    EXPECT_EQ(earlyFace<IShape>(*shifted), static_cast<IShape*>(shifted.get()));
}

// A page keeps a tag's name for every session it draws: a component's
// onHTMLTag may not declare its first argument writable, in any spelling.
TEST(Dispatch, OnHTMLTagTakesItsTagNameAsAConstant) {
    struct Tags final : Object {
        Variant byText(const std::string&, const Variant&, InOut<std::string>) { return {}; }
        Variant byValue(const Variant&, const Variant&, InOut<std::string>) { return {}; }
        Variant bySlot(Variant&, const Variant&, InOut<std::string>) { return {}; }
        Variant byInOut(InOut<std::string>, const Variant&, InOut<std::string>) { return {}; }
        Variant byOut(Out<Variant>, const Variant&, InOut<std::string>) { return {}; }
        Variant raw(Args) { return {}; }
    };
    EXPECT_NO_THROW(ClassInfo::of<Tags>("", "").method("onHTMLTag", 5, &Tags::byText));
    EXPECT_NO_THROW(ClassInfo::of<Tags>("", "").method("onHTMLTag", 5, &Tags::byValue));
    EXPECT_NO_THROW(ClassInfo::of<Tags>("", "").method("otherTag", 5, &Tags::bySlot)) << "only onHTMLTag's first argument is kept";
    EXPECT_THROW(ClassInfo::of<Tags>("", "").method("onHTMLTag", 5, &Tags::bySlot), std::logic_error);
    EXPECT_THROW(ClassInfo::of<Tags>("", "").method("OnHtmlTag", 5, &Tags::byInOut), std::logic_error);
    EXPECT_THROW(ClassInfo::of<Tags>("", "").get("onHTMLTag", 5, &Tags::byOut), std::logic_error);
    EXPECT_THROW(ClassInfo::of<Tags>("", "").raw("onHTMLTag", 5, Method, &Tags::raw), std::logic_error);
}

// The early-bound faces keep one distance from Object per type: a class
// table is declared only for a type with one non-virtual Object base.
namespace {
struct Plain : Object {};
struct Virtual : virtual Object {};
struct Second : Object {};
struct Twice : Plain, Second {};
}  // namespace
static_assert(SingleObjectBase<Sample> && SingleObjectBase<Plain>);
static_assert(!SingleObjectBase<Virtual> && !SingleObjectBase<Twice> && !SingleObjectBase<std::string>);
