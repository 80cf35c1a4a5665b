/*
 * Collects the column names and bound values of one row write in two parallel vectors, then
 * renders them as an INSERT or an UPDATE with "?" parameters and runs it through the store. The
 * text overloads decide whether a value is viewed where the caller holds it or copied into kept_,
 * whose list nodes never move, so those views stay valid. Write binds values_ in names_ order; for
 * an update the key value is appended last to match the trailing "WHERE key=?".
 */
#include "storage/SqlColumnList.h"

#include "storage/DataDB.h"
#include "storage/SqlStatement.h"

// names_ and values_ always grow together, so index i of each describes one column; both statement
// builders and Write rely on that pairing.
SqlColumnList& SqlColumnList::Add(std::u16string column, SqlArg value) {
    names_.push_back(std::move(column));
    values_.push_back(value);
    return *this;
}

SqlColumnList& SqlColumnList::Text(std::u16string column, const std::u16string& value) {
    // A text with no tab is bound where the caller keeps it; one with a tab is normalised into
    // kept_ first and bound from there.
    if (value.find(u'\t') == std::u16string::npos)
        return Add(std::move(column), std::u16string_view(value));
    return Add(std::move(column), std::u16string_view(kept_.emplace_back(NormalizeSqlText(value))));
}

SqlColumnList& SqlColumnList::Text(std::u16string column, std::u16string&& value) {
    // A temporary would not outlive the list, so it is always normalised into kept_.
    return Add(std::move(column), std::u16string_view(kept_.emplace_back(NormalizeSqlText(value))));
}

SqlColumnList& SqlColumnList::LongText(std::u16string column, const std::u16string& value) {
    return Add(std::move(column), std::u16string_view(value));
}

SqlColumnList& SqlColumnList::LongText(std::u16string column, std::u16string&& value) {
    // Moved into kept_ unchanged, without normalising.
    return Add(std::move(column), std::u16string_view(kept_.emplace_back(std::move(value))));
}

SqlColumnList& SqlColumnList::Int(std::u16string column, int64_t value) {
    return Add(std::move(column), value);
}

std::u16string SqlColumnList::InsertStatement(std::u16string_view table) const {
    SqlStatement names(u"INSERT INTO ");
    SqlStatement values(u") VALUES (");
    names.Sql(table).Sql(u"(");
    // For columns a and b on table t, names becomes "INSERT INTO t(a, b" and values ") VALUES (?,
    // ?", and the closing ")" is added on return.
    for (size_t i = 0; i < names_.size(); ++i) {
        if (i > 0) {
            names.Sql(u", ");
            values.Sql(u", ");
        }
        names.Sql(names_[i]);
        values.Sql(u"?");
    }
    return names.Str() + values.Str() + u")";
}

std::u16string SqlColumnList::UpdateStatement(std::u16string_view table, std::u16string_view key) const {
    SqlStatement sql(u"UPDATE ");
    sql.Sql(table).Sql(u" SET ");
    for (size_t i = 0; i < names_.size(); ++i) {
        if (i > 0)
            sql.Sql(u", ");
        sql.Sql(names_[i]).Sql(u"=?");
    }
    sql.Sql(u" WHERE ").Sql(key).Sql(u"=?");
    return sql.Str();
}

int32_t SqlColumnList::Write(DataDB& store, std::u16string_view table, std::u16string_view key, int32_t id,
                             bool insert) const {
    if (!insert) {
        // The copy gains the id as its last value, which binds the "?" of the WHERE clause.
        std::vector<SqlArg> values = values_;
        values.emplace_back(int64_t{id});
        store.RunBound(UpdateStatement(table, key), values);
        return id;
    }
    store.RunBound(InsertStatement(table), values_);
    // The new row's id comes from the connection right after the insert, narrowed to 32 bits.
    return static_cast<int32_t>(store.GetConnection().GetLastInsertRowId());
}
