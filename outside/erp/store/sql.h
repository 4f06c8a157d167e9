#pragma once
// A thin layer over SQLite for the store: statements with their parameters, built
// as text plus bound values. Values from outside never become part of SQL text.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace quellon::erp {

struct SqlParam {
    enum class Kind { Integer, Text, Blob, Null };
    Kind kind = Kind::Null;
    int64_t integer = 0;
    std::string bytes;

    static SqlParam of(int64_t v) { return {Kind::Integer, v, {}}; }
    static SqlParam text(std::string v) { return {Kind::Text, 0, std::move(v)}; }
    static SqlParam blob(std::string v) { return {Kind::Blob, 0, std::move(v)}; }
};

struct SqlBuilder {
    std::string sql;
    std::vector<SqlParam> params;

    SqlBuilder& operator<<(std::string_view text) {
        sql += text;
        return *this;
    }
    SqlBuilder& param(SqlParam p) {
        sql += '?';
        params.push_back(std::move(p));
        return *this;
    }
};

class Database;

// A prepared statement borrowed from the database's pool; it goes back when destroyed.
class Statement {
public:
    Statement() = default;
    Statement(Database* owner, std::string sql, sqlite3_stmt* stmt) : owner_(owner), sql_(std::move(sql)), stmt_(stmt) {}
    Statement(Statement&& other) noexcept { *this = std::move(other); }
    Statement& operator=(Statement&& other) noexcept;
    ~Statement();

    void bind(const std::vector<SqlParam>& params);
    void bind(int index, const SqlParam& p);  // index from 1
    // true while a row is available; throws ErpError for failures (busy, constraint, …)
    bool step();
    void reset();

    int64_t integer(int column) const;
    std::string_view text(int column) const;
    std::string_view blob(int column) const;
    bool isNull(int column) const;
    sqlite3_stmt* handle() const { return stmt_; }
    explicit operator bool() const { return stmt_ != nullptr; }

private:
    Database* owner_ = nullptr;
    std::string sql_;
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace quellon::erp
