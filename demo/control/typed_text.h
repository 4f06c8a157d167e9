#pragma once
// What a box's text may be before anything is sent for it: the one rule for
// control characters, the one for a record's number, and what a search box's
// text asks of the ERP.
#include <optional>
#include <string>

// Whether a text holds a control character (below a space, or DEL), which no box of a page sends.
bool holdsControlCharacter(const std::string& t);
// Whether the ERP's code page (the OEM one) holds every character of a text: one it cannot hold (the
// replacement of bytes that were no UTF-8 among them) would reach the ERP as another, or fail its call.
bool erpCodePageHolds(const std::string& t);
// A record number as a row link or an open box may carry it: up to 20 letters, digits, dashes,
// dots and parentheses (numbers such as SO(7)), and no two dots in a row. It holds nothing the
// filter language reads as an operator, a range or a wildcard, so a number never widens a filter.
bool plainRecordNumber(const std::string& number);
// What a search box's text asks of the ERP: nothing when it is no filter the ERP
// could read (a fault in its syntax, a control character, bytes that are no
// UTF-8, a character its code page does not hold, a text too long); with plainWordContains, a plain word becomes "every
// record that contains it, whatever its case" (@*word*), anything written in the
// filter language stays as typed.
std::optional<std::string> searchFilter(const std::string& typed, bool plainWordContains);
// What to hand a module that looks for what contains the text it is handed (it
// sends @*text*), so that the ERP reads the filter itself: nothing stays nothing,
// an empty filter stays empty (every record).
std::optional<std::string> insideContains(const std::optional<std::string>& filter);
// What a number box's text asks of the ERP: exactly that number, whatever filter
// syntax it holds; nothing when it can be no number (a control character, bytes
// that are no UTF-8, a character the ERP's code page does not hold, a text too
// long). An empty box asks for no number.
std::optional<std::string> numberFilter(const std::string& typed);
