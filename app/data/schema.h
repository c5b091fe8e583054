#pragma once

#include <QString>
#include <QStringList>

// The six tables of archive.db. SQL names tables and columns only through this module, so no
// caller's text can ever become part of a statement's structure.
enum class Table { Users, Employees, IncomingBooks, OutgoingBooks, Documents, AuditLog };

namespace Schema {

inline constexpr int version = 1;

QString tableName(Table table);
// The table's columns in schema order.
const QStringList &columns(Table table);
bool hasColumn(Table table, const QString &column);

// CREATE TABLE statements in creation order, then the CREATE INDEX statements.
const QStringList &createStatements();

// The employee fields that may be grouped for statistics.
const QStringList &groupableEmployeeFields();

} // namespace Schema
