/*
 * Finds and loads the recognition module at first use, then hands out its version and its engines.
 * The load runs once per process and its outcome, good or bad, is kept. Asking for the version or
 * an engine throws the stored error if there is one.
 */
#include "data/app_error.h"
#include "data/program_modules.h"
#include "ocr_engine.h"

#include <QLibrary>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

// An empty error means that both pointers are set.
struct Loaded
{
    OcrModule::Version version = nullptr;
    OcrModule::Open open = nullptr;
    QString error;
};

const Loaded &loaded()
{
    static Loaded out;
    static std::once_flag once;
    // Threads that arrive together wait here for the one load. A failed load is not tried again
    // until the program restarts.
    std::call_once(once, [] {
        const QString path = OcrModule::file();
        if (path.isEmpty()) {
            out.error = u"محرك القراءة غير موجود بجانب البرنامج."_s;
            return;
        }
        // Never unloaded: its engine may be in use until the program ends.
        auto *library = new QLibrary(path);
        if (!library->load()) {
            out.error = u"تعذّر تحميل محرك القراءة: "_s + library->errorString();
            return;
        }
        out.version
            = reinterpret_cast<OcrModule::Version>(library->resolve(OcrModule::versionSymbol));
        out.open = reinterpret_cast<OcrModule::Open>(library->resolve(OcrModule::openSymbol));
        if (!out.version || !out.open) out.error = u"محرك القراءة ليس من هذا الإصدار."_s;
    });
    return out;
}

const Loaded &usable()
{
    const Loaded &module = loaded();
    if (!module.error.isEmpty()) throw AppError::raw(module.error);
    return module;
}

} // namespace

namespace OcrModule {

QString file()
{
    return ProgramModules::file(u"mizfar_ocr"_s);
}

QString version()
{
    return QString::fromLatin1(usable().version());
}

std::unique_ptr<OcrEngine> open(const QString &folder, const QString &models)
{
    // The module returns a raw pointer, which is owned by the caller's side from here on.
    std::unique_ptr<OcrEngine> engine(usable().open(folder, models));
    if (!engine) throw AppError::raw(u"تعذّر تحميل بيانات القراءة."_s);
    return engine;
}

} // namespace OcrModule
