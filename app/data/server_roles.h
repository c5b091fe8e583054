#pragma once

#include "app_error.h"

#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QSqlDatabase;

// Who may do what on the office's server, enforced by the server itself: each of the program's
// four roles is a group role of the archive's database ("<database>_mizfar_viewer"…), holding
// exactly the table rights the role's pages need and no right to change the structure. The
// server's administrator sets an archive up once with the account that owns it; after that the
// PCs need never hold that account's password. On a PC's own file none of this applies: there
// the roles are the program's.
namespace ServerRoles {

// The set-up this program makes, kept in the archive's facts under "roles".
inline constexpr int latest = 3;

// The group role of the program's role `role` ("admin", "hr", "correspondence", "viewer") in
// `database`.
QString groupRole(const QString &database, const QString &role);
// The login role of the program's account `accountId` in `database`.
QString loginRole(const QString &database, qint64 accountId);

// The set-up the archive open on `db` has had: 0 when none.
int version(QSqlDatabase &db);

// What the set-up of `version` makes in the archive's schema `schema` (the functions the roles
// reach the accounts through), as the object check builds it too.
QStringList objectStatements(QSqlDatabase &db, int version, const QString &schema);
// The rights the set-up of `version` gives on the tables, sequences and functions of the
// archive's schema `schema`, once objectStatements() are made there; the object check builds
// them too, and refuses any other.
QStringList grantStatements(QSqlDatabase &db, int version, const QString &schema);

// Sets the archive open on `db` up, with the account that owns it: the archive is brought to
// this program's version and checked first, then the four group roles get their rights, all
// in one transaction; running it again brings the rights back to what they should be. Throws
// AppError, in Arabic. `step` is told, in Arabic, what is being done, from the caller's thread.
void setUp(QSqlDatabase &db, const std::function<void(const QString &)> &step = {});

// Throws AppError (kind Refused) when the archive open on `db` is set up with roles and the
// connection is the owner's (or a superuser's): after the set-up, that account is for the
// administrator's step alone, and a PC works as its clerk.
void refuseOwner(QSqlDatabase &db);

// What the object check expects of an archive at `version` with the set-up `roles`, as the
// owner's set-up step described it for `server` (ServerObjects::describedFor()); empty when
// it did not. For the clerks' logins, which may build nothing to compare with.
QStringList keptExpected(QSqlDatabase &db, const QString &server, int version, int roles);

// Brings the login role of account `accountId` in line with its row, on a server set up with
// roles (elsewhere nothing): made when missing, a member of its role's group alone, able to log
// in while the account is active, and given `password` when one is typed (sent to the server
// only as its SCRAM verifier, made here). Inside the change that writes the account. An account
// moved from the one shared account has a login role with no password until the administrator
// gives it one.
void keepLogin(QSqlDatabase &db, qint64 accountId, const std::optional<QString> &password);

// What a refusal of the server means for the clerk whose login made the statement, on an
// archive set up with roles: a login switched off on another PC (it lost its group, so the
// archive's tables are refused or no longer found) or a right its role does not hold (its role
// changed since the login) is said as such, in Arabic. Any other error is given as it is.
// Outside a transaction (a failed one is rolled back first).
AppError explained(QSqlDatabase &db, const AppError &error);

// The audit log's links (from the set-up 2 on): each record is linked by the server to the one
// written before it, by a hash of both kept where no login writes, so a record changed or
// removed afterwards (by the owner's account, its triggers switched off) breaks its link.
struct AuditLinks
{
    qint64 checked = 0; // records compared with their links
    QStringList broken; // what was changed, in Arabic: the first broken link, and so on
};
// The audit log of the archive open on `db` against its links; nothing when the archive keeps
// none (a PC's own file, or an earlier set-up) or the login may not read the log.
std::optional<AuditLinks> checkAuditLinks(QSqlDatabase &db);

// The audit log's refusal of a change or removal of its rows, as the server says it.
QString auditKeptText();

} // namespace ServerRoles
