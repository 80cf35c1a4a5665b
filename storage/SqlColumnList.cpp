#include "storage/SqlColumnList.h"

#include "storage/DataDB.h"
#include "storage/SqlStatement.h"

SqlColumnList& SqlColumnList::Add(std::u16string_view column, std::u16string value) {
    columns_.push_back({std::u16string(column), std::move(value)});
    return *this;
}

SqlColumnList& SqlColumnList::Text(std::u16string_view column, std::u16string_view value) {
    return Add(column, SqlStatement().Text(value).Str());
}

SqlColumnList& SqlColumnList::LongText(std::u16string_view column, std::u16string_view value) {
    return Add(column, SqlStatement().LongText(value).Str());
}

SqlColumnList& SqlColumnList::Int(std::u16string_view column, int64_t value) {
    return Add(column, SqlStatement().Int(value).Str());
}

std::u16string SqlColumnList::InsertStatement(std::u16string_view table) const {
    SqlStatement names(u"INSERT INTO ");
    SqlStatement values(u") VALUES (");
    names.Sql(table).Sql(u"(");
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (i > 0) {
            names.Sql(u", ");
            values.Sql(u", ");
        }
        names.Sql(columns_[i].name);
        values.Sql(columns_[i].value);
    }
    return names.Str() + values.Str() + u")";
}

std::u16string SqlColumnList::UpdateStatement(std::u16string_view table, std::u16string_view key,
                                              int32_t id) const {
    SqlStatement sql(u"UPDATE ");
    sql.Sql(table).Sql(u" SET ");
    for (size_t i = 0; i < columns_.size(); ++i) {
        if (i > 0)
            sql.Sql(u", ");
        sql.Sql(columns_[i].name).Sql(u"=").Sql(columns_[i].value);
    }
    sql.Sql(u" WHERE ").Sql(key).Sql(u"=").Int(id);
    return sql.Str();
}

int32_t SqlColumnList::Write(DataDB& store, std::u16string_view table, std::u16string_view key, int32_t id,
                             bool insert) const {
    if (!insert) {
        store.Run(UpdateStatement(table, key, id));
        return id;
    }
    store.Run(InsertStatement(table));
    return static_cast<int32_t>(store.GetConnection().GetLastInsertRowId());
}
