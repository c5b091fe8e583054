// A restore that is cut off: runs a real restore in this process and ends the process the
// moment the swap reaches the step given, as a power cut or a killed program would.
//   restore_cut <data folder> <archive folder> <backup zip> <step number>
#include "app_database.h"
#include "test_home.h"

#include <QCoreApplication>
#include <cstdlib>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    if (argc != 5) return 2;
    const QString folder = QString::fromLocal8Bit(argv[1]);
    const QString archive = QString::fromLocal8Bit(argv[2]);
    const QString zip = QString::fromLocal8Bit(argv[3]);
    const int step = std::atoi(argv[4]);
    AppDatabase db([folder] { return folder; });
    await(db.init());
    db.setRestoreObserver([step](RestoreJournal::Step at) {
        if (int(at) == step) std::_Exit(3);
    });
    try {
        await(db.restoreDatabase(zip, archive));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    return 0;
}
