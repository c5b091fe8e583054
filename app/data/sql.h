#pragma once

#include "row.h"
#include "schema.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QVariantList>

// The statements of the data layer: prepared, with every value bound, never spliced in. Any
// thread, on its own connection. Failures throw AppError.
namespace Sql {

QSqlQuery run(QSqlDatabase &db, const QString &sql, const QVariantList &args = {});
// After a transaction that failed on the server has been rolled back (or a read failed there):
// frees the statements that failed in it.
void releaseFailed();
Rows select(QSqlDatabase &db, const QString &sql, const QVariantList &args = {});
// The query's rows, each keyed by column name; a statement naming one column twice is refused.
Rows readRows(QSqlQuery &q);
// The first column of the first row, or a null value.
QVariant value(QSqlDatabase &db, const QString &sql, const QVariantList &args = {});

// Throws unless every column of the row is one of the table's (the only names that reach SQL
// come from the schema).
void checkColumns(Table table, const Row &row);

} // namespace Sql
