#include "search_keeper.h"

#include "arabic_folding.h"
#include "server_schema.h"
#include "sql.h"

#include <QDebug>
#include <QHash>
#include <QtConcurrent>

using namespace Qt::StringLiterals;

SearchKeeper::SearchKeeper(
    std::function<void(std::function<void()>)> post, std::function<QSqlDatabase *()> connection)
    : _post(std::move(post))
    , _connection(std::move(connection))
    , _pool(std::make_unique<QThreadPool>())
{
    // One build at a time: a newer one waits until the cancelled one has let go of its file.
    _pool->setMaxThreadCount(1);
}

SearchKeeper::~SearchKeeper()
{
    if (_cancel) *_cancel = true;
    _pool->waitForDone();
}

void SearchKeeper::setBuildHook(std::function<void(SearchIndex::Stage)> hook)
{
    QMutexLocker lock(&_hookMutex);
    _hook = std::move(hook);
}

qint64 SearchKeeper::dataVersion(QSqlDatabase &db)
{
    return Sql::value(db, u"PRAGMA data_version"_s).toLongLong();
}

void SearchKeeper::opened(const QString &path, Engine engine)
{
    _path = path;
    _engine = engine;
    if (engine == Engine::Local) startBuild();
}

QString SearchKeeper::likeArgument(const QString &pattern) const
{
    if (_engine == Engine::Local) return pattern;
    return QString(pattern).replace(u'\\', u"\\\\"_s);
}

QString SearchKeeper::readTexts() const
{
    return _engine == Engine::Server ? u"attachment_texts"_s : u"main.attachment_texts"_s;
}

void SearchKeeper::closing(QSqlDatabase &db)
{
    ++_generation;
    if (_cancel) *_cancel = true;
    _pool->waitForDone();
    if (_ready) {
        try {
            // Recorded as current only if nobody else has written since it was last brought
            // up to date; otherwise the next start builds it again.
            if (dataVersion(db) == _dataVersion) SearchIndex::closeCleanly(db);
        } catch (const std::exception &e) {
            qWarning() << "search index not recorded:" << e.what();
        }
    }
    _ready = false;
    _building = false;
    _backlog.clear();
    settle();
}

void SearchKeeper::startBuild()
{
    QSqlDatabase *db = _connection();
    if (!db) return;
    const quint64 generation = ++_generation;
    if (_ready) SearchIndex::detach(*db);
    _ready = false;
    _building = true;
    _backlog.clear();
    try {
        _buildDataVersion = dataVersion(*db);
    } catch (const std::exception &) {
        _buildDataVersion = -1;
    }
    if (_cancel) *_cancel = true;
    auto cancel = std::make_shared<std::atomic<bool>>(false);
    _cancel = cancel;
    std::function<void(SearchIndex::Stage)> hook;
    {
        QMutexLocker lock(&_hookMutex);
        hook = _hook;
    }
    const QString file = _path;
    (void)QtConcurrent::run(_pool.get(), [this, file, cancel, hook, generation] {
        SearchIndex::Prepared prepared = SearchIndex::Prepared::Cancelled;
        QString error;
        try {
            prepared = SearchIndex::prepare(file, *cancel, hook);
        } catch (const std::exception &e) {
            error = QString::fromUtf8(e.what());
        }
        _post([this, generation, prepared, error] { finishBuild(generation, prepared, error); });
    });
}

void SearchKeeper::finishBuild(
    quint64 generation, SearchIndex::Prepared prepared, const QString &error)
{
    // A build that a later one or a close has replaced.
    QSqlDatabase *db = _connection();
    if (generation != _generation || !db) return;
    _building = false;
    if (!error.isEmpty() || prepared == SearchIndex::Prepared::Cancelled) {
        if (!error.isEmpty()) qWarning() << "search index not built, searches scan:" << error;
        _backlog.clear();
        settle();
        return;
    }
    try {
        SearchIndex::attach(*db, _path, prepared == SearchIndex::Prepared::Built);
        _ready = true;
        // The writes made while the build was reading.
        for (const auto &[table, id] : std::as_const(_backlog))
            SearchIndex::refresh(*db, table, id);
        _backlog.clear();
        // Another program wrote while the build was reading: what it changed may have been
        // read before or after, so the build starts again.
        const qint64 version = dataVersion(*db);
        if (version != _buildDataVersion) {
            startBuild();
            return;
        }
        _dataVersion = version;
    } catch (const std::exception &e) {
        qWarning() << "search index unavailable, searches scan:" << e.what();
        if (_ready) SearchIndex::detach(*db);
        _ready = false;
        _backlog.clear();
    }
    settle();
}

void SearchKeeper::settle()
{
    const auto waiters = std::exchange(_waiters, {});
    for (const auto &promise : waiters)
        promise->finish();
}

