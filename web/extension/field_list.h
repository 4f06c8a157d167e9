#pragma once
// Name=value lists of the query string, the cookie header and form bodies.
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

// Names compared exactly; a repeated name keeps its last value.
using StringMap = std::map<std::string, std::string>;

// Fills map (emptied first) from items separated by separator; skip characters,
// CR and LF before an item are passed over; double quotes group an item.
void ReadFieldList(std::string_view text, char separator, char skip, bool decode, StringMap& map);
std::string UrlDecode(std::string_view text);
// Whether an item that ReadFieldList would read has a name or value longer
// than limit bytes (decoded when decode).
bool AnyFieldLonger(std::string_view text, char separator, char skip, bool decode, size_t limit);

// What ReadFieldList puts into a StringMap, in the map's order, without a node
// and two texts per field: a form body may bring half a million of them.
// Names and values are views of the text read (which must outlive the list)
// or of the decoded texts the list keeps; the list holds 16 bytes a field.
class FieldList {
public:
    using Field = std::pair<std::string_view, std::string_view>;
    void read(std::string_view text, char separator, char skip, bool decode);

    size_t size() const { return fields_.size(); }
    bool empty() const { return fields_.empty(); }
    Field operator[](size_t i) const { return {view(fields_[i].name), view(fields_[i].value)}; }

    // Walks the fields in order; a field is made when it is read.
    class const_iterator {
    public:
        using iterator_category = std::forward_iterator_tag;
        using value_type = Field;
        using difference_type = std::ptrdiff_t;
        using reference = Field;
        struct pointer {
            Field field;
            const Field* operator->() const { return &field; }
        };
        const_iterator() = default;
        const_iterator(const FieldList* list, size_t at) : list_(list), at_(at) {}
        Field operator*() const { return (*list_)[at_]; }
        pointer operator->() const { return {**this}; }
        const_iterator& operator++() {
            ++at_;
            return *this;
        }
        const_iterator operator++(int) {
            const_iterator was = *this;
            ++at_;
            return was;
        }
        bool operator==(const const_iterator& o) const { return at_ == o.at_; }

    private:
        const FieldList* list_ = nullptr;
        size_t at_ = 0;
    };
    const_iterator begin() const { return {this, 0}; }
    const_iterator end() const { return {this, fields_.size()}; }

private:
    // Where a name or value starts, in the text read or (with the top bit)
    // in decoded_, and its length.
    struct Part {
        uint32_t at;
        uint32_t length;
    };
    struct Packed {
        Part name, value;
    };
    static constexpr uint32_t decodedBit = 0x80000000u;
    std::string_view view(Part p) const {
        const char* base = (p.at & decodedBit) ? decoded_.data() : text_.data();
        return {base + (p.at & ~decodedBit), p.length};
    }

    std::string_view text_;
    std::string decoded_;
    std::vector<Packed> fields_;
};
// The query value of the name (without regard to case), else the cookie of
// exactly that name, else "".
std::string FindRequestValue(std::string_view name, const StringMap& query, const StringMap& cookies);
// The session's ID: the SID cookie when the request carries one, else the query's SID. A link
// that names an ID can neither hand a browser that holds a session another one nor end it.
std::string FindSessionId(const StringMap& query, const StringMap& cookies);
