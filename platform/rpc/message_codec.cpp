/*
 * Turns calls, batches, replies, releases and lane openings into length-prefixed frames and back.
 * An encode function builds a Writer over the caller's buffer, which writes a type byte and the
 * fields and then fills in the length. On the other side decodeFrameLength checks the prefix and
 * decodeMessage runs a Reader over the body. The two halves share nothing but the byte layout, so
 * each field must be written and read in the same order and width. Decoding leaves object
 * references as WireRef placeholders, while encoding asks the Marshaler for a wire form of live
 * objects.
 */
#include "platform/rpc/message_codec.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <memory>
#include <typeinfo>

#include "platform/automation/by_value.h"
#include "platform/automation/early_face.h"
#include "platform/automation/classinfo.h"
#include "platform/rpc/connection.h"

namespace quellon::rpc {
namespace {

// The bits of a call's flags byte: its member goes by name, and a party follows.
constexpr uint8_t byNameFlag = 1;
// decodeCall refuses flags above the sum of these two, so a further bit needs that check widened
// as well.
constexpr uint8_t partyFlag = 2;

// Appends one frame to a buffer that may already hold others. While it lives, the buffer can be
// longer than what was written, and the destructor trims it, so the buffer's size means nothing to
// others until the Writer is gone, and two Writers must not work on one buffer at once.
class Writer {
public:
    // The zero holds the place of the four-byte length, which is known only in finish(). start_
    // and used_ take the buffer's size before that write, so earlier frames in the buffer stay
    // untouched.
    Writer(std::vector<uint8_t>& out, Marshaler* m) : out_(out), m_(m), start_(out.size()), used_(out.size()) { u32(0); }
    // The buffer grows ahead of the writes; what was not written is cut off.
    ~Writer() { out_.resize(used_); }
    // A copy would trim the same buffer to its own count when destroyed and cut off what the other
    // had written.
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Fills in the length prefix once the body is complete.
    void finish() {
        // The length counts the body without its own four bytes: a frame from offset 100 to 130
        // gets the length 26.
        size_t body = used_ - start_ - 4;
        if (body > maxMessageBytes) {
            // Moving the end back to the start makes the destructor drop the whole frame, so the
            // buffer again ends with the frames before it.
            used_ = start_;
            throw AutomationError(E_INVALIDARG, "The call's data is larger than " + std::to_string(maxMessageBytes >> 20) +
                                                    " MiB and cannot be sent to another process");
        }
        put(out_.data() + start_, static_cast<uint32_t>(body));
    }

    void u8(uint8_t v) { *room(1) = v; }
    void u32(uint32_t v) { put(room(sizeof v), v); }
    void u64(uint64_t v) { put(room(sizeof v), v); }
    void i32(int32_t v) { u32(static_cast<uint32_t>(v)); }
    void bytes(const void* p, size_t n) {
        // Checked before room() so that a huge block is refused without growing the buffer, though
        // the whole frame is still measured in finish().
        if (n > maxMessageBytes) throw AutomationError(E_INVALIDARG, "A value is too large to be sent to another process");
        uint8_t* at = room(4 + n);
        put(at, static_cast<uint32_t>(n));
        // An empty block may come with a null pointer, which memcpy must not be given even for
        // zero bytes.
        if (n) std::memcpy(at + 4, p, n);
    }
    void text(std::string_view s) { bytes(s.data(), s.size()); }

