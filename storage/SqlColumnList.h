// The columns and values of one row write. A store lists a row's columns once and builds both its
// insert and its update from that list, so the two can never write different columns or forms.
// Values take the forms of SqlStatement: short texts normalised, long texts kept, numbers whole;
// they are bound to the statement's parameters rather than written into its text. A text is bound
// where its owner keeps it (the object the row is written from outlives the list); a temporary
// text, and a short text that normalising changes, is kept by the list.
#pragma once

#include "storage/SQLiteDatabase.h"

#include <cstdint>
#include <list>
#include <string>
#include <string_view>
#include <vector>

class DataDB;

class SqlColumnList {
public:
    SqlColumnList() = default;
    // Moved, never copied: a copy's values would view the texts the original keeps.
    SqlColumnList(SqlColumnList&&) = default;
    SqlColumnList& operator=(SqlColumnList&&) = default;
    SqlColumnList(const SqlColumnList&) = delete;
    SqlColumnList& operator=(const SqlColumnList&) = delete;

    // A short text (title, link, name): tabs removed, quotes doubled.
    SqlColumnList& Text(std::u16string column, const std::u16string& value);
    SqlColumnList& Text(std::u16string column, std::u16string&& value);
    // A long text (description): quotes doubled, everything else kept.
    SqlColumnList& LongText(std::u16string column, const std::u16string& value);
    SqlColumnList& LongText(std::u16string column, std::u16string&& value);
    SqlColumnList& Int(std::u16string column, int64_t value);
    // Seconds since 1970, written in full; readers get the low 32 bits back.
    SqlColumnList& Time(std::u16string column, int64_t value) { return Int(std::move(column), value); }
    SqlColumnList& Flag(std::u16string column, bool value) { return Int(std::move(column), value ? 1 : 0); }

    // "INSERT INTO table(a, b) VALUES (?, ?)"
    std::u16string InsertStatement(std::u16string_view table) const;
    // "UPDATE table SET a=?, b=? WHERE key=?"
    std::u16string UpdateStatement(std::u16string_view table, std::u16string_view key) const;

    // Runs the insert (insert true; gives the new row's id) or the update of the row whose key is
    // id (gives id; an id that names no row changes nothing) on the store's connection. DBException
    // "DB ERROR" when the statement fails.
    int32_t Write(DataDB& store, std::u16string_view table, std::u16string_view key, int32_t id,
                  bool insert) const;

private:
    SqlColumnList& Add(std::u16string column, SqlArg value);

    std::vector<std::u16string> names_;
    std::vector<SqlArg> values_;     // in the order of names_
    std::list<std::u16string> kept_; // texts of its own that values_ views (list nodes stay put)
};
