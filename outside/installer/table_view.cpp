/*
 * Answers a small SELECT on a package's tables. The query is split into tokens, checked by
 * position, and its names become column indexes, so the view no longer needs the query text. The
 * view then works in two steps: execute sorts row indexes, and fetch hands out one record a call
 * until it reports the end. The table is held by reference, so the package must outlive the view.
 */
#include "outside/installer/table_view.h"

#include <algorithm>
#include <charconv>
#include <optional>

#include "platform/installer/installer.h"

namespace quellon::installer_host {
namespace {

using text::iequals;

// Words, names (backquotes dropped) and commas.
std::optional<std::vector<std::string>> tokens(std::string_view q) {
    std::vector<std::string> out;
    size_t i = 0;
    while (i < q.size()) {
        char c = q[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
        } else if (c == ',') {
            out.emplace_back(",");
            ++i;
        } else if (c == '`') {
            size_t close = q.find('`', i + 1);
            // An unclosed backquote or an empty pair makes the whole query unreadable; the caller
            // answers it as a syntax error.
            if (close == std::string_view::npos || close == i + 1) return std::nullopt;
            out.emplace_back(q.substr(i + 1, close - i - 1));
            i = close + 1;
        } else {
            size_t start = i;
            // A comma or backquote ends a word just as a blank does, so "Name,Kind" gives three
            // tokens.
            while (i < q.size() && q[i] != ' ' && q[i] != ',' && q[i] != '`' && q[i] != '\t' && q[i] != '\r' &&
                   q[i] != '\n')
                ++i;
            out.emplace_back(q.substr(start, i - start));
        }
    }
    return out;
}

// Column names must match in case, unlike the keywords; of two equal names the first counts.
std::optional<size_t> columnOf(const Table& t, const std::string& name) {
    for (size_t i = 0; i < t.columns.size(); ++i)
        if (t.columns[i] == name) return i;
    return std::nullopt;
}

// Gives a value only when the whole text is one: "10x", an empty text or a number beyond 64 bits
// gives nothing.
std::optional<int64_t> number(const std::string& s) {
    int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
    return v;
}

class TableView : public installer::View {
public:
    TableView(const Table& table, std::vector<size_t> columns, std::vector<size_t> order)
        : table_(table), columns_(std::move(columns)), order_(std::move(order)) {}

    uint32_t execute() override {
        rows_.clear();
        for (size_t i = 0; i < table_.rows.size(); ++i) rows_.push_back(i);
        std::stable_sort(rows_.begin(), rows_.end(), [&](size_t a, size_t b) {
            for (size_t col : order_) {
                const std::string& x = table_.rows[a][col];
                const std::string& y = table_.rows[b][col];
                auto nx = number(x), ny = number(y);
                // Equal values such as "7" and "07" decide nothing here and leave it to the next
                // order column.
                if (nx && ny && *nx != *ny) return *nx < *ny;
                if (!(nx && ny) && x != y) return x < y;
            }
            // Without a difference, or without order columns, neither row goes first and the
            // stable sort keeps the package's order.
            return false;
        });
        // Executing again rewinds the view to its first row.
        next_ = 0;
        executed_ = true;
        return installer::kSuccess;
    }

    std::optional<installer::Record> fetch(uint32_t& error) override {
        if (!executed_) {
            error = installer::kFunctionFailed;
            return std::nullopt;
        }
        if (next_ >= rows_.size()) {
            error = installer::kNoMoreItems;
            return std::nullopt;
        }
        const auto& row = table_.rows[rows_[next_++]];
        installer::Record r(static_cast<unsigned>(columns_.size()));
        // Record fields count from 1, columns_ from 0. The row is indexed unchecked, so it must
        // have a field for each column of its table.
        for (size_t i = 0; i < columns_.size(); ++i) r.setText(static_cast<unsigned>(i + 1), row[columns_[i]]);
        error = installer::kSuccess;
        return r;
    }

private:
    const Table& table_;
    std::vector<size_t> columns_, order_;
    std::vector<size_t> rows_;
    size_t next_ = 0;
    bool executed_ = false;
};

}  // namespace

std::unique_ptr<installer::View> openTableView(const Package& package, std::string_view query, uint32_t& error) {
    // Set ahead so that the early returns below carry it; success replaces it only when the query
    // has passed in full.
    error = installer::kBadQuerySyntax;
    auto t = tokens(query);
    if (!t || t->size() < 4 || !iequals((*t)[0], "SELECT")) return nullptr;
    size_t i = 1;
    std::vector<std::string> names;
    for (;;) {
        if (i >= t->size() || (*t)[i] == ",") return nullptr;
        // FROM is not reserved here: "SELECT Name, FROM T" takes it as a second name and fails
        // below, where FROM should follow.
        names.push_back((*t)[i++]);
        if (i < t->size() && (*t)[i] == ",") {
            ++i;
            continue;
        }
        break;
    }
    if (i + 1 >= t->size() || !iequals((*t)[i], "FROM")) return nullptr;
    auto table = package.tables.find((*t)[i + 1]);
    if (table == package.tables.end()) return nullptr;
    i += 2;
    std::vector<std::string> orderNames;
    if (i < t->size()) {
        if (i + 2 >= t->size() || !iequals((*t)[i], "ORDER") || !iequals((*t)[i + 1], "BY")) return nullptr;
        i += 2;
        for (;;) {
            if (i >= t->size() || (*t)[i] == ",") return nullptr;
            orderNames.push_back((*t)[i++]);
            if (i == t->size()) break;
            if ((*t)[i++] != ",") return nullptr;
        }
    }
    std::vector<size_t> columns, order;
    for (const auto& n : names) {
        auto c = columnOf(table->second, n);
        if (!c) return nullptr;
        columns.push_back(*c);
    }
    // An order column need not be among the selected ones, as both lists index the table and not
    // the record.
    for (const auto& n : orderNames) {
        auto c = columnOf(table->second, n);
        if (!c) return nullptr;
        order.push_back(*c);
    }
    error = installer::kSuccess;
    return std::make_unique<TableView>(table->second, std::move(columns), std::move(order));
}

}  // namespace quellon::installer_host