void SearchKeeper::whenSettled(const std::shared_ptr<QPromise<void>> &promise)
{
    if (_building)
        _waiters.append(promise);
    else
        promise->finish();
}

void SearchKeeper::wrote(QSqlDatabase &db, Table table, qint64 id)
{
    if (SearchIndex::columns(table).isEmpty()) return;
    if (_building) {
        _backlog.append({table, id});
        return;
    }
    if (!_ready) return;
    try {
        SearchIndex::refresh(db, table, id);
    } catch (const std::exception &e) {
        // The index is only a cache: searches scan until it has been built again.
        qWarning() << "search index left behind:" << e.what();
        startBuild();
    }
}

void SearchKeeper::catchUp(QSqlDatabase &db)
{
    if (!_ready) return;
    try {
        if (dataVersion(db) != _dataVersion) startBuild();
    } catch (const std::exception &e) {
        qWarning() << "search index left behind:" << e.what();
        startBuild();
    }
}

std::pair<QString, QVariantList> SearchKeeper::filter(Table table, const QStringList &columns,
    const QString &text, const QString &alias, int newest, Reach reach) const
{
    auto own = ownFilter(table, columns, text, alias, newest);
    if (reach == Reach::OwnColumns) return own;
    const auto [read, readArgs] = readFilter(table, text, alias, newest);
    if (read.isEmpty()) return own;
    return {u"("_s + own.first + u" OR "_s + read + u")"_s, own.second + readArgs};
}

QString SearchKeeper::readColumn(Table table)
{
    switch (table) {
    case Table::IncomingBooks:
    case Table::OutgoingBooks:
        return u"attachmentPath"_s;
    case Table::Documents:
        return u"filePath"_s;
    default:
        return {};
    }
}

QString SearchKeeper::onServer(
    const QString &prefix, const QString &ids, int newest, const QString &id)
{
    // A statement that keeps only its newest rows is handed the ids at once, for its key to
    // look up (an OR of two such lists is two looks), at most as many as it keeps when `id`
    // orders them; one that wants every match, with other conditions, looks each row up in the
    // set of them.
    if (newest >= 0 && !id.isEmpty())
        return u"%1id = ANY (ARRAY(%2 ORDER BY %3 DESC LIMIT %4))"_s.arg(prefix, ids, id)
            .arg(newest);
    if (newest >= 0) return u"%1id = ANY (ARRAY(%2))"_s.arg(prefix, ids);
    return u"%1id IN (%2)"_s.arg(prefix, ids);
}

std::pair<QString, QVariantList> SearchKeeper::readFilter(
    Table table, const QString &text, const QString &alias, int newest) const
{
    const QString column = readColumn(table);
    const QString folded = ArabicFolding::fold(text.trimmed());
    if (column.isEmpty() || folded.trimmed().isEmpty()) return {};
    const QString file = (alias.isEmpty() ? QString() : alias + u"."_s) + column;
    if (_ready && !folded.contains(u'%') && !folded.contains(u'_')) {
        const QString match = SearchIndex::match(folded);
        const QString content = SearchIndex::contentTable(Table::AttachmentTexts);
        const QString kept = SearchIndex::contentColumn(Table::AttachmentTexts, u"content"_s);
        const QString index = SearchIndex::indexTable(Table::AttachmentTexts);
        // The texts holding every trigram, then checked for the text itself in their folded
        // copy; too short for a trigram, every folded text is read.
        const QString ids = match.isEmpty()
            ? u"SELECT id FROM %1 WHERE instr(%2, ?) > 0"_s.arg(content, kept)
            : u"SELECT id FROM %1 WHERE id IN (SELECT rowid FROM %3 WHERE %4 MATCH ?) AND "
              "instr(%2, ?) > 0"_s.arg(content, kept, index, index.section(u'.', 1));
        QVariantList args;
        if (!match.isEmpty()) args.append(match);
        args.append(folded);
        return {u"%1 IN (SELECT path FROM main.attachment_texts WHERE id IN (%2))"_s.arg(file, ids),
            args};
    }
    // On the server, by the read texts' folded copy and its trigram index, which the statement
    // starts from (ordered by the records' ids, it would walk every record instead).
    if (_engine == Engine::Server)
        return {onServer(alias.isEmpty() ? QString() : alias + u"."_s,
                    u"SELECT b.id FROM %3 xf JOIN attachment_texts x ON x.id = xf.id JOIN %1 b ON "
                    "b.%2 = x.path WHERE xf.content LIKE ?"_s.arg(Schema::tableName(table), column,
                        ServerSchema::foldedTable(Table::AttachmentTexts)),
                    newest, QString()),
            {likeArgument(ArabicFolding::pattern(text))}};
    return {u"%1 IN (SELECT path FROM %2 WHERE fold(content) LIKE ?)"_s.arg(file, readTexts()),
        {likeArgument(ArabicFolding::pattern(text))}};
}

