#pragma once

#include "dialect.h"

#include <QString>
#include <QStringList>
#include <array>
#include <cstddef>

// The tables of archive.db. SQL names tables and columns only through this module, so no
// caller's text can ever become part of a statement's structure.
enum class Table {
    Users,
    Employees,
    IncomingBooks,
    OutgoingBooks,
    Documents,
    AuditLog,
    ReplyDeadlines,
    Settings,
    ReplyLinks,
    DocumentExpiry,
    FilePrints,
    AttachmentVersions,
    AttachmentTexts,
};

namespace Schema {

// Every table, once: what is kept per table (change counts, what a restore checks) is sized
// and walked from this list.
inline constexpr std::array tables = {Table::Users, Table::Employees, Table::IncomingBooks,
    Table::OutgoingBooks, Table::Documents, Table::AuditLog, Table::ReplyDeadlines, Table::Settings,
    Table::ReplyLinks, Table::DocumentExpiry, Table::FilePrints, Table::AttachmentVersions,
    Table::AttachmentTexts};
inline constexpr std::size_t tableCount = tables.size();
// The table's place in `tables`.
std::size_t indexOf(Table table);

QString tableName(Table table);
// The table's columns in schema order.
const QStringList &columns(Table table);
bool hasColumn(Table table, const QString &column);

// The first version's CREATE TABLE statements in creation order, then its CREATE INDEX
// statements. Its six tables keep exactly these columns and types in every later version:
// other programs and older backups rely on them; later data lives in tables of its own.
//
// On the server the same tables, in the same order, with the types mapped: INTEGER as BIGINT
// (SQLite's are 64 bits), the keys as identities (never reused, and explicit ids are taken when
// an archive is moved there), TEXT compared byte by byte as SQLite compares it (COLLATE "C"),
// so dates, which stay the text they are, sort and compare the same on both.
const QStringList &createStatements(Engine engine = Engine::Local);
// The CREATE statements of the tables and indexes a later version added (`version` 2 or more),
// with its triggers in the engine's own language.
QStringList createStatements(int version, Engine engine = Engine::Local);
// The version that created the table.
int since(Table table);

// The employee fields that may be grouped for statistics.
const QStringList &groupableEmployeeFields();

} // namespace Schema
