/*
 * Paints a fixed 52 px badge that shows the first letter of the name until a photo has been read
 * in the background. set() drops the old photo, raises the request number and starts the read,
 * whose result is taken only if the widget still exists and the number is unchanged.
 */
#include "employee_avatar.h"

#include "core/async.h"
#include "core/badge.h"
#include "core/theme.h"
#include "data/app_files.h"
#include "data/background.h"

#include <QCoroFuture>
#include <QPainter>
#include <QPointer>

using namespace Qt::StringLiterals;

EmployeeAvatar::EmployeeAvatar(QWidget *parent)
    : QWidget(parent)
    , _initial(u"م"_s)
{
    setFixedSize(52, 52);
    setObjectName(u"employeeAvatar"_s);
}

QString EmployeeAvatar::initialOf(const std::optional<QString> &fullName)
{
    const QString name = fullName ? fullName->trimmed() : QString();
    return name.isEmpty() ? u"م"_s : name.left(1);
}

std::optional<QString> EmployeeAvatar::photoFile(const std::optional<QString> &photoPath)
{
    // A path that cannot be resolved counts as no photo.
    try {
        return AppFiles::resolve(photoPath);
    } catch (const std::exception &) {
        return std::nullopt;
    }
}

void EmployeeAvatar::set(
    const std::optional<QString> &photoPath, const std::optional<QString> &fullName)
{
    _initial = initialOf(fullName);
    _photo = QImage();
    update();
    // Raised before the early return, so clearing the photo also cancels a running read: request 1
    // is reading, set() without a photo makes it 2, and the late image is dropped.
    const quint64 request = ++_request;
    const std::optional<QString> file = photoFile(photoPath);
    if (!file) return;
    const QString path = *file;
    // Values go in as parameters, which the coroutine frame copies; captures would die with the
    // temporary lambda.
    launch(
        [](QPointer<EmployeeAvatar> self, QString p, quint64 r) -> QCoro::Task<> {
            const QImage image
                = co_await Background::run([p]() { return Badge::readPhoto(p, 52); });
            // A later set() wins over a photo still being read.
            if (!self || r != self->_request) co_return;
            self->_photo = image;
            self->update();
        }(this, path, request),
        u"employee photo"_s);
}

void EmployeeAvatar::setName(const std::optional<QString> &fullName)
{
    _initial = initialOf(fullName);
    update();
}

void EmployeeAvatar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    Badge::paint(&p, rect(), _photo, _initial);
}
