// A migration that is cut off: opens the archive in the data folder with one more step, which
// writes and then ends the process inside its transaction, as a power cut would.
//   migration_cut <data folder>
#include "app_database.h"
#include "sql.h"
#include "test_home.h"

#include <QCoreApplication>
#include <cstdlib>

using namespace Qt::StringLiterals;

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 2) return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    QList<Migrations::Step> steps = Migrations::steps();
    steps.append({u"a step cut off halfway"_s, [](QSqlDatabase &db) {
                      Sql::run(
                          db, u"CREATE TABLE employee_notes (id INTEGER PRIMARY KEY, text TEXT)"_s);
                      Sql::run(db, u"INSERT INTO employee_notes (text) VALUES ('half')"_s);
                      Sql::run(db, u"UPDATE employees SET fullName = 'تغيّر في الخطوة'"_s);
                      std::_Exit(3);
                  }});
    AppDatabase db([folder] { return folder; }, steps);
    try {
        await(db.init());
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
