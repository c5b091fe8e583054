// Platform services for desktops other than Windows: the desktop's own opener and browser,
// and Qt's file dialog.
#include "data/app_error.h"
#include "platform.h"

#include <QDesktopServices>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

class DesktopFileOpener : public FileOpener
{
public:
    QCoro::Task<> open(const QString &fullPath) override
    {
        if (!QDesktopServices::openUrl(QUrl::fromLocalFile(fullPath)))
            throw AppError::raw(u"there are some errors when open "_s + fullPath);
        co_return;
    }
};

} // namespace

namespace Platform {

std::shared_ptr<FileOpener> systemFileOpener()
{
    return std::make_shared<DesktopFileOpener>();
}

} // namespace Platform