    // Writes a kind byte and then a payload whose shape depends on the kind; Empty and Null are
    // the kind byte alone. References are followed first, so the receiver sees only the plain
    // value, and writeCall records by-reference in a flag of its own. depth counts the arrays and
    // value objects around this value.
    void value(const Variant& in, int depth = 0) {
        const Variant& v = in.deref();
        VarType t = v.type();
        u8(static_cast<uint8_t>(t));
        switch (t) {
        case VarType::Empty:
        case VarType::Null: break;
        // Goes through uint16_t so that the sign is not extended: -1 is written as 0x0000FFFF, and
        // the Reader refuses anything above 0xFFFF.
        case VarType::I2: u32(static_cast<uint16_t>(v.i2())); break;
        case VarType::I4: i32(v.i4()); break;
        case VarType::R4: u32(std::bit_cast<uint32_t>(v.r4())); break;
        case VarType::R8: u64(std::bit_cast<uint64_t>(v.r8())); break;
        case VarType::Currency: u64(static_cast<uint64_t>(v.currency().scaled)); break;
        case VarType::Date: u64(std::bit_cast<uint64_t>(v.date().value)); break;
        case VarType::Bool: u8(v.boolean() ? 1 : 0); break;
        case VarType::Text: text(v.text()); break;
        case VarType::Error: i32(v.errorCode()); break;
        case VarType::Object: object(v.object(), depth); break;
        case VarType::Bytes: bytes(v.bytes().data(), v.bytes().size()); break;
        case VarType::Array: array(v.array(), depth); break;
        case VarType::ByRef: break;  // deref() never yields a reference
        }
    }

private:
    // Room for n more bytes, written in place: a message is written in small
    // pieces, and growing the vector for each would cost more than the writing.
    uint8_t* room(size_t n) {
        // used_ never exceeds the buffer's size, so the subtraction cannot wrap. The pointer
        // returned is good only until the next call, which may move the buffer.
        if (out_.size() - used_ < n) {
            // Doubling, but never past room already reserved (see reserveFor).
            size_t ahead = std::max(2 * out_.size(), size_t{256});
            // With a size of 512 and a reserved capacity of 1000, doubling would ask for 1024 and
            // reallocate; the cap resizes to 1000 in place. When the bytes do not fit the
            // capacity, a reallocation is due anyway and doubling stands.
            if (used_ + n <= out_.capacity()) ahead = std::min(ahead, out_.capacity());
            out_.resize(std::max(used_ + n, ahead));
        }
        uint8_t* at = out_.data() + used_;
        used_ += n;
        return at;
    }
    template <class T>
    static void put(uint8_t* at, T v) {
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(at, &v, sizeof v);
        } else {
            for (size_t i = 0; i < sizeof v; ++i) at[i] = static_cast<uint8_t>(v >> (8 * i));
        }
    }

