#include "main_window.h"

#include "core/icons.h"
#include "core/theme.h"

#include <QLabel>
#include <QStackedLayout>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

MainWindow::MainWindow(QWidget *parent)
    : QWidget(parent)
    , _stack(new QStackedLayout(this))
{
    setObjectName(u"mainWindow"_s);
    setWindowTitle(u"Mizfar"_s);
    setProperty("pageBackground", true);
    setAttribute(Qt::WA_StyledBackground);
    auto *blank = new QWidget;
    _stack->addWidget(blank);
}

void MainWindow::setRoot(QWidget *root)
{
    _stack->addWidget(root);
    _stack->setCurrentWidget(root);
}

void MainWindow::showStartupError(const QString &errorText)
{
    const Theme::Colors &c = Theme::colors();
    auto *page = new QWidget;
    page->setObjectName(u"startupError"_s);
    auto *v = new QVBoxLayout(page);
    v->setContentsMargins(40, 40, 40, 40);
    v->setSpacing(14);
    v->addStretch(1);
    auto *icon = new QLabel;
    icon->setPixmap(Icons::pixmap(u"error"_s, 56, c.error));
    icon->setAlignment(Qt::AlignCenter);
    v->addWidget(icon);
    auto *title = new QLabel(u"تعذر تشغيل البرنامج"_s);
    title->setFont(Theme::font(24, QFont::Bold));
    title->setAlignment(Qt::AlignCenter);
    v->addWidget(title);
    auto *text = new QLabel(
        u"لم يتمكن البرنامج من فتح مجلد الأرشيف أو قاعدة البيانات. تأكد من وجود مجلد المستندات وصلاحية الكتابة فيه ثم أعد تشغيل البرنامج."_s);
    text->setWordWrap(true);
    text->setAlignment(Qt::AlignCenter);
    v->addWidget(text);
    auto *detail = new QLabel(errorText);
    detail->setObjectName(u"startupErrorText"_s);
    detail->setWordWrap(true);
    detail->setAlignment(Qt::AlignCenter);
    detail->setTextInteractionFlags(Qt::TextSelectableByMouse);
    detail->setStyleSheet(u"color: %1;"_s.arg(c.error.name()));
    v->addWidget(detail);
    v->addStretch(1);
    _stack->addWidget(page);
    _stack->setCurrentWidget(page);
}