std::pair<QString, QVariantList> SearchKeeper::ownFilter(Table table, const QStringList &columns,
    const QString &text, const QString &alias, int newest) const
{
    const QString prefix = alias.isEmpty() ? QString() : alias + u"."_s;
    if (ArabicFolding::fold(text.trimmed()).trimmed().isEmpty()) {
        // Only marks or tatweel, which the rule removes: searched for as typed, not as a
        // text that every row holds.
        QStringList likes;
        for (const QString &c : columns)
            likes.append(prefix + c + u" LIKE ?"_s);
        return {u"("_s + likes.join(u" OR "_s) + u")"_s,
            QVariantList(columns.size(), likeArgument(u"%"_s + text.trimmed() + u"%"_s))};
    }
    const QString folded = ArabicFolding::fold(text.trimmed());
    // On the server, the folded columns' own table with a trigram index on each: the text is
    // matched there as stored, folded once when it was written.
    if (_engine == Engine::Server
        && std::all_of(columns.cbegin(), columns.cend(),
            [&table](const QString &c) { return SearchIndex::columns(table).contains(c); })) {
        QStringList likes;
        for (const QString &c : columns)
            likes.append(u"f.%1 LIKE ?"_s.arg(c));
        return {onServer(prefix,
                    u"SELECT f.id FROM %1 f WHERE %2"_s.arg(
                        ServerSchema::foldedTable(table), likes.join(u" OR "_s)),
                    newest, u"f.id"_s),
            QVariantList(columns.size(), likeArgument(ArabicFolding::pattern(text)))};
    }
    if (_ready && !folded.contains(u'%') && !folded.contains(u'_')) {
        // When the statement wants only its newest rows and filters on nothing else, the
        // index need only hand over that many: a common word then costs no more than a rare
        // one.
        const auto newestOnly = [newest](const QString &id) {
            return newest >= 0 ? u" ORDER BY %1 DESC LIMIT %2"_s.arg(id).arg(newest) : QString();
        };
        const QString match = SearchIndex::match(folded);
        const QString index = SearchIndex::indexTable(table);
        const QString indexName = index.section(u'.', 1);
        QStringList kept;
        for (const QString &c : columns)
            kept.append(SearchIndex::contentColumn(table, c));
        // Whether one of the columns holds the whole text, told by the folded text the index
        // keeps (read through the FTS table instead, it costs three times as much).
        const auto holds = [&kept](const QString &qualifier) {
            QStringList out;
            for (const QString &c : kept)
                out.append(u"instr(%1%2, ?) > 0"_s.arg(qualifier, c));
            return u"("_s + out.join(u" OR "_s) + u")"_s;
        };
        QVariantList args;
        if (!match.isEmpty()) args.append(match);
        args.append(QVariantList(columns.size(), folded));
        if (!kept.contains(QString())) {
            if (!match.isEmpty() && newest >= 0)
                // The index hands over the rows holding every trigram newest first, each
                // checked as it comes, until enough are found.
                return {u"%1id IN (SELECT k.id FROM %2 JOIN %3 k ON k.id = %4.rowid "
                        "WHERE %4 MATCH ? AND %5%6)"_s.arg(prefix, index,
                            SearchIndex::contentTable(table), indexName, holds(u"k."_s),
                            newestOnly(indexName + u".rowid"_s)),
                    args};
            if (!match.isEmpty())
                // Every row holding every trigram, then checked: quicker than the above when
                // all of them are wanted.
                return {u"%1id IN (SELECT id FROM %2 WHERE id IN (SELECT rowid FROM %3 WHERE %4 "
                        "MATCH ?) AND %5)"_s.arg(prefix, SearchIndex::contentTable(table), index,
                            indexName, holds(QString())),
                    args};
            // Too short for a trigram: every row's folded text is read, still far quicker than
            // folding every row again.
            return {u"%1id IN (SELECT id FROM %2 WHERE %3%4)"_s.arg(prefix,
                        SearchIndex::contentTable(table), holds(QString()), newestOnly(u"id"_s)),
                args};
        }
    }
    // Short texts, wildcards, or no index yet: every row folded, so nothing is missed.
    return scanFilter(columns, text, alias);
}

std::pair<QString, QVariantList> SearchKeeper::scanFilter(
    const QStringList &columns, const QString &text, const QString &alias) const
{
    const QString prefix = alias.isEmpty() ? QString() : alias + u"."_s;
    QStringList likes;
    for (const QString &c : columns)
        likes.append(u"fold("_s + prefix + c + u") LIKE ?"_s);
    return {u"("_s + likes.join(u" OR "_s) + u")"_s,
        QVariantList(columns.size(), likeArgument(ArabicFolding::pattern(text)))};
}

