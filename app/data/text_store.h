#pragma once

#include "row.h"

#include <QFuture>
#include <QString>
#include <optional>

class AppDatabase;

// What was read from one attached file.
struct ReadText
{
    enum class State { Done, NotReadable, Failed };
    State state = State::Failed;
    QString sha256; // of the content that was read
    int pages = 0;
    QString content; // in reading order, a line per printed line, pages apart by a form feed
    QString reason; // why it failed, or what was left out (pages past the limit), in Arabic

    static QString stateName(State state);
    static std::optional<State> stateOf(const QString &name);
};

// The text read from the attachments of letters and documents (employees' photos are not
// read). A file is read once per content and per engine: a result stays current while the
// file's fingerprint and the engine that read it are the same.
class TextStore
{
public:
    explicit TextStore(AppDatabase &db);

    // Up to `limit` attachments without a current result for `engine`, newest record first,
    // after `after` (a row this gave before, so that a file that stays unread, one missing or
    // changed on the disk, is passed once): "path", "kind" ("incoming", "outgoing",
    // "document"), "id", "createdAt".
    QFuture<Rows> unread(QString engine, int limit, std::optional<Row> after = std::nullopt);
    QFuture<qint64> unreadCount(QString engine);
    // Keeps what was read from `path` by `engine`, replacing an earlier result.
    QFuture<void> keep(QString path, QString engine, ReadText text);
    // The result for one stored path: "state", "pages", "content", "reason", "readAt",
    // "engine", "sha256"; none while it is unread.
    QFuture<std::optional<Row>> of(QString path);
    // Has the file read again; its present text is searched until then.
    QFuture<void> readAgain(QString path);

private:
    AppDatabase &_db;
};
