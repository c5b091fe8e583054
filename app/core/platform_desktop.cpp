// Platform services for desktops other than Windows: the desktop's own opener and browser,
// and Qt's file dialog.
#include "data/app_error.h"
#include "data/background.h"
#include "platform.h"

#include <QCoroFuture>
#include <QDesktopServices>
#include <QUrl>

using namespace Qt::StringLiterals;

namespace {

class DesktopFileOpener : public FileOpener
{
public:
    QCoro::Task<> open(const QString &fullPath) override
    {
        const QUrl url = QUrl::fromLocalFile(fullPath);
        // Starting the desktop's opener may wait on other processes: never on the UI thread.
        const bool opened
            = co_await Background::run([url]() { return QDesktopServices::openUrl(url); });
        if (!opened) throw AppError::raw(u"there are some errors when open "_s + fullPath);
    }
};

} // namespace

namespace Platform {

std::shared_ptr<FileOpener> systemFileOpener()
{
    return std::make_shared<DesktopFileOpener>();
}

} // namespace Platform
