#include "data/app_error.h"
#include "ocr_engine.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <mutex>

using namespace Qt::StringLiterals;

namespace {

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
    const QString here = QCoreApplication::applicationDirPath();
    for (const QString &folder :
        {here, QDir(here).filePath(u"../"_s + QString::fromUtf8(MIZFAR_OCR_INSTALL_DIR)),
            QString::fromUtf8(MIZFAR_OCR_BUILD_DIR)})
        for (const QString &name : {u"mizfar_ocr.dll"_s, u"mizfar_ocr.so"_s})
            if (QFileInfo::exists(QDir(folder).filePath(name)))
                return QDir::cleanPath(QDir(folder).filePath(name));
    return {};
}

QString version()
{
    return QString::fromLatin1(usable().version());
}

std::unique_ptr<OcrEngine> open(const QString &folder, const QString &models)
{
    std::unique_ptr<OcrEngine> engine(usable().open(folder, models));
    if (!engine) throw AppError::raw(u"تعذّر تحميل بيانات القراءة."_s);
    return engine;
}

} // namespace OcrModule