const QList<SearchKeeper::Source> &SearchKeeper::sources()
{
    static const QList<Source> list = {
        {Table::Employees,
            u"SELECT id, 'موظف' AS type, fullName AS title, "
            "COALESCE(employeeNo, '') || ' - ' || COALESCE(jobTitle, '') AS subtitle "
            "FROM employees"_s,
            {u"fullName"_s, u"employeeNo"_s, u"nationalCardNo"_s, u"phone"_s}},
        {Table::IncomingBooks,
            u"SELECT id, 'وارد' AS type, subject AS title, "
            "bookNo || ' - ' || COALESCE(fromEntity, '') AS subtitle FROM incoming_books"_s,
            {u"bookNo"_s, u"subject"_s, u"fromEntity"_s}},
        {Table::OutgoingBooks,
            u"SELECT id, 'صادر' AS type, subject AS title, "
            "bookNo || ' - ' || COALESCE(toEntity, '') AS subtitle FROM outgoing_books"_s,
            {u"bookNo"_s, u"subject"_s, u"toEntity"_s}},
        {Table::Documents,
            u"SELECT id, 'وثيقة' AS type, title, "
            "category || ' - ' || COALESCE(documentNo, '') AS subtitle, filePath FROM documents"_s,
            {u"title"_s, u"category"_s, u"documentNo"_s}},
    };
    return list;
}

QString SearchKeeper::plainStatement(const Source &source)
{
    QStringList likes;
    for (const QString &c : source.columns)
        likes.append(c + u" LIKE ?"_s);
    return source.select + u" WHERE "_s + likes.join(u" OR "_s) + u" ORDER BY id DESC LIMIT 100"_s;
}

Rows SearchKeeper::searchAll(QSqlDatabase &db, const QString &text)
{
    catchUp(db);
    Rows results;
    for (const Source &source : sources()) {
        const auto [condition, args] = filter(source.table, source.columns, text, {}, 100);
        Rows found = Sql::select(
            db, source.select + u" WHERE "_s + condition + u" ORDER BY id DESC LIMIT 100"_s, args);
        addExcerpts(db, source, text, found);
        results.append(found);
    }
    return results;
}

void SearchKeeper::addExcerpts(
    QSqlDatabase &db, const Source &source, const QString &text, Rows &rows) const
{
    const QString column = readColumn(source.table);
    if (column.isEmpty() || rows.isEmpty()) return;
    QStringList marks;
    QVariantList args;
    for (const Row &row : rows) {
        marks.append(u"?"_s);
        args.append(row.value(u"id"_s));
    }
    // Those among the results that their own columns do not account for, told by the rows
    // themselves: asked of the index, every row of the table holding a common word would be
    // found again to keep a hundred of them.
    const bool marksOnly = ArabicFolding::fold(text.trimmed()).trimmed().isEmpty();
    const auto [own, ownArgs] = marksOnly
        ? ownFilter(source.table, source.columns, text, u"b"_s, -1)
        : scanFilter(source.columns, text, u"b"_s);
    const Rows read = Sql::select(db,
        // A NULL column makes its LIKE unknown, and NOT of it unknown too: "is not true" counts
        // it out as the program means it.
        u"SELECT b.id, t.content FROM %1 b JOIN %5 t ON t.path = b.%2 "
        "WHERE b.id IN (%3) AND (%4) IS NOT TRUE"_s.arg(
            Schema::tableName(source.table), column, marks.join(u", "_s), own, readTexts()),
        args + ownArgs);
    QHash<qint64, QString> excerpts;
    for (const Row &row : read)
        excerpts.insert(row.integer(u"id"_s).value_or(-1), excerpt(row.text(u"content"_s), text));
    for (Row &row : rows)
        if (const QString found = excerpts.value(row.integer(u"id"_s).value_or(-1));
            !found.isEmpty())
            row.set(u"excerpt"_s, found);
}

QString SearchKeeper::excerpt(const QString &content, const QString &typed)
{
    const auto at = ArabicFolding::locate(content, typed);
    if (!at) return {};
    // A few words each side, cut between words.
    constexpr qsizetype around = 32;
    qsizetype start = std::max<qsizetype>(0, at->first - around);
    qsizetype end = std::min<qsizetype>(content.size(), at->first + at->second + around);
    while (start > 0 && start < at->first && !content.at(start - 1).isSpace())
        ++start;
    while (end < content.size() && end > at->first + at->second && !content.at(end).isSpace())
        --end;
    QString out = content.mid(start, end - start).simplified();
    if (start > 0) out.prepend(u"… "_s);
    if (end < content.size()) out.append(u" …"_s);
    return out;
}
