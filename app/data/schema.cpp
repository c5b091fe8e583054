#include "schema.h"

#include <array>

using namespace Qt::StringLiterals;

namespace {

struct TableDefinition
{
    QString name;
    QStringList columns;
};

const std::array<TableDefinition, 6> &definitions()
{
    static const std::array<TableDefinition, 6> tables = {{
        {u"users"_s,
            {u"id"_s, u"username"_s, u"fullName"_s, u"passwordHash"_s, u"role"_s, u"active"_s,
                u"createdAt"_s}},
        {u"employees"_s,
            {u"id"_s, u"fullName"_s, u"motherName"_s, u"gender"_s, u"birthDate"_s, u"birthPlace"_s,
                u"nationality"_s, u"maritalStatus"_s, u"spouseName"_s, u"nationalCardNo"_s,
                u"familyNo"_s, u"nationalIssueDate"_s, u"residenceCardNo"_s, u"formNo"_s,
                u"residenceIssueDate"_s, u"phone"_s, u"email"_s, u"governorate"_s, u"district"_s,
                u"subdistrict"_s, u"fullAddress"_s, u"photoPath"_s, u"personalNotes"_s,
                u"jobTitle"_s, u"employeeNo"_s, u"appointmentDate"_s, u"adminOrderNo"_s,
                u"ministerialOrderNo"_s, u"ministerialOrderDate"_s, u"commencementOrderNo"_s,
                u"commencementDate"_s, u"promotionOrderNo"_s, u"promotionDate"_s,
                u"allowanceOrderNo"_s, u"allowanceDate"_s, u"advancementOrderNo"_s,
                u"advancementDate"_s, u"grade"_s, u"stage"_s, u"department"_s, u"workplace"_s,
                u"employmentStatus"_s, u"jobNotes"_s, u"createdAt"_s, u"updatedAt"_s}},
        {u"incoming_books"_s,
            {u"id"_s, u"bookNo"_s, u"bookDate"_s, u"receivedDate"_s, u"fromEntity"_s, u"subject"_s,
                u"priority"_s, u"status"_s, u"attachmentPath"_s, u"notes"_s, u"createdAt"_s}},
        {u"outgoing_books"_s,
            {u"id"_s, u"bookNo"_s, u"bookDate"_s, u"toEntity"_s, u"subject"_s, u"signer"_s,
                u"status"_s, u"attachmentPath"_s, u"notes"_s, u"createdAt"_s}},
        {u"documents"_s,
            {u"id"_s, u"employeeId"_s, u"category"_s, u"title"_s, u"documentNo"_s,
                u"documentDate"_s, u"filePath"_s, u"notes"_s, u"createdAt"_s}},
        {u"audit_log"_s,
            {u"id"_s, u"userId"_s, u"userName"_s, u"action"_s, u"entity"_s, u"entityId"_s,
                u"details"_s, u"createdAt"_s}},
    }};
    return tables;
}

const TableDefinition &definition(Table table)
{
    return definitions().at(static_cast<std::size_t>(table));
}

} // namespace

namespace Schema {

QString tableName(Table table)
{
    return definition(table).name;
}

const QStringList &columns(Table table)
{
    return definition(table).columns;
}

bool hasColumn(Table table, const QString &column)
{
    return definition(table).columns.contains(column);
}

const QStringList &createStatements()
{
    static const QStringList statements = {
        uR"(CREATE TABLE users (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  username TEXT NOT NULL UNIQUE,
  fullName TEXT NOT NULL,
  passwordHash TEXT NOT NULL,
  role TEXT NOT NULL,
  active INTEGER NOT NULL DEFAULT 1,
  createdAt TEXT NOT NULL
))"_s,
        uR"(CREATE TABLE employees (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  fullName TEXT NOT NULL,
  motherName TEXT,
  gender TEXT,
  birthDate TEXT,
  birthPlace TEXT,
  nationality TEXT,
  maritalStatus TEXT,
  spouseName TEXT,
  nationalCardNo TEXT,
  familyNo TEXT,
  nationalIssueDate TEXT,
  residenceCardNo TEXT,
  formNo TEXT,
  residenceIssueDate TEXT,
  phone TEXT,
  email TEXT,
  governorate TEXT,
  district TEXT,
  subdistrict TEXT,
  fullAddress TEXT,
  photoPath TEXT,
  personalNotes TEXT,
  jobTitle TEXT,
  employeeNo TEXT UNIQUE,
  appointmentDate TEXT,
  adminOrderNo TEXT,
  ministerialOrderNo TEXT,
  ministerialOrderDate TEXT,
  commencementOrderNo TEXT,
  commencementDate TEXT,
  promotionOrderNo TEXT,
  promotionDate TEXT,
  allowanceOrderNo TEXT,
  allowanceDate TEXT,
  advancementOrderNo TEXT,
  advancementDate TEXT,
  grade TEXT,
  stage TEXT,
  department TEXT,
  workplace TEXT,
  employmentStatus TEXT DEFAULT 'على رأس العمل',
  jobNotes TEXT,
  createdAt TEXT NOT NULL,
  updatedAt TEXT NOT NULL
))"_s,
        uR"(CREATE TABLE incoming_books (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  bookNo TEXT NOT NULL,
  bookDate TEXT,
  receivedDate TEXT,
  fromEntity TEXT,
  subject TEXT NOT NULL,
  priority TEXT,
  status TEXT,
  attachmentPath TEXT,
  notes TEXT,
  createdAt TEXT NOT NULL
))"_s,
        uR"(CREATE TABLE outgoing_books (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  bookNo TEXT NOT NULL,
  bookDate TEXT,
  toEntity TEXT,
  subject TEXT NOT NULL,
  signer TEXT,
  status TEXT,
  attachmentPath TEXT,
  notes TEXT,
  createdAt TEXT NOT NULL
))"_s,
        uR"(CREATE TABLE documents (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  employeeId INTEGER,
  category TEXT NOT NULL,
  title TEXT NOT NULL,
  documentNo TEXT,
  documentDate TEXT,
  filePath TEXT,
  notes TEXT,
  createdAt TEXT NOT NULL,
  FOREIGN KEY(employeeId) REFERENCES employees(id) ON DELETE SET NULL
))"_s,
        uR"(CREATE TABLE audit_log (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  userId INTEGER,
  userName TEXT,
  action TEXT NOT NULL,
  entity TEXT NOT NULL,
  entityId INTEGER,
  details TEXT,
  createdAt TEXT NOT NULL
))"_s,
        u"CREATE INDEX idx_employee_name ON employees(fullName)"_s,
        u"CREATE INDEX idx_employee_no ON employees(employeeNo)"_s,
        u"CREATE INDEX idx_incoming_no ON incoming_books(bookNo)"_s,
        u"CREATE INDEX idx_outgoing_no ON outgoing_books(bookNo)"_s,
    };
    return statements;
}

const QStringList &groupableEmployeeFields()
{
    static const QStringList fields = {u"gender"_s, u"maritalStatus"_s, u"grade"_s, u"stage"_s,
        u"employmentStatus"_s, u"jobTitle"_s};
    return fields;
}

} // namespace Schema
