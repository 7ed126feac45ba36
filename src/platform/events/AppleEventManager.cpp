/*
 * Routes events to handlers kept in a map keyed by class and ID. Every handler is stored in the
 * deferring form, so every path ends in one reply callback. Wire bytes are checked for size first,
 * then decoded, then dispatched like a decoded event; a missing handler or unreadable bytes get an
 * error reply through the same callback. The blocking dispatch forms wrap the callback form and
 * spin a local event loop until it fires. From other threads, send queues the work to the main
 * thread and waits on a condition variable in a shared PendingReply.
 */
#include "platform/events/AppleEventManager.h"

#include "platform/events/EventWireFormat.h"
#include "platform/foundation/MainQueue.h"

#include <QEventLoop>
#include <QLocale>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>

namespace korimado {

namespace {

// What a waiting sender and the main thread share; either may be the last to hold it.
struct PendingReply {
    // Guards reply and abandoned: the main thread writes under it and the waiting sender reads
    // under it.
    std::mutex mutex;
    std::condition_variable arrived;
    // Set once by the reply callback; the wait's predicate tests it, so a reply stored before the
    // wait begins is not missed.
    std::optional<AppleEvent> reply;
    bool abandoned = false;  // the sender stopped waiting: not to be run any more
};

}  // namespace

AppleEventManager& AppleEventManager::shared()
{
    static AppleEventManager manager;
    return manager;
}

void AppleEventManager::setEventHandler(FourCharCode eventClass, FourCharCode eventID, Handler handler)
{
    // A plain handler is wrapped so it answers at once: it fills a fresh reply, which goes to done
    // before the wrapper returns, so dispatch needs only one kind of handler.
    setEventHandler(eventClass, eventID, DeferringHandler([handler = std::move(handler)](const AppleEvent& event, ReplyHandler done) {
        AppleEvent reply = AppleEvent::reply();
        handler(event, reply);
        done(std::move(reply));
    }));
}

void AppleEventManager::setEventHandler(FourCharCode eventClass, FourCharCode eventID, DeferringHandler handler)
{
    // Replaces any handler already set for the same pair.
    handlers_[{eventClass, eventID}] = std::move(handler);
}

void AppleEventManager::removeEventHandler(FourCharCode eventClass, FourCharCode eventID)
{
    handlers_.erase({eventClass, eventID});
}

bool AppleEventManager::hasEventHandler(FourCharCode eventClass, FourCharCode eventID) const
{
    return handlers_.count({eventClass, eventID}) > 0;
}

void AppleEventManager::dispatch(const AppleEvent& event, ReplyHandler done) const
{
    const auto found = handlers_.find({event.eventClass(), event.eventID()});
    if (found == handlers_.end()) {
        // An unhandled pair is answered synchronously, before dispatch returns.
        AppleEvent reply = AppleEvent::reply();
        reply.setError(eventNotHandled, QStringLiteral("このスクリプトコマンドには対応していません。"));
        done(std::move(reply));
        return;
    }
    // A copy: the handler may remove itself while it runs.
    const DeferringHandler handler = found->second;
    handler(event, std::move(done));
}

std::optional<AppleEvent> AppleEventManager::refusalOfSize(qint64 size)
{
    // The limit is inclusive: exactly 68157440 bytes (65 MiB) is still taken.
    if (size <= maximumEventSize)
        return std::nullopt;
    // The C locale omits group separators by default; clearing its options makes toString write
    // them, so 70000000 shows as 70,000,000.
    QLocale grouped = QLocale::c();
    grouped.setNumberOptions({});
    AppleEvent reply = AppleEvent::reply();
    reply.setError(eventTooLarge, QStringLiteral("イベントが大きすぎます（%1バイト）。値のテキストは、この版で開けるファイルと"
                                                 "同じ64 MiBまでにしてください。")
                                      .arg(grouped.toString(size)));
    return reply;
}

void AppleEventManager::dispatch(QByteArrayView wire, ReplyHandler done) const
{
    // Refused before decoding: a text read from the bytes takes twice their room again.
    if (std::optional<AppleEvent> refusal = refusalOfSize(EventWireFormat::declaredSize(wire))) {
        done(std::move(*refusal));
        return;
    }
    QString error;
    const std::optional<AppleEvent> event = EventWireFormat::decodeEvent(wire, &error);
    if (!event) {
        AppleEvent reply = AppleEvent::reply();
        reply.setError(malformedEvent, QStringLiteral("イベントを読み取れません: ") + error);
        done(std::move(reply));
        return;
    }
    dispatch(*event, std::move(done));
}

AppleEvent AppleEventManager::waitFor(const std::function<void(ReplyHandler)>& dispatchHere)
{
    struct Waiting {
        std::optional<AppleEvent> reply;
        QEventLoop* loop = nullptr;
    };
    // Shared between this frame and the callback; a null loop means no wait is running, so a
    // synchronous answer only stores the reply.
    const auto waiting = std::make_shared<Waiting>();
    dispatchHere([waiting](AppleEvent reply) {
        waiting->reply = std::move(reply);
        if (waiting->loop)
            waiting->loop->quit();
    });
    // A handler that answered synchronously has already set the reply, so no loop is spun;
    // otherwise the loop runs until the callback quits it.
    if (!waiting->reply) {
        QEventLoop loop;
        waiting->loop = &loop;
        loop.exec();
        waiting->loop = nullptr;
    }
    return std::move(*waiting->reply);
}

AppleEvent AppleEventManager::dispatch(const AppleEvent& event) const
{
    return waitFor([&](ReplyHandler done) { dispatch(event, std::move(done)); });
}

AppleEvent AppleEventManager::dispatch(QByteArrayView wire) const
{
    return waitFor([&](ReplyHandler done) { dispatch(wire, std::move(done)); });
}

std::optional<AppleEvent> AppleEventManager::send(const AppleEvent& event, int timeoutMs, QString* error) const
{
    // Queueing here would block the thread that must run the handler, so the event is dispatched
    // in place with a local loop.
    if (MainQueue::isMainThread())
        return dispatch(event);
    // The event is captured by value: the queued task may run after this frame has returned, as
    // when the wait times out.
    return sendToMainThread([this, event](ReplyHandler done) { dispatch(event, std::move(done)); }, timeoutMs, error);
}

std::optional<AppleEvent> AppleEventManager::send(const QByteArray& wire, int timeoutMs, QString* error) const
{
    if (MainQueue::isMainThread())
        return dispatch(QByteArrayView(wire));
    return sendToMainThread([this, wire](ReplyHandler done) { dispatch(QByteArrayView(wire), std::move(done)); }, timeoutMs,
                            error);
}

std::optional<AppleEvent> AppleEventManager::sendToMainThread(std::function<void(ReplyHandler)> dispatchOnMain, int timeoutMs,
                                                              QString* error) const
{
    auto pending = std::make_shared<PendingReply>();
    // Runs later on the main thread; pending is shared, so whichever side finishes last frees it.
    MainQueue::async([dispatchOnMain = std::move(dispatchOnMain), pending] {
        {
            const std::lock_guard lock(pending->mutex);
            // A sender that has already timed out leaves the event undispatched.
            if (pending->abandoned)
                return;
        }
        dispatchOnMain([pending](AppleEvent reply) {
            const std::lock_guard lock(pending->mutex);
            pending->reply = std::move(reply);
            pending->arrived.notify_all();
        });
    });

    std::unique_lock lock(pending->mutex);
    // A negative timeout becomes 0, which checks the predicate once without waiting.
    if (!pending->arrived.wait_for(lock, std::chrono::milliseconds(std::max(0, timeoutMs)),
                                   [&] { return pending->reply.has_value(); })) {
        // Set under the lock the queued task checks, so that task either sees the flag and skips,
        // or has already been dispatched.
        pending->abandoned = true;
        if (error)
            *error = QStringLiteral("応答が時間内に届きませんでした。");
        return std::nullopt;
    }
    return std::move(pending->reply);
}

}  // namespace korimado
