#pragma once

#include <QString>

// The one table a SELECT reads, taken from its FROM clause: "FROM `T` ...",
// "FROM T", "FROM schema.T". Empty when the result comes from a join, a list
// of tables or a subquery, which cannot be written back row by row.
struct SelectTable
{
    QString schema;
    QString name;
    bool quoted = false; // the name was written in quotes (case kept by engines that fold)

    bool isValid() const { return !name.isEmpty(); }
    QString qualifiedName() const { return schema.isEmpty() ? name : schema + QLatin1Char('.') + name; }

    static SelectTable parse(const QString &sql);
};
