#pragma once

// What the benchmarks share: medians, the register's load timed to rows on screen, and the
// sqlite3 program's own time for the plain LIKE statements a search is held to.
#include "app_harness.h"
#include "core/card_list.h"
#include "correspondence/books_page.h"
#include "data/search_keeper.h"

#include <QElapsedTimer>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>
#include <algorithm>

namespace Bench {

inline double median(QList<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

inline double timeLoad(BooksPage *page)
{
    QElapsedTimer timer;
    timer.start();
    await(page->load());
    page->list()->viewport()->repaint();
    return timer.nsecsElapsed() / 1e6;
}

// The same four statements that searchAll runs, as plain LIKE statements over the unfolded
// columns, and `extra` ones ("%1" standing for the LIKE pattern), each timed by the sqlite3
// program itself (".timer on"), summed per search: the floor the program's search is held to.
inline double sqliteFloor(
    const QString &path, const QString &word, int runs, const QStringList &extra = {})
{
    using namespace Qt::StringLiterals;
    const QString literal = u"'%"_s + QString(word).replace(u"'"_s, u"''"_s) + u"%'"_s;
    QString script = u".timer on\n.output /dev/null\n"_s;
    for (int r = 0; r < runs; ++r) {
        for (const SearchKeeper::Source &s : SearchKeeper::sources())
            script += SearchKeeper::plainStatement(s).replace(u"?"_s, literal) + u";\n"_s;
        for (const QString &statement : extra)
            script += statement.arg(literal) + u";\n"_s;
    }
    QProcess sqlite;
    sqlite.start(u"sqlite3"_s, {path});
    sqlite.waitForStarted();
    sqlite.write(script.toUtf8());
    sqlite.closeWriteChannel();
    sqlite.waitForFinished(-1);
    const QString out = QString::fromUtf8(sqlite.readAllStandardOutput());
    QList<double> times;
    const QRegularExpression real(u"Run Time: real ([0-9.]+)"_s);
    for (auto it = real.globalMatch(out); it.hasNext();)
        times.append(it.next().captured(1).toDouble() * 1000);
    const int statements = int(SearchKeeper::sources().size() + extra.size());
    QList<double> perSearch;
    for (int r = 0; r + 1 <= times.size() / statements; ++r) {
        double sum = 0;
        for (int s = 0; s < statements; ++s)
            sum += times[r * statements + s];
        perSearch.append(sum);
    }
    return perSearch.isEmpty() ? -1 : median(perSearch);
}

} // namespace Bench