    // Chooses between three forms: a value object goes as its class id and saved state, a WireRef
    // goes out with the owner and id it came with, and any other object is handed to the
    // Marshaler. A null reference skips the Marshaler and goes as a default WireObject.
    void object(const Ref<Object>& o, int depth) {
        // Both classes are final: their exact type settles it without a cast
        // through the hierarchy. A proxy is never a value object.
        const WireRef* ref = nullptr;
        const ByValue* byValue = nullptr;
        if (o) {
            const std::type_info& kind = typeid(*o);
            if (kind == typeid(WireRef)) ref = static_cast<const WireRef*>(o.get());
            else if (kind != typeid(Proxy)) byValue = earlyFace<ByValue>(*o);
        }
        // Sending by value needs a class id for the receiver, so an object with a ByValue face but
        // no class information is marshalled like an ordinary one.
        if ((byValue && o->classInfo()) || (ref && ref->wire.owner == RefOwner::Value)) {
            // The Reader makes the same comparison at the same depth, so nesting accepted here is
            // not refused there. Change both together.
            if (depth >= maxNesting)
                throw AutomationError(E_INVALIDARG, "Values nested deeper than " + std::to_string(maxNesting) +
                                                        " levels cannot be sent to another process");
            u8(static_cast<uint8_t>(RefOwner::Value));
            if (ref) {
                text(ref->wire.valueClass);
                // Comes after the class id is written, because the estimate starts from used_.
                reserveFor(ref->wire.state);
                value(ref->wire.state, depth + 1);
            } else {
                text(o->classInfo()->clsid());
                Variant state = byValue->saveValue();
                reserveFor(state);
                value(state, depth + 1);
            }
            return;
        }
        if (ref) {
            reference(ref->wire);
            return;
        }
        WireObject w;
        if (o) {
            // Releases and lane openings are encoded without a Marshaler; only messages that carry
            // values have one.
            if (!m_) throw AutomationError(E_UNEXPECTED, "An object cannot be sent in this message");
            w = m_->marshal(o);
        }
        reference(w);
    }
    void reference(const WireObject& w) {
        u8(static_cast<uint8_t>(w.owner));
        // The id is left out for Nothing, and the Reader returns before reading one in that case.
        if (w.owner != RefOwner::Nothing) u64(w.id);
    }
    // A value object's state can be megabytes: the buffer grows once to hold
    // it (and a little more for what follows) instead of doubling its way
    // there, which would touch about twice the memory and copy it over.
    void reserveFor(const Variant& state) {
        size_t need = used_ + encodedSize(state);
        // Only capacity is reserved; room() then resizes within it. Needing 8,000,000 bytes with a
        // capacity of 1,000,000 reserves 9,000,000, while needing 1,100 with 1,000 reserves 2,000,
        // so a run of small states still grows by doubling.
        if (need > out_.capacity()) out_.reserve(std::max(need + need / 8, 2 * out_.capacity()));
    }
    // What value() writes, exactly for texts, byte blocks and arrays of them.
    static size_t encodedSize(const Variant& in, int depth = 0) {
        const Variant& v = in.deref();
        if (depth > maxNesting) return 0;  // value() refuses it
        switch (v.type()) {
        // One kind byte and four length bytes precede the characters.
        case VarType::Text: return 5 + v.text().size();
        case VarType::Bytes: return 5 + v.bytes().size();
        case VarType::Array: {
            // Kind and dimension count take two bytes, and each dimension adds a four-byte lower
            // bound and a four-byte count.
            size_t n = 2 + 8 * static_cast<size_t>(v.array().dims());
            for (const Variant& e : v.array().elements()) n += encodedSize(e, depth + 1);
            return n;
        }
        // A kind byte and eight more, as for R8. For other kinds this is an estimate: an I4 takes
        // five bytes, and an object may take more, which room() makes up for.
        default: return 9;
        }
    }
    // Layout: the number of dimensions, a lower bound and a count for each, then the elements in
    // the array's own storage order. A vector of three I4 values takes 1 + 8 + 3 * 5 = 24 bytes
    // after its kind byte.
    void array(const SafeArray& a, int depth) {
        if (depth >= maxNesting)
            throw AutomationError(E_INVALIDARG, "Arrays nested deeper than " + std::to_string(maxNesting) +
                                                    " levels cannot be sent to another process");
        u8(static_cast<uint8_t>(a.dims()));
        for (const SafeArray::Bound& b : a.bounds()) {
            i32(b.lower);
            u32(static_cast<uint32_t>(b.count));
        }
        for (const Variant& e : a.elements()) value(e, depth + 1);
    }

    std::vector<uint8_t>& out_;
    // Null for messages that carry no values; not owned.
    Marshaler* m_;
    // An offset, not a pointer, because growing the buffer can move it.
    size_t start_;
    size_t used_;  // bytes written; out_ may be longer
};

// Walks a message body it does not own. Each read checks the bytes left before it moves pos_, so
// pos_ stays within the body, and malformed input ends in a DecodeError.
class Reader {
public:
    explicit Reader(std::span<const uint8_t> in) : in_(in) {}

    size_t left() const { return in_.size() - pos_; }
    void need(size_t n) const {
        // Compares with what is left instead of adding n to pos_, so a large length cannot
        // overflow the sum.
        if (left() < n) fail("truncated message");
    }
    [[noreturn]] static void fail(const std::string& why) { throw DecodeError(why); }

    uint8_t u8() {
        need(1);
        return in_[pos_++];
    }
    uint32_t u32() { return little<uint32_t>(); }
    uint64_t u64() { return little<uint64_t>(); }
    int32_t i32() { return static_cast<int32_t>(u32()); }
    // Returns a view into the message, valid only as long as its buffer; text() and value() copy
    // from it.
    std::span<const uint8_t> bytes() {
        uint32_t n = u32();
        need(n);
        auto s = in_.subspan(pos_, n);
        pos_ += n;
        return s;
    }
    std::string text() {
        auto s = bytes();
        // Copied as chars in one block: a copy from the byte span's iterators
        // goes byte by byte.
        return std::string(reinterpret_cast<const char*>(s.data()), s.size());
    }

