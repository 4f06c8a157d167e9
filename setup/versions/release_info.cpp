/*
 * Turns a release into the bytes of a version file and back. Reader consumes a view from the
 * front, and its reads all go through take, which throws when too few bytes are left. store and
 * load follow the same field order, so a change to one needs the same change in the other.
 */
#include "setup/versions/release_info.h"

#include "platform/text/codepage.h"

namespace quellon::setup {
namespace {

void storeU16(std::string& out, uint16_t v) {
    out += char(v & 0xFF);
    out += char(v >> 8);
}
void storeU32(std::string& out, uint32_t v) {
    storeU16(out, uint16_t(v & 0xFFFF));
    storeU16(out, uint16_t(v >> 16));
}

class Reader {
public:
    explicit Reader(std::string_view bytes) : rest_(bytes) {}

    std::string_view take(size_t n) {
        if (n > rest_.size()) throw MalformedVersionFile("the version file ends early");
        std::string_view part = rest_.substr(0, n);
        rest_.remove_prefix(n);
        return part;
    }
    uint32_t u8() { return uint8_t(take(1)[0]); }
    uint32_t u16() {
        auto b = take(2);
        return uint8_t(b[0]) | uint32_t(uint8_t(b[1])) << 8;
    }
    uint32_t u32() {
        // The low half is read in a statement of its own, because the order in which the operands
        // of | are evaluated is not fixed.
        uint32_t low = u16();
        return low | u16() << 16;
    }
    int32_t i32() { return static_cast<int32_t>(u32()); }

    std::string text() {
        // A byte below FF is the length itself; FF announces a 16-bit length, and FFFF there a
        // 32-bit one. The bytes FF 10 00 thus mean 16.
        uint32_t length = u8();
        if (length == 0xFF) {
            length = u16();
            if (length == 0xFFFE) {  // the wide form: a second prefix counting UTF-16 units
                uint32_t units = lengthPrefix();
                auto bytes = take(size_t(units) * 2);
                return text::toUtf8(bytes, "UTF-16LE");
            }
            if (length == 0xFFFF) length = u32();
        }
        return text::toUtf8(take(length), text::ansiCodePage());
    }

private:
    uint32_t lengthPrefix() {
        uint32_t length = u8();
        if (length < 0xFF) return length;
        length = u16();
        if (length < 0xFFFE) return length;
        if (length == 0xFFFF) return u32();
        // FFFE marks the wide form and cannot occur again inside its own count.
        throw MalformedVersionFile("the version file holds an impossible text length");
    }

    std::string_view rest_;
};

}  // namespace

void storeText(std::string& out, std::string_view utf8) {
    // The prefix counts the converted bytes, not those of the UTF-8 text, so the conversion has to
    // come first.
    std::string bytes = text::fromUtf8(utf8, text::ansiCodePage());
    // The limits leave out the values that serve as marks: 254 is the longest one-byte length, and
    // 65533 the longest 16-bit one.
    if (bytes.size() < 0xFF) {
        out += char(bytes.size());
    } else if (bytes.size() < 0xFFFE) {
        out += '\xFF';
        storeU16(out, uint16_t(bytes.size()));
    } else {
        out += '\xFF';
        storeU16(out, 0xFFFF);
        storeU32(out, uint32_t(bytes.size()));
    }
    out += bytes;
}

std::string ReleaseInfo::store() const {
    std::string out;
    storeText(out, name);
    // The cast keeps the bit pattern, so -1 is stored as four FF bytes and i32 reads it back as
    // -1.
    for (int32_t part : rv) storeU32(out, uint32_t(part));
    storeU32(out, uint32_t(entries.size()));
    for (const FileInfo& entry : entries) {
        storeText(out, entry.path);
        for (int32_t part : entry.fv) storeU32(out, uint32_t(part));
    }
    return out;
}

void ReleaseInfo::load(std::string_view bytes) {
    Reader in(bytes);
    name = in.text();
    for (int32_t& part : rv) part = in.i32();
    const int32_t count = in.i32();
    for (int32_t i = 0; i < count; ++i) {
        FileInfo entry;
        entry.path = in.text();
        for (int32_t& part : entry.fv) part = in.i32();
        // An entry is added only once it is complete, so a file that ends inside one leaves no
        // partial entry behind.
        entries.push_back(std::move(entry));
    }
}

}  // namespace quellon::setup
