#pragma once

#include "file_print.h"
#include "row.h"
#include "schema.h"

#include <QCoroTask>
#include <QFuture>
#include <QString>
#include <QStringList>

class AppDatabase;

// What the archive knows of its files beyond their paths: each stored file's fingerprint, the
// records that hold a given content, and the attachments a letter or a document had before.
class FileStore
{
public:
    explicit FileStore(AppDatabase &db);

    // "الكتاب الوارد رقم 77 (2024-05-01)", "الوثيقة عقد عمل", "صورة الموظف أحمد",
    // "إصدار سابق لمرفق الكتاب الصادر رقم 12": a record that names a file, as holders() and
    // referenced() give it.
    static QString holderName(const Row &holder);
    // "27 بايت", "28.1 كيلوبايت", "3.4 ميغابايت", "2.0 غيغابايت": a file's size as the
    // program's other numbers are written, with a space that does not break.
    static QString sizeText(qint64 bytes);
    // Every path a record names, as a statement with "path", "kind", "id", "title", "date".
    static const QString &namedPaths();

    // Notes a stored file's fingerprint (replacing an earlier note of the same path).
    QFuture<void> record(QString path, FilePrint print);
    // The same for a file just copied into the archive folder (at `fullPath`): on the office's
    // server its content is sent first, and the attachment fails when it cannot be, since the
    // other PCs could never see it.
    QCoro::Task<> keep(QString path, QString fullPath, FilePrint print);
    // Forgets the fingerprints of files no longer in the archive (removed unsaved imports).
    QFuture<void> forget(QStringList paths);

    // The letters and documents whose current attachment has this content, up to ten:
    // "kind" ("incoming", "outgoing", "document"), "id", "title" (the letter's number or the
    // document's title), "date" (the letter's or the document's date, NULL for none), "path".
    QFuture<Rows> holders(QString sha256);

    // Up to `limit` stored paths that a record names (letters, documents, photos, earlier
    // attachments) and that have no fingerprint yet, in path order after `after`.
    QFuture<QStringList> unprinted(QString after, int limit);

    // Every path a record names, once per record: "path", "kind" ("incoming", "outgoing",
    // "document", "employee", or "version:" and the table of the record whose earlier
    // attachment it is), "id" (the record's), "title", "date", and the path's
    // fingerprint as "sha256" and "size" (NULL when it has none yet). For the archive check.
    QFuture<Rows> referenced();

    // The earlier attachments of one letter or document, the latest first: "id", "path",
    // "replacedAt", "replacedBy", "size" (NULL when not fingerprinted).
    QFuture<Rows> versions(Table table, qint64 recordId);

private:
    AppDatabase &_db;
};