    // Mirror of Writer::value. A ByRef kind has no case here and is refused with the unknown ones,
    // since the Writer never sends it.
    Variant value(int depth = 0) {
        uint8_t tag = u8();
        switch (static_cast<VarType>(tag)) {
        case VarType::Empty: return Variant();
        case VarType::Null: return Variant::null();
        case VarType::I2: {
            uint32_t v = u32();
            if (v > 0xFFFF) fail("16-bit integer out of range");
            return Variant(static_cast<int16_t>(static_cast<uint16_t>(v)));
        }
        case VarType::I4: return Variant(i32());
        case VarType::R4: return Variant(std::bit_cast<float>(u32()));
        case VarType::R8: return Variant(std::bit_cast<double>(u64()));
        case VarType::Currency: return Variant(Currency{static_cast<int64_t>(u64())});
        case VarType::Date: return Variant(Date{std::bit_cast<double>(u64())});
        case VarType::Bool: {
            uint8_t b = u8();
            if (b > 1) fail("boolean out of range");
            return Variant(b == 1);
        }
        case VarType::Text: return Variant(text());
        case VarType::Error: return Variant(ErrorCode{i32()});
        case VarType::Object: return object(depth);
        case VarType::Bytes: {
            auto s = bytes();
            return Variant(Bytes(s.begin(), s.end()));
        }
        case VarType::Array: return array(depth);
        default: fail("unknown value kind " + std::to_string(tag));
        }
    }

private:
    Variant object(int depth) {
        // Counts the null reference too, so hasObjects means that an object value was present, not
        // that something needs resolving.
        ++objects_;
        uint8_t owner = u8();
        if (owner == static_cast<uint8_t>(RefOwner::Nothing)) return Variant::nothing();
        if (owner == static_cast<uint8_t>(RefOwner::Value)) {
            if (depth >= maxNesting) fail("values nested too deep");
            WireObject w;
            w.owner = RefOwner::Value;
            w.valueClass = text();
            w.state = value(depth + 1);
            // The state is kept in decoded form inside the placeholder; no object of the class is
            // created here.
            return Variant(make<WireRef>(std::move(w)));
        }
        // Nothing and Value are handled above; this check relies on Receiver being the highest
        // RefOwner, so a new owner placed after it must be allowed for here.
        if (owner > static_cast<uint8_t>(RefOwner::Receiver)) fail("unknown object owner " + std::to_string(owner));
        WireObject w;
        w.owner = static_cast<RefOwner>(owner);
        w.id = u64();
        return Variant(make<WireRef>(std::move(w)));
    }
    Variant array(int depth) {
        if (depth >= maxNesting) fail("arrays nested too deep");
        uint8_t dims = u8();
        if (dims > 2) fail("array of " + std::to_string(dims) + " dimensions");
        // No bounds and no elements follow in this case.
        if (dims == 0) return Variant(SafeArray());
        int32_t lower[2] = {0, 0};
        uint32_t count[2] = {1, 1};
        uint64_t total = 1;
        for (int d = 0; d < dims; ++d) {
            lower[d] = i32();
            count[d] = u32();
            // Both ends must be 32-bit bounds: an empty array's upper bound is lower - 1.
            if (count[d] > static_cast<uint32_t>(std::numeric_limits<int32_t>::max()) ||
                static_cast<int64_t>(lower[d]) + count[d] - 1 > std::numeric_limits<int32_t>::max() ||
                static_cast<int64_t>(lower[d]) + count[d] - 1 < std::numeric_limits<int32_t>::min())
                fail("array bounds out of range");
            // Each count is below 2^31, so the product of two fits in 64 bits and cannot wrap.
            total *= count[d];
        }
        // Every element takes at least one byte, which bounds the allocation by the message.
        if (total > left()) fail("array larger than its message");
        // A lower bound of 1 with a count of 3 gives 3, and a lower bound of 0 with a count of 0
        // gives -1. The sum is made in 64 bits, and the check above ensures that it fits the cast.
        auto upper = [&](int d) { return static_cast<int32_t>(static_cast<int64_t>(lower[d]) + count[d] - 1); };
        SafeArray a = dims == 1 ? SafeArray::vector(lower[0], upper(0))
                                : SafeArray::matrix(lower[0], upper(0), lower[1], upper(1));
        for (Variant& e : a.elements()) element(e, depth + 1);
        return Variant(std::move(a));
    }
    // Decodes the next value into a new array's element, which is still Empty.
    // Texts and numbers, nearly all of a page's rows, are made in place instead
    // of in a temporary moved in: an Empty value owns nothing to release first,
    // and each is read in full before anything is made.
    void element(Variant& e, int depth) {
        // Only looks at the kind byte: the cases made in place step over it themselves, while the
        // default leaves it for value() to read.
        need(1);
        switch (static_cast<VarType>(in_[pos_])) {
        case VarType::Empty: ++pos_; return;
        case VarType::Text: ++pos_; std::construct_at(&e, text()); return;
        case VarType::I4: ++pos_; std::construct_at(&e, i32()); return;
        case VarType::R8: ++pos_; std::construct_at(&e, std::bit_cast<double>(u64())); return;
        case VarType::Currency: ++pos_; std::construct_at(&e, Currency{static_cast<int64_t>(u64())}); return;
        case VarType::Date: ++pos_; std::construct_at(&e, Date{std::bit_cast<double>(u64())}); return;
        default: e = value(depth);
        }
    }

