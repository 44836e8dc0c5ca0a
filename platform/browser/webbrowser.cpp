/*
 * Lets one thread drive a page that lives on the GUI thread. Commands go out as queued calls to
 * the PageHost; results come back through a PageState that both sides hold and that is accessed
 * here under its mutex, while the host's signals tell the owner when something has changed.
 * Navigate numbers each load so that NavigationComplete can match the state to the latest request.
 * RefreshDocument turns the queued round trip into a blocking call by running a local event loop.
 */
#include "webbrowser.h"

#include "engine.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

namespace platform::browser {

WebBrowser::WebBrowser(QObject* parent) : QObject(parent), state_(std::make_shared<PageState>()) {
    // Created without a parent, because a QObject that has one cannot be moved to another thread;
    // the destructor therefore has to arrange its deletion.
    host_ = new PageHost(state_);
    connect(host_, &PageHost::downloadBegin, this, &WebBrowser::DownloadBegin);
    connect(host_, &PageHost::downloadComplete, this, &WebBrowser::DownloadComplete);
    connect(host_, &PageHost::documentRead, this, &WebBrowser::DocumentRefreshed);
    if (QCoreApplication::instance())
        host_->moveToThread(QCoreApplication::instance()->thread());
}

WebBrowser::~WebBrowser() {
    // The page belongs to the engine's thread; it is deleted there.
    if (PageHost* host = host_.data()) {
        // The host lives on until its thread reaches the queued delete, so its signals are cut off
        // first.
        disconnect(host, nullptr, this, nullptr);
        // A queued call rather than deleteLater: it also runs from processEvents().
        QMetaObject::invokeMethod(
            host, [host] { delete host; }, Qt::QueuedConnection);
    }
}

void WebBrowser::Navigate(const QString& url) {
    const int navigation = ++navigation_;
    {
        // The owner sees the new navigation at once, before the engine has started it.
        QMutexLocker lock(&state_->mutex);
        state_->navigation = navigation;
        state_->busy = true;
        state_->complete = false;
        state_->readyState = READYSTATE_LOADING;
    }
    if (PageHost* host = host_.data())
        QMetaObject::invokeMethod(
            host, [host, navigation, url] { host->navigate(navigation, url); },
            Qt::QueuedConnection);
}

bool WebBrowser::Busy() const {
    QMutexLocker lock(&state_->mutex);
    return state_->busy;
}

int WebBrowser::ReadyState() const {
    QMutexLocker lock(&state_->mutex);
    return state_->readyState;
}

QString WebBrowser::DocumentTypeName() const {
    QMutexLocker lock(&state_->mutex);
    return state_->typeName;
}

QString WebBrowser::Title() const {
    QMutexLocker lock(&state_->mutex);
    return state_->title;
}

QString WebBrowser::BodyText() const {
    QMutexLocker lock(&state_->mutex);
    return state_->body;
}

QString WebBrowser::LocationURL() const {
    QMutexLocker lock(&state_->mutex);
    return state_->url;
}

bool WebBrowser::NavigationComplete() const {
    QMutexLocker lock(&state_->mutex);
    // With navigation_ at 2, a state numbered 1 gives false even if it is complete; before the
    // first Navigate the answer is false whatever the state holds.
    return navigation_ > 0 && state_->navigation == navigation_ && state_->complete;
}

bool WebBrowser::LoadFailed() const {
    QMutexLocker lock(&state_->mutex);
    return state_->failed;
}

void WebBrowser::SetTextLimit(qint64 characters) {
    QMutexLocker lock(&state_->mutex);
    state_->textLimit = characters;
}

bool WebBrowser::TextTooLarge() const {
    QMutexLocker lock(&state_->mutex);
    return state_->tooLarge;
}

bool WebBrowser::TextOverBudget() const {
    QMutexLocker lock(&state_->mutex);
    return state_->overBudget;
}

bool WebBrowser::EndedOverEngineBound() const {
    QMutexLocker lock(&state_->mutex);
    return state_->overEngineBound;
}

bool WebBrowser::PageProcessEnded() const {
    QMutexLocker lock(&state_->mutex);
    return state_->processGone;
}

bool WebBrowser::RefreshDocument(int timeoutMs) {
    int before;
    {
        QMutexLocker lock(&state_->mutex);
        // Taken before the read is requested: a count taken afterwards could already include the
        // answer, and the wait would then run to its deadline.
        before = state_->refreshes;
    }
    auto arrived = [this, before] {
        QMutexLocker lock(&state_->mutex);
        return state_->refreshes != before;
    };
    QEventLoop loop;
    connect(this, &WebBrowser::DocumentRefreshed, &loop, &QEventLoop::quit);
    QTimer deadline;
    deadline.setSingleShot(true);
    connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    PageHost* host = host_.data();
    if (!host)
        return false;
    QMetaObject::invokeMethod(
        host, [host] { host->readDocument(); }, Qt::QueuedConnection);
    deadline.start(timeoutMs);
    // A signal still queued from an earlier read can end exec() while the count is unchanged, so
    // the count decides and the loop is entered again until the single-shot timer has fired.
    while (!arrived() && deadline.isActive())
        loop.exec();
    return arrived();
}

} // namespace platform::browser
