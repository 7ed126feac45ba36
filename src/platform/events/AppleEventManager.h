#pragma once

#include "platform/events/AppleEvent.h"

#include <QByteArrayView>
#include <QString>

#include <functional>
#include <map>
#include <optional>
#include <utility>

namespace korimado {

// Hands events to their handlers, always on the main thread: the in-process channel, which the
// program's own tests and self-tests send through, and the end every transport delivers to.
class AppleEventManager {
public:
    // Fills the reply (its direct object, or an error). Runs on the main thread.
    using Handler = std::function<void(const AppleEvent& event, AppleEvent& reply)>;
    // Takes an event's reply, once, on the main thread.
    using ReplyHandler = std::function<void(AppleEvent reply)>;
    // A handler that may answer after it has returned, as a command whose work runs off the main
    // thread does: it calls done exactly once, on the main thread, now or later.
    using DeferringHandler = std::function<void(const AppleEvent& event, ReplyHandler done)>;

    static constexpr int eventNotHandled = -1708;
    static constexpr int malformedEvent = -1702;
    static constexpr int timedOut = -1712;
    static constexpr int eventTooLarge = -10001;
    // The largest event taken: a text as large as a file the program opens (64 MiB in UTF-8) and
    // room for the rest of the event. Larger ones are answered with eventTooLarge, unread.
    static constexpr qint64 maximumEventSize = (qint64(64) << 20) + (qint64(1) << 20);
    // The reply refusing an event of size bytes; none when it is not too large.
    static std::optional<AppleEvent> refusalOfSize(qint64 size);

    static AppleEventManager& shared();

    // Main thread only.
    void setEventHandler(FourCharCode eventClass, FourCharCode eventID, Handler handler);
    void setEventHandler(FourCharCode eventClass, FourCharCode eventID, DeferringHandler handler);
    void removeEventHandler(FourCharCode eventClass, FourCharCode eventID);
    bool hasEventHandler(FourCharCode eventClass, FourCharCode eventID) const;

    // Main thread: hands the event to its handler, and its reply to done, at once or when a
    // deferring handler answers; an event nobody handles is answered with -1708 at once.
    void dispatch(const AppleEvent& event, ReplyHandler done) const;
    // Main thread: the same for an event in the wire form, the road every transport takes; bytes
    // that are not one event are answered with -1702, bytes that are or claim to be larger than
    // maximumEventSize with eventTooLarge. The bytes are read before it returns.
    void dispatch(QByteArrayView wire, ReplyHandler done) const;
    // Main thread: the reply itself. One a handler gives later is waited for in a local event
    // loop, which serves other events and work meanwhile.
    AppleEvent dispatch(const AppleEvent& event) const;
    AppleEvent dispatch(QByteArrayView wire) const;

    // Any thread. On the main thread the event is dispatched at once; from another thread it is
    // queued to the main thread, which stays free while a deferring handler works, and the caller
    // waits at most timeoutMs for the reply. None (and the reason in error) when no reply came in
    // time; an event still waiting then is dropped.
    std::optional<AppleEvent> send(const AppleEvent& event, int timeoutMs, QString* error = nullptr) const;
    // The same for an event in the wire form.
    std::optional<AppleEvent> send(const QByteArray& wire, int timeoutMs, QString* error = nullptr) const;

private:
    std::optional<AppleEvent> sendToMainThread(std::function<void(ReplyHandler)> dispatchOnMain, int timeoutMs,
                                               QString* error) const;
    static AppleEvent waitFor(const std::function<void(ReplyHandler)>& dispatchHere);

    std::map<std::pair<FourCharCode, FourCharCode>, DeferringHandler> handlers_;
};

}  // namespace korimado
