/*
 * Keeps a stack of pages and shows the last one, letting whoever pushed a page await its result.
 * _pages and the layout hold the same widgets in the same order, and _pending maps a pushed page
 * to the promise its push waits on. Whichever way a pushed page leaves, by pop, replace,
 * replaceAll or the navigator's end, its promise is finished, so no push is left waiting.
 */
#include "navigator.h"

#include <QCoroFuture>
#include <QStackedLayout>

Navigator::Navigator(QWidget *parent)
    : QWidget(parent)
    , _stack(new QStackedLayout(this))
{
    setObjectName(QStringLiteral("navigator"));
}

Navigator::~Navigator()
{
    // Pushes still waiting are answered with an invalid QVariant, which callers must be ready to
    // receive.
    for (auto &promise : _pending) {
        promise->addResult(QVariant());
        promise->finish();
    }
}

namespace {

// One function shared by all navigators, created on first use and empty until setSessionStart.
std::function<QWidget *()> &sessionStart()
{
    static std::function<QWidget *()> screen;
    return screen;
}

} // namespace

void Navigator::setSessionStart(std::function<QWidget *()> screen)
{
    sessionStart() = std::move(screen);
}

void Navigator::endSession()
{
    // The first call fetches the stored function, the second runs it to build the page.
    if (sessionStart()) replaceAll(sessionStart()());
}

Navigator *Navigator::of(const QWidget *widget)
{
    for (QWidget *w = const_cast<QWidget *>(widget); w; w = w->parentWidget()) {
        if (auto *nav = qobject_cast<Navigator *>(w)) return nav;
    }
    return nullptr;
}

// Climbs from the widget through its parents to the page that holds it; -1 when none does.
int Navigator::entryOf(const QWidget *widget) const
{
    for (const QWidget *w = widget; w; w = w->parentWidget()) {
        const int index = static_cast<int>(_pages.indexOf(const_cast<QWidget *>(w)));
        if (index >= 0) return index;
    }
    return -1;
}

QCoro::Task<QVariant> Navigator::push(QWidget *page)
{
    auto promise = std::make_shared<QPromise<QVariant>>();
    QFuture<QVariant> result = promise->future();
    promise->start();
    _pending.insert(page, promise);
    _pages.append(page);
    _stack->addWidget(page);
    showTop();
    co_return co_await result;
}

void Navigator::replace(const QWidget *current, QWidget *page)
{
    int index = current ? entryOf(current) : static_cast<int>(_pages.size()) - 1;
    // A widget outside the pages counts as the top one: with three pages, index 2.
    if (index < 0) index = static_cast<int>(_pages.size()) - 1;
    if (index < 0) {
        _pages.append(page);
        _stack->addWidget(page);
        showTop();
        return;
    }
    QWidget *old = _pages.at(index);
    _pages[index] = page;
    // The new page takes the old one's index and pushes it up by one, so removing the old one
    // afterwards leaves the layout in step with _pages.
    _stack->insertWidget(index, page);
    if (auto promise = _pending.take(old)) {
        promise->addResult(QVariant());
        promise->finish();
    }
    _stack->removeWidget(old);
    old->hide();
    // Deferred, since the call may come from a slot of the page being replaced.
    old->deleteLater();
    showTop();
}

void Navigator::replaceAll(QWidget *page)
{
    // From the top down, without showTop in between, so changed is emitted once at the end.
    while (!_pages.isEmpty())
        remove(static_cast<int>(_pages.size()) - 1, QVariant());
    _pages.append(page);
    _stack->addWidget(page);
    showTop();
}

void Navigator::pop(const QWidget *page, const QVariant &result)
{
    const int index = entryOf(page);
    // Just the top page can be popped, and the last one stays: with pages A and B, a pop from
    // inside A does nothing.
    if (index < 0 || index != _pages.size() - 1 || _pages.size() < 2) return;
    remove(index, result);
    showTop();
}

void Navigator::remove(int index, const QVariant &result)
{
    QWidget *old = _pages.takeAt(index);
    _stack->removeWidget(old);
    old->hide();
    old->deleteLater();
    if (auto promise = _pending.take(old)) {
        promise->addResult(result);
        promise->finish();
    }
}

QWidget *Navigator::top() const
{
    return _pages.isEmpty() ? nullptr : _pages.last();
}

void Navigator::showTop()
{
    if (QWidget *page = top()) {
        _stack->setCurrentWidget(page);
        page->setFocus();
    }
    emit changed();
}
