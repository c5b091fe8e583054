#include "employee_avatar.h"

#include "core/async.h"
#include "core/theme.h"
#include "data/app_files.h"
#include "data/background.h"

#include <QCoroFuture>
#include <QImageReader>
#include <QPainter>
#include <QPainterPath>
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
    const quint64 request = ++_request;
    const std::optional<QString> file = photoFile(photoPath);
    if (!file) return;
    const QString path = *file;
    launch(
        [](QPointer<EmployeeAvatar> self, QString p, quint64 r) -> QCoro::Task<> {
            const QImage image = co_await Background::run([p]() {
                if (!AppFiles::staysInside(p)) return QImage(); // nor through a link
                QImageReader reader(p);
                reader.setAutoTransform(true);
                if (reader.size().isValid())
                    reader.setScaledSize(
                        reader.size().scaled(QSize(104, 104), Qt::KeepAspectRatioByExpanding));
                return reader.read();
            });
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
    const Theme::Colors &c = Theme::colors();
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    QPainterPath circle;
    circle.addEllipse(QRectF(rect()));
    if (!_photo.isNull()) {
        p.setClipPath(circle);
        QRect target(QPoint(0, 0), _photo.size().scaled(size(), Qt::KeepAspectRatioByExpanding));
        target.moveCenter(rect().center());
        p.drawImage(target, _photo);
        return;
    }
    p.fillPath(circle, c.primaryContainer);
    p.setPen(c.onPrimaryContainer);
    p.setFont(Theme::font(22, QFont::Bold));
    p.drawText(rect(), Qt::AlignCenter, _initial);
}
