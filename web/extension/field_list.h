#pragma once
// Name=value lists of the query string, the cookie header and form bodies.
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

// What ReadFieldList puts into a StringMap, in the map's order, without a node
// and two texts per field: a form body may bring half a million of them.
// Names and values are views of the text read (which must outlive the list)
// or of the decoded texts the list keeps.
class FieldList {
public:
    using Field = std::pair<std::string_view, std::string_view>;
    void read(std::string_view text, char separator, char skip, bool decode);
    const std::vector<Field>& fields() const { return fields_; }

private:
    std::string decoded_;  // never grows past its first reserve, so views of it stay valid
    std::vector<Field> fields_;
};
// The query value of the name (without regard to case), else the cookie of
// exactly that name, else "".
std::string FindRequestValue(std::string_view name, const StringMap& query, const StringMap& cookies);