    template <class T>
    T little() {
        need(sizeof(T));
        T v = 0;
        if constexpr (std::endian::native == std::endian::little) {
            std::memcpy(&v, in_.data() + pos_, sizeof v);
        } else {
            // On other byte orders the number is put together from its lowest byte up, matching
            // Writer::put.
            for (size_t i = 0; i < sizeof v; ++i) v |= static_cast<T>(in_[pos_ + i]) << (8 * i);
        }
        pos_ += sizeof v;
        return v;
    }

    std::span<const uint8_t> in_;
    size_t pos_ = 0;
    size_t objects_ = 0;

public:
    // How many object values were read so far.
    size_t objects() const { return objects_; }
};

// Reads the fields in the order writeCall writes them. It does not check for the end of the
// message, because in a batch the next call follows directly.
CallMessage decodeCall(Reader& r) {
    CallMessage c;
    c.callId = r.u64();
    c.chain = r.u64();
    c.deadlineMs = r.u64();
    c.object = r.u64();
    c.kind = r.u8();
    uint8_t flags = r.u8();
    // Unknown bits are refused, not ignored: they could announce fields that this code would then
    // read as something else.
    if (flags > (byNameFlag | partyFlag)) r.fail("unknown call flags");
    c.byName = (flags & byNameFlag) != 0;
    if (flags & partyFlag) {
        c.party = r.u64();
        // A call without a party carries none: one form per call.
        if (c.party == 0) r.fail("a party of none");
    }
    if (c.byName) c.name = r.text();
    else c.id = r.i32();
    // One Reader serves all calls of a batch, so its count may include objects of earlier calls;
    // only the difference belongs to this one.
    const size_t objectsBefore = r.objects();
    uint32_t argc = r.u32();
    // Two bytes at least per argument (flag and kind).
    if (argc > r.left() / 2) r.fail("more arguments than the message holds");
    // Reserving after the check ties the allocation to the message: with 10 bytes left, at most 5
    // arguments pass.
    c.args.reserve(argc);
    c.byRef.reserve(argc);
    for (uint32_t i = 0; i < argc; ++i) {
        uint8_t f = r.u8();
        if (f > 1) r.fail("unknown argument flags");
        // byRef and args grow together, so the same index in both describes one argument.
        c.byRef.push_back(f);
        c.args.push_back(r.value());
    }
    c.hasObjects = r.objects() != objectsBefore;
    return c;
}

ReplyMessage decodeReply(Reader& r) {
    ReplyMessage m;
    m.callId = r.u64();
    m.code = r.i32();
    // The code decides which fields follow, as in encodeReply: a failure has source and
    // description but no result or out-parameters.
    if (failed(m.code)) {
        m.source = r.text();
        m.description = r.text();
    } else {
        m.result = r.value();
        uint32_t n = r.u32();
        // An out-parameter takes at least five bytes, a four-byte index and a kind: 12 bytes left
        // allow no more than 2.
        if (n > r.left() / 5) r.fail("more out-parameters than the message holds");
        m.outs.reserve(n);
        for (uint32_t i = 0; i < n; ++i) {
            uint32_t index = r.u32();
            m.outs.emplace_back(index, r.value());
        }
    }
    // A reply has its Reader to itself, so the total will do. The error information that follows
    // holds no values.
    m.hasObjects = r.objects() != 0;
    uint8_t hasInfo = r.u8();
    if (hasInfo > 1) r.fail("unknown error-info flag");
    if (hasInfo) {
        ErrorInfo info;
        info.code = r.i32();
        info.source = r.text();
        info.description = r.text();
        m.errorInfo = std::move(info);
    }
    return m;
}

}  // namespace

