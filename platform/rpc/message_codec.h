#pragma once
// The bytes that travel between processes. A frame is a 32-bit little-endian
// body length and the body; the body is one message. Decoding is a pure
// function of the bytes so that it can be driven by a fuzzer: object
// references come out as WireRef placeholders that the connection resolves.
#include <cstdint>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "platform/automation/object.h"

namespace quellon::rpc {

// Bigger frames are refused on both sides: a peer cannot make us allocate without bound.
constexpr uint32_t maxMessageBytes = 64u << 20;
// Arrays inside arrays deeper than this are refused, so decoding cannot exhaust the stack.
constexpr int maxNesting = 32;

// LaneOpen carries nothing but the two descriptors of a new lane (see lane.h).
// A Batch holds calls that the receiver runs one after the other as one task
// (see call_batch.h) and answers with one reply each.
enum class MessageType : uint8_t { Call = 1, Reply = 2, Release = 3, LaneOpen = 4, Batch = 5 };

// Call kinds beyond the CallKind bits: the name's dispatch id, and the object's type name.
constexpr uint8_t lookupNameKind = 0x40;
constexpr uint8_t typeNameKind = 0x80;
// Beside Method in a batch: the target is what an earlier call of the batch
// gave back; the object field holds that call's index times 256, plus 0 for
// its result or 1 + the index of its by-reference argument.
constexpr uint8_t earlierTargetKind = 0x20;

// Whose table an object id belongs to, seen from the sender of the message;
// Value: a value object (see by_value.h) travelling as its class and state.
enum class RefOwner : uint8_t { Nothing = 0, Sender = 1, Receiver = 2, Value = 3 };

struct WireObject {
    RefOwner owner = RefOwner::Nothing;
    uint64_t id = 0;
    std::string valueClass;  // a value object's class id
    Variant state;           // and its saved state
};

// Stands in a decoded message for an object until the connection resolves it.
class WireRef final : public Object {
public:
    explicit WireRef(WireObject w) : wire(std::move(w)) {}
    WireObject wire;  // a value object's state moves out when it is rebuilt
};

struct CallMessage {
    uint64_t callId = 0;
    uint64_t chain = 0;  // the logical thread the call belongs to (see call_chain.h)
    // When its caller stops waiting for the reply, in ms of the steady clock (the machine's, the same
    // in every process of it): a call that waited in a socket keeps its caller's time. 0: never.
    uint64_t deadlineMs = 0;
    uint64_t party = 0;  // on whose behalf its caller calls (see call_chain.h); 0: none, and not on the wire
    uint64_t object = 0;
    uint8_t kind = 0;
    bool byName = false;
    DispId id = 0;
    std::string name;
    std::vector<Variant> args;
    std::vector<uint8_t> byRef;  // one flag per argument: its written value comes back
    // Whether an argument holds an object reference or a value object
    // anywhere: a decoded call without one needs no resolving.
    bool hasObjects = true;
};

struct ReplyMessage {
    uint64_t callId = 0;
    HRESULT code = S_OK;
    std::string source;
    std::string description;
    Variant result;
    std::vector<std::pair<uint32_t, Variant>> outs;  // argument index, value the callee left there
    std::optional<ErrorInfo> errorInfo;               // what the callee left in its thread's error object
    bool hasObjects = true;                           // as a call's, for the result and out-parameters
};

struct ReleaseMessage {
    uint64_t chain = 0;
    uint64_t object = 0;
    uint32_t count = 0;
};

struct LaneOpenMessage {};

struct BatchMessage {
    std::vector<CallMessage> calls;
};

using Message = std::variant<CallMessage, ReplyMessage, ReleaseMessage, LaneOpenMessage, BatchMessage>;

struct DecodeError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// One message body (without its length prefix). Throws DecodeError on any
// malformed, truncated or over-long input; never reads past the span.
Message decodeMessage(std::span<const uint8_t> body);
// The body length of a frame header; throws DecodeError above maxMessageBytes.
uint32_t decodeFrameLength(const uint8_t header[4]);

// Turns an object into its wire form; the connection exports or finds it.
class Marshaler {
public:
    virtual WireObject marshal(const Ref<Object>& object) = 0;

protected:
    ~Marshaler() = default;
};

// Each encoder appends a whole frame (length prefix included) to out.
// By-reference arguments travel as their values with a flag set.
struct CallHeader {
    uint64_t callId = 0;
    uint64_t chain = 0;
    uint64_t object = 0;
    uint8_t kind = 0;
    bool byName = false;
    DispId id = 0;
    std::string_view name;
    uint64_t deadlineMs = 0;
    uint64_t party = 0;
};
void encodeCall(std::vector<uint8_t>& out, const CallHeader& header, std::span<const Variant> args, Marshaler& m);
// Calls of one batch: a header and the arguments of each.
void encodeBatch(std::vector<uint8_t>& out, std::span<const CallHeader> headers, std::span<const std::span<const Variant>> args,
                 Marshaler& m);
void encodeReply(std::vector<uint8_t>& out, const ReplyMessage& reply, Marshaler& m);
void encodeRelease(std::vector<uint8_t>& out, const ReleaseMessage& release);
void encodeLaneOpen(std::vector<uint8_t>& out);
void encodeMessage(std::vector<uint8_t>& out, const Message& message, Marshaler& m);

}  // namespace quellon::rpc
