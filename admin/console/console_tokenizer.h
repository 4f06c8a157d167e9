#pragma once
// The console's string tokenizer: splits a text at every occurrence of a
// delimiter of any length, keeps text and delimiter to split again when the
// choice of empty tokens changes, and hands tokens out by index.
#include <string>
#include <vector>

namespace console {

class ConsoleTokenizer {
public:
    ConsoleTokenizer(std::string text, std::string delimiter);
    int count() const { return static_cast<int>(tokens_.size()); }
    // The empty text for an index out of range.
    std::string getToken(int index) const;
    bool returnEmptyTokens() const { return returnEmpty_; }
    void setReturnEmptyTokens(bool value);

private:
    void tokenize();

    std::string text_;
    std::string delimiter_;
    std::vector<std::string> tokens_;
    bool returnEmpty_ = false;
};

}  // namespace console