// Lane::fill sizes its buffer by this result, so the limit is applied before any of the body has
// arrived. The bytes 10 01 00 00 in hexadecimal give 16 + 256 = 272, which excludes the prefix
// itself.
uint32_t decodeFrameLength(const uint8_t header[4]) {
    uint32_t n = 0;
    for (int i = 0; i < 4; ++i) n |= static_cast<uint32_t>(header[i]) << (8 * i);
    if (n > maxMessageBytes) throw DecodeError("message of " + std::to_string(n) + " bytes exceeds the limit");
    // A body holds at least its type byte.
    if (n == 0) throw DecodeError("empty message");
    return n;
}

// Takes the body without its length prefix. The message owns copies of its texts and byte blocks,
// which matters because Lane::next passes a view into a buffer that later reads overwrite.
Message decodeMessage(std::span<const uint8_t> body) {
    if (body.size() > maxMessageBytes) throw DecodeError("message exceeds the limit");
    Reader r(body);
    Message m;
    uint8_t type = r.u8();
    switch (static_cast<MessageType>(type)) {
    case MessageType::Call: m = decodeCall(r); break;
    case MessageType::Reply: m = decodeReply(r); break;
    case MessageType::Release: {
        ReleaseMessage rel;
        rel.chain = r.u64();
        rel.object = r.u64();
        rel.count = r.u32();
        if (rel.count == 0) r.fail("release of no references");
        m = rel;
        break;
    }
    case MessageType::LaneOpen: m = LaneOpenMessage{}; break;
    case MessageType::Batch: {
        BatchMessage batch;
        uint32_t n = r.u32();
        // A call takes 31 bytes at least.
        if (n == 0 || n > r.left() / 31) r.fail("a batch of no calls or of more than the message holds");
        batch.calls.reserve(n);
        // The calls stand one after another without lengths of their own, so one malformed call
        // fails the whole batch.
        for (uint32_t i = 0; i < n; ++i) batch.calls.push_back(decodeCall(r));
        m = std::move(batch);
        break;
    }
    default: r.fail("unknown message type " + std::to_string(type));
    }
    // The body must be used up exactly; leftover bytes mean that the two sides disagree about the
    // layout.
    if (r.left() != 0) r.fail("trailing bytes after the message");
    return m;
}

namespace {

// Shared by single calls and batches. A party of 0 means none and is expressed by a clear flag,
// since decodeCall refuses a party field that holds 0.
void writeCall(Writer& w, const CallHeader& h, std::span<const Variant> args) {
    w.u64(h.callId);
    w.u64(h.chain);
    w.u64(h.deadlineMs);
    w.u64(h.object);
    w.u8(h.kind);
    w.u8((h.byName ? byNameFlag : 0) | (h.party != 0 ? partyFlag : 0));
    if (h.party != 0) w.u64(h.party);
    if (h.byName) w.text(h.name);
    else w.i32(h.id);
    w.u32(static_cast<uint32_t>(args.size()));
    for (const Variant& a : args) {
        // The flag has to be taken from the argument itself, because value() follows the reference
        // and loses that fact.
        w.u8(a.isByRef() ? 1 : 0);
        w.value(a);
    }
}

}  // namespace

// Appends to out, so several frames can be gathered in one buffer and sent with a single write.
void encodeCall(std::vector<uint8_t>& out, const CallHeader& h, std::span<const Variant> args, Marshaler& m) {
    Writer w(out, &m);
    w.u8(static_cast<uint8_t>(MessageType::Call));
    writeCall(w, h, args);
    w.finish();
}

