/*
 * Edits one document's expiry date in a modal card and writes it through the document store.
 * Saving and removing share one coroutine, told apart by its clear flag: saving checks the date
 * first, removing writes no date. The value found at opening stays in _loaded, which decides
 * whether removal is offered and whether there are unsaved changes.
 */
#include "expiry_dialog.h"

#include "core/async.h"
#include "core/button.h"
#include "core/field_frame.h"
#include "core/icons.h"
#include "core/modal_overlay.h"
#include "core/theme.h"
#include "data/app_database.h"
#include "data/date_text.h"
#include "data/document_store.h"

#include <QCoroFuture>
#include <QLabel>
#include <QPointer>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

QCoro::Task<bool> ExpiryDialog::run(QWidget *context, Row document)
{
    co_return co_await ModalOverlay::run(context, new ExpiryDialog(std::move(document)))
        == DialogResult::Accepted;
}

// _loaded is read from _document, so _document must stay declared before it in the class: members
// are initialised in declaration order.
ExpiryDialog::ExpiryDialog(Row document, QWidget *parent)
    : DialogCard(u"تاريخ انتهاء الوثيقة"_s, parent)
    , _document(std::move(document))
    , _loaded(_document.isNull(u"expiryDate"_s)
              ? std::nullopt
              : std::optional<QString>(_document.text(u"expiryDate"_s)))
    , _date(new DateField(u"تاريخ الانتهاء"_s))
    , _remove(nullptr)
    , _save(new BusyButton(Icons::icon(u"save"_s, Theme::colors().onPrimary), u"حفظ"_s))
{
    setObjectName(u"expiryDialog"_s);
    setMaximumCardWidth(460);
    auto *about = new QLabel(_document.text(u"title"_s));
    about->setProperty("muted", true);
    about->setWordWrap(true);
    content()->addWidget(about);
    _date->setObjectName(u"expiryDate"_s);
    _date->setValue(_loaded);
    content()->addWidget(_date);
    connect(_date, &DateField::valueChanged, this, [this] { _date->setErrorText(QString()); });

    addButton(u"إلغاء"_s, DialogResult::Cancelled, u"text"_s)->setObjectName(u"cancelButton"_s);
    auto *remove = new Button(QIcon(), u"إزالة التاريخ"_s);
    remove->setObjectName(u"removeExpiryButton"_s);
    remove->setProperty("variant", u"text"_s);
    remove->setVisible(_loaded.has_value());
    addActionButton(remove);
    _remove = remove;
    connect(_remove, &QPushButton::clicked, this, [this] { launch(save(true), u"expiry"_s); });
    _save->setObjectName(u"saveButton"_s);
    _save->setProperty("variant", u"filled"_s);
    addActionButton(_save);
    connect(_save, &QPushButton::clicked, this, [this] { launch(save(false), u"expiry"_s); });
    setUnsavedCheck([this] { return _date->value() != _loaded; });
    _date->setFocus();
}

QCoro::Task<> ExpiryDialog::save(bool clear)
{
    if (_saving) co_return;
    // Removing skips this check, so an entry that cannot be read does not stand in its way.
    if (!clear && _date->markUnreadable()) {
        _date->setFocus();
        co_return;
    }
    std::optional<QString> expiry = clear ? std::nullopt : _date->value();
    // An empty text counts as no date, so it is refused below instead of being stored.
    if (expiry && expiry->isEmpty()) expiry.reset();
    if (!clear && !expiry) {
        _date->setErrorText(u"اختر تاريخ الانتهاء"_s);
        _date->setFocus();
        co_return;
    }
    const std::optional<QDate> ends = DateText::dayOf(expiry);
    const std::optional<QDate> issued = DateText::dayOf(_document.isNull(u"documentDate"_s)
            ? std::nullopt
            : std::optional<QString>(_document.text(u"documentDate"_s)));
    // Compared only when both days are known. The same day passes: a document dated the 10th may
    // end on the 10th but not on the 9th.
    if (ends && issued && *ends < *issued) {
        _date->setErrorText(u"تاريخ الانتهاء يسبق تاريخ الوثيقة"_s);
        _date->setFocus();
        co_return;
    }
    QPointer<ExpiryDialog> self(this);
    _saving = true;
    _save->setBusy(true);
    // setExpiry is called while the arguments are evaluated. The wrapper captures nothing and
    // takes the future by value, so its coroutine holds its own copy.
    const bool saved = co_await attempt(this, u"تعذر الحفظ: "_s,
        [](QFuture<void> write) -> QCoro::Task<> {
            co_await write;
        }(AppDatabase::instance().documents().setExpiry(_document.integer(u"id"_s).value_or(-1),
                                    _document.text(u"title"_s), expiry)));
    if (!self) co_return;
    // Reset after a failure too, so the dialog stays usable and the save can be tried again.
    _saving = false;
    _save->setBusy(false);
    if (saved) ModalOverlay::finish(this, DialogResult::Accepted);
}
