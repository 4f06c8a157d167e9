#pragma once
// Writes procedure text line by line at a current column that nesting moves
// two columns at a time.
#include <string>
#include <vector>

#include "wizard/objectfile/text_object.h"

namespace quellon::wizard::objectfile {

class CodeBuilder {
public:
    explicit CodeBuilder(int column) : column_(column) {}

    CodeBuilder& line(std::string text) {
        lines_.push_back({column_, std::move(text)});
        return *this;
    }
    CodeBuilder& empty() {
        lines_.push_back({0, {}});
        return *this;
    }
    CodeBuilder& in() {
        column_ += 2;
        return *this;
    }
    CodeBuilder& out() {
        column_ -= 2;
        return *this;
    }
    CodeBuilder& at(int column, std::string text) {
        lines_.push_back({column, std::move(text)});
        return *this;
    }
    int column() const { return column_; }
    std::vector<CodeLine> take() { return std::move(lines_); }

private:
    int column_;
    std::vector<CodeLine> lines_;
};

}  // namespace quellon::wizard::objectfile