// args[i] belongs to headers[i], and args must be at least as long as headers, which is not
// checked here. The size limit applies to the batch as a whole.
void encodeBatch(std::vector<uint8_t>& out, std::span<const CallHeader> headers, std::span<const std::span<const Variant>> args,
                 Marshaler& m) {
    Writer w(out, &m);
    w.u8(static_cast<uint8_t>(MessageType::Batch));
    w.u32(static_cast<uint32_t>(headers.size()));
    for (size_t i = 0; i < headers.size(); ++i) writeCall(w, headers[i], args[i]);
    w.finish();
}

// For a failed code, result and outs are not sent even if they are set.
void encodeReply(std::vector<uint8_t>& out, const ReplyMessage& reply, Marshaler& m) {
    Writer w(out, &m);
    w.u8(static_cast<uint8_t>(MessageType::Reply));
    w.u64(reply.callId);
    w.i32(reply.code);
    if (failed(reply.code)) {
        w.text(reply.source);
        w.text(reply.description);
    } else {
        w.value(reply.result);
        w.u32(static_cast<uint32_t>(reply.outs.size()));
        for (const auto& [index, v] : reply.outs) {
            w.u32(index);
            w.value(v);
        }
    }
    // Independent of the code: a successful reply can carry error information too.
    w.u8(reply.errorInfo ? 1 : 0);
    if (reply.errorInfo) {
        w.i32(reply.errorInfo->code);
        w.text(reply.errorInfo->source);
        w.text(reply.errorInfo->description);
    }
    w.finish();
}

// The count is written as given, but decodeMessage refuses 0, so callers must pass at least 1.
void encodeRelease(std::vector<uint8_t>& out, const ReleaseMessage& release) {
    Writer w(out, nullptr);
    w.u8(static_cast<uint8_t>(MessageType::Release));
    w.u64(release.chain);
    w.u64(release.object);
    w.u32(release.count);
    w.finish();
}

// The frame is five bytes: a length of 1 and the type.
void encodeLaneOpen(std::vector<uint8_t>& out) {
    Writer w(out, nullptr);
    w.u8(static_cast<uint8_t>(MessageType::LaneOpen));
    w.finish();
}

// Encodes a message in its decoded form by rebuilding the headers and argument lists that the
// specific functions take.
void encodeMessage(std::vector<uint8_t>& out, const Message& message, Marshaler& m) {
    // The decoded form keeps by-reference flags beside plain values.
    auto withRefs = [](const CallMessage& c, std::vector<Variant>& storage) {
        // The storage belongs to the caller, so the elements handed to Variant::byRef still exist
        // when the arguments are encoded.
        storage = c.args;
        std::vector<Variant> args(storage.size());
        for (size_t i = 0; i < storage.size(); ++i)
            args[i] = i < c.byRef.size() && c.byRef[i] ? Variant::byRef(storage[i]) : storage[i];
        return args;
    };
    // The values follow the field order of CallHeader, not that of the wire, where the deadline
    // comes before the object.
    auto headerOf = [](const CallMessage& c) { return CallHeader{c.callId, c.chain, c.object, c.kind, c.byName, c.id, c.name, c.deadlineMs, c.party}; };
    if (auto* c = std::get_if<CallMessage>(&message)) {
        std::vector<Variant> storage;
        std::vector<Variant> args = withRefs(*c, storage);
        encodeCall(out, headerOf(*c), args, m);
    } else if (auto* b = std::get_if<BatchMessage>(&message)) {
        // Both are at full size from the start: growing them in the loop could move the inner
        // vectors while references and spans to their elements are being gathered.
        std::vector<std::vector<Variant>> storage(b->calls.size()), args(b->calls.size());
        std::vector<CallHeader> headers;
        std::vector<std::span<const Variant>> spans;
        for (size_t i = 0; i < b->calls.size(); ++i) {
            args[i] = withRefs(b->calls[i], storage[i]);
            headers.push_back(headerOf(b->calls[i]));
            spans.emplace_back(args[i]);
        }
        encodeBatch(out, headers, spans, m);
    } else if (auto* r = std::get_if<ReplyMessage>(&message)) {
        encodeReply(out, *r, m);
    } else if (auto* rel = std::get_if<ReleaseMessage>(&message)) {
        encodeRelease(out, *rel);
    } else {
        encodeLaneOpen(out);
    }
}

}  // namespace quellon::rpc
