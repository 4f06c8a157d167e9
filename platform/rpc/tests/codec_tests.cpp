/*
 * Writes call, reply and batch messages into frames, decodes them again and compares the outcome
 * with what went in, then feeds the decoder cut, lengthened and malformed bodies that it must
 * refuse with DecodeError. A frame is a four-byte length followed by the body; decodeMessage takes
 * the body alone, which is why the tests step over the first four bytes. FakeMarshaler takes the
 * place of a connection: the encoder asks it for the id of an object, and the decoder yields a
 * WireRef placeholder carrying that id instead of the object. A test therefore compares plain
 * values directly, but checks objects through the placeholder and the marshaler's record.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "platform/rpc/message_codec.h"
#include "platform/rpc/tests/value_bag.h"

using namespace quellon;
using namespace quellon::rpc;

namespace {

// Hands out ids the way a connection would, and remembers which object got which.
struct FakeMarshaler final : Marshaler {
    // Raw pointers that keep nothing alive: the test holds the Ref for as long as it compares
    // them. The object given id n is at index n - 1.
    std::vector<Object*> seen;
    // The object is recorded before the id is taken, so ids start at 1. A second call with the
    // same object adds a second entry and gives a new id.
    WireObject marshal(const Ref<Object>& o) override {
        seen.push_back(o.get());
        WireObject w;
        w.owner = RefOwner::Sender;
        w.id = seen.size();
        return w;
    }
};

// Rows run from 1 to 2 and columns from 5 to 7, so bounds lost on the way would show. Element (2,
// 7) stays unset, and (2, 5) holds the object, which rules out comparing the decoded matrix as a
// whole.
Variant matrixSample(const Ref<Object>& obj) {
    SafeArray m = SafeArray::matrix(1, 2, 5, 7);
    m.at(1, 5) = Variant(int16_t{-7});
    m.at(1, 6) = Variant("žluťoučký");
    m.at(1, 7) = makeArray({Variant(1), Variant::null()});
    m.at(2, 5) = Variant(obj);
    m.at(2, 6) = Variant(Bytes{0, 255});
    return Variant(std::move(m));
}

// An array holding one element of every kind that is not an object or array.
Variant scalarsSample() {
    return makeArray({Variant(), Variant::null(), Variant(int16_t{-2}), Variant(int32_t{-70000}), Variant(0.5f),
                      Variant(-2.75), Variant(Currency{-12345}), Variant(Date{45000.5}), Variant(true),
                      Variant(std::string("x\0y", 3)), Variant(ErrorCode{DISP_E_PARAMNOTFOUND}), Variant(Bytes{7})});
}

// The caller passes the marshaler in, so that it can afterwards match the ids in the decoded
// message with the objects that were sent.
CallMessage roundTrip(std::span<const Variant> args, FakeMarshaler& m) {
    std::vector<uint8_t> frame;
    // Call id 7, chain 9 and object 11 differ from one another, so swapped fields would be
    // noticed. This call goes by name and leaves the dispatch id 0; calls by id pass false, the id
    // and an empty name.
    encodeCall(frame, {7, 9, 11, Method, true, 0, "Echo"}, args, m);
    // The length counts the body without its own four bytes.
    EXPECT_EQ(decodeFrameLength(frame.data()), frame.size() - 4);
    Message msg = decodeMessage(std::span<const uint8_t>(frame).subspan(4));
    // The frame ends with this function, so the message returned must not refer to its bytes.
    return std::get<CallMessage>(std::move(msg));
}

}  // namespace

TEST(MessageCodec, EveryValueKindSurvivesACall) {
    auto obj = make<Object>();
    Variant byRefTarget(int32_t{41});
    SafeArray vec = SafeArray::vector(-3, -1);
    vec.at(-3) = Variant(1.5);
    // The order matters below: the matrix must stay third from the end, at index 17 of these 20
    // arguments, because the checks find it as args.size() - 3.
    std::vector<Variant> args = {
        Variant(), Variant::null(), Variant(int16_t{-32768}), Variant(int32_t{2147483647}), Variant(1.25f),
        Variant(-0.1), Variant(Currency{-123456789}), Variant(Date{36526.75}), Variant(true), Variant(false),
        Variant(std::string("a\0b", 3)), Variant(ErrorCode{DISP_E_PARAMNOTFOUND}), Variant::nothing(), Variant(Bytes{}),
        Variant(std::move(vec)), Variant(SafeArray()), scalarsSample(), matrixSample(obj), Variant(obj),
        Variant::byRef(byRefTarget)};
    FakeMarshaler m;
    CallMessage c = roundTrip(args, m);
    EXPECT_EQ(c.callId, 7u);
    EXPECT_EQ(c.chain, 9u);
    EXPECT_EQ(c.object, 11u);
    EXPECT_EQ(c.name, "Echo");
    ASSERT_EQ(c.args.size(), args.size());
    for (size_t i = 0; i < args.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(c.byRef[i] != 0, args[i].isByRef());
        // A by-reference argument travels as the value it refers to, with its mark kept apart in
        // byRef. The last argument thus arrives as the plain number 41.
        const Variant& want = args[i].deref();
        const Variant& got = c.args[i];
        // Fatal on a mismatch, since the branch below reads got as an object on the strength of
        // want's type.
        ASSERT_EQ(got.type(), want.type());
        // Variant::nothing() is an object kind without an object, so it has no placeholder and is
        // compared as a plain value further down.
        if (want.isObject() && want.object()) {
            auto* ref = dynamic_cast<const WireRef*>(got.object().get());
            ASSERT_NE(ref, nullptr);
            // Ids start at 1, hence the subtraction. An id of 0 would wrap to a huge index, which
            // at() turns into an exception instead of a stray read.
            EXPECT_EQ(m.seen.at(ref->wire.id - 1), want.object().get());
        } else if (!want.isArray() || i != args.size() - 3) {
            EXPECT_EQ(got, want);
        }
    }
    // The matrix holds an object, which comes back as a placeholder: compare the rest.
    const SafeArray& mat = c.args[args.size() - 3].array();
    EXPECT_EQ(mat.bounds(), args[args.size() - 3].array().bounds());
    EXPECT_EQ(mat.at(1, 6), Variant("žluťoučký"));
    EXPECT_EQ(mat.at(1, 7), makeArray({Variant(1), Variant::null()}));
    EXPECT_NE(dynamic_cast<const WireRef*>(mat.at(2, 5).object().get()), nullptr);
}

// A value object travels as its class and state; objects inside the state
// still travel as references. Decoding and encoding again gives the same bytes.
TEST(MessageCodec, ValueObjectsTravelAsClassAndState) {
    auto inner = make<Object>();
    auto bag = make<rpctest::Bag>();
    bag->call("add", {Variant(7)});
    // The bag now holds one plain value and one object, so its state shows both ways of
    // travelling.
    bag->call("add", {Variant(inner)});
    Variant args[] = {Variant(bag)};
    FakeMarshaler m;
    std::vector<uint8_t> frame;
    encodeCall(frame, {1, 2, 3, Method, false, 5, {}}, args, m);
    CallMessage c = std::get<CallMessage>(decodeMessage(std::span<const uint8_t>(frame).subspan(4)));
    auto* ref = dynamic_cast<const WireRef*>(c.args.at(0).object().get());
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->wire.owner, RefOwner::Value);
    EXPECT_EQ(ref->wire.valueClass, rpctest::Bag::staticClassInfo().clsid());
    const auto& items = ref->wire.state.array().elements();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0], Variant(7));
    auto* innerRef = dynamic_cast<const WireRef*>(items[1].object().get());
    ASSERT_NE(innerRef, nullptr);
    EXPECT_EQ(innerRef->wire.owner, RefOwner::Sender);
    // One entry, for the inner object: the bag itself went by value and was never given an id.
    ASSERT_EQ(m.seen.size(), 1u);
    EXPECT_EQ(m.seen[0], inner.get());

    std::vector<uint8_t> again;
    // The marshaler has given out id 1 by now, so marshalling the inner object afresh would yield
    // id 2 and other bytes. Equal frames show that the placeholder's own id was written.
    encodeMessage(again, c, m);
    EXPECT_EQ(again, frame);
}

// A value object's state of megabytes is written into a buffer sized for it
// once, not one that doubled its way past it; a second small one beside it
// fits in what was left over.
TEST(MessageCodec, ALargeValueStateGrowsTheFrameOnce) {
    auto big = make<rpctest::Bag>();
    // The two items make 4 MiB and 1 MiB of payload, the 5 MiB that the frame must exceed below,
    // as kinds, lengths and the other arguments come on top.
    big->call("add", {Variant(Bytes(4u << 20, 'x'))});
    big->call("add", {Variant(std::string(1u << 20, 'y'))});
    auto small = make<rpctest::Bag>();
    small->call("add", {Variant("z")});
    Variant args[] = {Variant(7), Variant(big), Variant(small)};
    FakeMarshaler m;
    std::vector<uint8_t> frame;
    encodeCall(frame, {1, 2, 3, Method, false, 5, {}}, args, m);
    EXPECT_GT(frame.size(), 5u << 20);
    // Allows a quarter of slack, a capacity of about 6.25 MiB here. A buffer that doubled from
    // just over 4 MiB would hold more than 8 MiB and fail.
    EXPECT_LT(frame.capacity(), frame.size() + frame.size() / 4);
    CallMessage c = std::get<CallMessage>(decodeMessage(std::span<const uint8_t>(frame).subspan(4)));
    auto* ref = dynamic_cast<const WireRef*>(c.args.at(1).object().get());
    ASSERT_NE(ref, nullptr);
    EXPECT_EQ(ref->wire.state.array().elements().at(1).text().size(), 1u << 20);
}

TEST(MessageCodec, RepliesCarryOutParametersAndErrors) {
    FakeMarshaler m;
    ReplyMessage ok;
    ok.callId = 3;
    ok.result = Variant("r");
    ok.outs = {{1, Variant(int32_t{42})}};
    // Error information goes with a reply whose code reports no failure: a call can succeed and
    // still leave some for its caller.
    ok.errorInfo = ErrorInfo{E_FAIL, "src", "desc"};
    // Sets no result, out-parameters or error information, so the loop also covers a reply in
    // which these are absent.
    ReplyMessage bad;
    bad.callId = 4;
    bad.code = E_INVALIDARG;
    bad.source = "TProbe.fail";
    bad.description = "the argument is wrong";
    for (const ReplyMessage& r : {ok, bad}) {
        std::vector<uint8_t> frame;
        encodeReply(frame, r, m);
        auto got = std::get<ReplyMessage>(decodeMessage(std::span<const uint8_t>(frame).subspan(4)));
        EXPECT_EQ(got.callId, r.callId);
        EXPECT_EQ(got.code, r.code);
        EXPECT_EQ(got.source, r.source);
        EXPECT_EQ(got.description, r.description);
        EXPECT_EQ(got.result, r.result);
        EXPECT_EQ(got.outs, r.outs);
        EXPECT_EQ(got.errorInfo.has_value(), r.errorInfo.has_value());
        // Whether it is present was compared just above; this guard keeps the reply without it
        // from reading an empty optional.
        if (got.errorInfo) {
            EXPECT_EQ(got.errorInfo->description, "desc");
        }
    }
}

TEST(MessageCodec, BatchesCarryTheirCallsInOrder) {
    FakeMarshaler m;
    Variant first[] = {Variant(1), Variant("two")};
    Variant out;
    Variant second[] = {Variant::byRef(out)};
    // The last two values are the deadline and the party. The first needs more than 32 bits and
    // the second has its top bit set, so a narrower field on the wire would show. The second
    // header leaves both out, and they must come back as 0.
    CallHeader headers[] = {{7, 9, 11, Method, true, 0, "CreateObject", 0x123456789AULL, 0xFEDCBA9876543210ULL},
                            {8, 9, 11, Method, false, 17, {}}};
    // Matched with the headers by position: first belongs to call 7, second to call 8.
    std::span<const Variant> args[] = {first, second};
    std::vector<uint8_t> frame;
    encodeBatch(frame, headers, args, m);
    std::span<const uint8_t> body(frame.data() + 4, frame.size() - 4);
    auto batch = std::get<BatchMessage>(decodeMessage(body));
    ASSERT_EQ(batch.calls.size(), 2u);
    EXPECT_EQ(batch.calls[0].callId, 7u);
    EXPECT_EQ(batch.calls[0].name, "CreateObject");
    EXPECT_EQ(batch.calls[0].args[1], Variant("two"));
    EXPECT_EQ(batch.calls[1].callId, 8u);
    EXPECT_EQ(batch.calls[1].id, 17);
    // One byte for each argument, 1 where it was passed by reference.
    EXPECT_EQ(batch.calls[1].byRef, std::vector<uint8_t>{1});
    EXPECT_EQ(batch.calls[0].deadlineMs, 0x123456789AULL);
    EXPECT_EQ(batch.calls[1].deadlineMs, 0u);
    EXPECT_EQ(batch.calls[0].party, 0xFEDCBA9876543210ULL);
    EXPECT_EQ(batch.calls[1].party, 0u) << "a call without a party";
    // Tries each shorter length, from the empty body to one byte less than the whole. A cut right
    // after the first call is refused too, because the count in front promises two.
    for (size_t n = 0; n < body.size(); ++n) EXPECT_THROW(decodeMessage(body.first(n)), DecodeError) << n;
    std::vector<uint8_t> again;
    encodeMessage(again, batch, m);
    EXPECT_EQ(again, frame);
    // The message type followed by a four-byte count of 0.
    std::vector<uint8_t> empty = {uint8_t(MessageType::Batch), 0, 0, 0, 0};
    EXPECT_THROW(decodeMessage(empty), DecodeError) << "a batch of no calls";
}

// A decoded call or reply tells whether any of its values holds an object,
// at any depth, so that one without any is not walked for references; each
// call of a batch tells it for its own arguments.
TEST(MessageCodec, DecodedMessagesTellWhetherTheyHoldObjects) {
    auto obj = make<Object>();
    auto bag = make<rpctest::Bag>();
    // The bag holds only a number, so the flag expected for it below comes from the bag being an
    // object itself, not from its contents.
    bag->call("add", {Variant(7)});
    // Nested arrays and bytes without an object, so the flag must not be set merely because a
    // value has depth.
    const Variant plain = makeArray({Variant(1), Variant("y"), makeArray({Variant(2.5), Variant(Bytes{1})})});
    const Variant deep = makeArray({Variant(1), makeArray({Variant("z"), Variant(obj)})});
    const struct {
        std::vector<Variant> values;
        bool objects;
    } cases[] = {{{}, false},
                 {{Variant(1), Variant("x"), plain, Variant::null()}, false},
                 {{Variant(obj)}, true},
                 {{Variant(1), deep}, true},
                 {{Variant(bag)}, true}};
    FakeMarshaler m;
    for (size_t i = 0; i < std::size(cases); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(roundTrip(cases[i].values, m).hasObjects, cases[i].objects);
        // The same values as a reply's result, and as its out-parameter after a plain result.
        for (bool asOut : {false, true}) {
            ReplyMessage r;
            r.callId = 1;
            // Only the last value of a case becomes the result, so a case that expects objects
            // must have one in its last value. The empty case falls back to plain, since back() on
            // an empty vector is undefined.
            r.result = asOut || cases[i].values.empty() ? plain : cases[i].values.back();
            // The result is plain in this round, so a set flag can come only from the
            // out-parameters.
            if (asOut)
                for (const Variant& v : cases[i].values) r.outs.emplace_back(1, v);
            std::vector<uint8_t> frame;
            encodeReply(frame, r, m);
            auto got = std::get<ReplyMessage>(decodeMessage(std::span<const uint8_t>(frame).subspan(4)));
            EXPECT_EQ(got.hasObjects, cases[i].objects) << asOut;
        }
    }
    CallHeader headers[] = {{7, 9, 11, Method, false, 1, {}}, {8, 9, 11, Method, false, 2, {}}, {9, 9, 11, Method, false, 3, {}}};
    // Only the middle call holds an object: the first must not be marked for what follows it, nor
    // the third for what came before.
    std::span<const Variant> args[] = {cases[1].values, cases[3].values, cases[1].values};
    std::vector<uint8_t> frame;
    encodeBatch(frame, headers, args, m);
    auto batch = std::get<BatchMessage>(decodeMessage(std::span<const uint8_t>(frame).subspan(4)));
    ASSERT_EQ(batch.calls.size(), 3u);
    EXPECT_FALSE(batch.calls[0].hasObjects);
    EXPECT_TRUE(batch.calls[1].hasObjects);
    EXPECT_FALSE(batch.calls[2].hasObjects);
}

TEST(MessageCodec, EveryTruncationIsRefused) {
    FakeMarshaler m;
    auto obj = make<Object>();
    Variant args[] = {matrixSample(obj), Variant("text"), Variant(Bytes{1, 2, 3}), scalarsSample()};
    std::vector<uint8_t> frame;
    encodeCall(frame, {1, 2, 3, Method, false, 5, {}}, args, m);
    std::span<const uint8_t> body(frame.data() + 4, frame.size() - 4);
    for (size_t n = 0; n < body.size(); ++n) EXPECT_THROW(decodeMessage(body.first(n)), DecodeError) << n;
    std::vector<uint8_t> longer(body.begin(), body.end());
    // One byte too many is refused as well: a message must fill its body exactly.
    longer.push_back(0);
    EXPECT_THROW(decodeMessage(longer), DecodeError);
}

TEST(MessageCodec, MalformedBodiesAreRefused) {
    // Lowest byte first: 0x10000 becomes 0, 0, 1, 0.
    auto le32 = [](uint32_t v) {
        return std::vector<uint8_t>{uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    };
    // A call header with no name and one argument, followed by the bytes of the case.
    auto call = [&](std::vector<uint8_t> arg) {
        std::vector<uint8_t> b = {1};
        b.insert(b.end(), 28, 0);  // call id, chain, time left, object
        b.push_back(Method);
        b.push_back(0);
        b.insert(b.end(), 4, 0);
        auto one = le32(1);
        b.insert(b.end(), one.begin(), one.end());
        b.push_back(0);
        b.insert(b.end(), arg.begin(), arg.end());
        return b;
    };
    auto cat = [](std::vector<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> b;
        for (auto& p : parts) b.insert(b.end(), p.begin(), p.end());
        return b;
    };
    struct Case {
        const char* what;
        std::vector<uint8_t> body;
    } cases[] = {
        {"unknown message type", {9}},
        {"unknown value kind", call({200})},
        {"by-reference kind on the wire", call({uint8_t(VarType::ByRef)})},
        {"bool other than 0 or 1", call({uint8_t(VarType::Bool), 2})},
        {"I2 beyond 16 bits", call(cat({{uint8_t(VarType::I2)}, le32(0x10000)}))},
        {"three dimensions", call({uint8_t(VarType::Array), 3})},
        {"more elements than bytes", call(cat({{uint8_t(VarType::Array), 1}, le32(0), le32(0x7fffffff)}))},
        {"upper bound overflows", call(cat({{uint8_t(VarType::Array), 1}, le32(0x7fffffff), le32(2), {0, 0}}))},
        {"text longer than the message", call(cat({{uint8_t(VarType::Text)}, le32(0xffffffff)}))},
        {"unknown object owner", call({uint8_t(VarType::Object), 7})},
        {"release of nothing", cat({{3}, std::vector<uint8_t>(16, 0), le32(0)})},
    };
    for (const Case& c : cases) EXPECT_THROW(decodeMessage(c.body), DecodeError) << c.what;

    // The flags byte of a call: by name, and a party that follows it. A call by dispatch id 0
    // without arguments, with these flags and the bytes after them.
    auto flagged = [&](uint8_t flags, std::vector<uint8_t> party) {
        // Type, 32 zero bytes, kind, flags, the optional party, dispatch id and argument count: 43
        // bytes without a party and 51 with one.
        return cat({{1}, std::vector<uint8_t>(32, 0), {Method, flags}, party, le32(0), le32(0)});
    };
    // These two bodies must decode, which shows that the layout built here is valid and that the
    // refusals after them are due to the flags and the party.
    EXPECT_EQ(std::get<CallMessage>(decodeMessage(flagged(0, {}))).party, 0u);
    // Flag 2 announces eight more bytes, lowest first, here the number 5.
    EXPECT_EQ(std::get<CallMessage>(decodeMessage(flagged(2, {5, 0, 0, 0, 0, 0, 0, 0}))).party, 5u);
    // A call without a party leaves the flag off, so a party of 0 behind a set flag is refused.
    EXPECT_THROW(decodeMessage(flagged(2, std::vector<uint8_t>(8, 0))), DecodeError) << "a party of none";
    EXPECT_THROW(decodeMessage(flagged(4, {})), DecodeError) << "unknown call flags";

    // Arrays nested past the limit.
    std::vector<uint8_t> deep;
    // Runs through maxNesting itself and so opens maxNesting + 1 arrays. Each has one dimension,
    // lower bound 0 and a single element, which is the next array.
    for (int i = 0; i <= maxNesting; ++i) deep = cat({deep, {uint8_t(VarType::Array), 1}, le32(0), le32(1)});
    deep.push_back(0);
    EXPECT_THROW(decodeMessage(call(deep)), DecodeError);

    // Reads as 0x7fffffff, or 2147483647. The length is refused from these four bytes alone,
    // before there is any body to look at.
    uint8_t huge[4] = {0xff, 0xff, 0xff, 0x7f};
    EXPECT_THROW(decodeFrameLength(huge), DecodeError);
}
