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

class DesktopUrlLauncher : public UrlLauncher
{
public:
    QCoro::Task<bool> openUrl(const QUrl &url) override
    {
        co_return QDesktopServices::openUrl(url);
    }
};

} // namespace

namespace Platform {

std::shared_ptr<FileOpener> systemFileOpener()
{
    return std::make_shared<DesktopFileOpener>();
}

std::shared_ptr<UrlLauncher> systemUrlLauncher()
{
    return std::make_shared<DesktopUrlLauncher>();
}

} // namespace Platform
