#include "platform/events/AppleEventManager.h"

#include "platform/events/EventWireFormat.h"

#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <thread>

using namespace korimado;

namespace {

constexpr FourCharCode testClass = fourCharCode("tEst");
constexpr FourCharCode echoID = fourCharCode("echo");

AppleEvent echoEvent(const QString& text)
{
    AppleEvent event(testClass, echoID);
    event.setDirectObject(EventDescriptor::text(text));
    return event;
}

}  // namespace

TEST(AppleEventManager, DispatchesByClassAndIdAndAnswersTheRestWithNotHandled)
{
    AppleEventManager manager;
    manager.setEventHandler(testClass, echoID, [](const AppleEvent& event, AppleEvent& reply) {
        reply.setDirectObject(*event.directObject());
    });
    EXPECT_TRUE(manager.hasEventHandler(testClass, echoID));
    EXPECT_EQ(manager.dispatch(echoEvent(QStringLiteral("a"))).directObject()->toText(), QStringLiteral("a"));

    const AppleEvent unknown = manager.dispatch(AppleEvent(testClass, fourCharCode("none")));
    EXPECT_TRUE(unknown.isReply());
    EXPECT_EQ(unknown.errorNumber(), AppleEventManager::eventNotHandled);
    EXPECT_FALSE(unknown.errorString().isEmpty());

    manager.removeEventHandler(testClass, echoID);
    EXPECT_EQ(manager.dispatch(echoEvent(QStringLiteral("a"))).errorNumber(), AppleEventManager::eventNotHandled);
}

// An event is measured before it is read: one past the limit, or whose header claims more, is
// answered with a refusal and never reaches its handler, whatever the bytes after the header.
TEST(AppleEventManager, AnEventLargerThanTheLimitIsRefusedUnread)
{
    AppleEventManager manager;
    int handled = 0;
    manager.setEventHandler(testClass, echoID, [&](const AppleEvent&, AppleEvent&) { ++handled; });
    const qint64 overhead = EventWireFormat::encodedSize(echoEvent(QString()));
    const QString text(AppleEventManager::maximumEventSize - overhead, QLatin1Char('x'));
    EXPECT_EQ(manager.dispatch(EventWireFormat::encode(echoEvent(text))).errorNumber(), 0);
    EXPECT_EQ(handled, 1);

    const AppleEvent refused = manager.dispatch(EventWireFormat::encode(echoEvent(text + QLatin1Char('x'))));
    EXPECT_EQ(refused.errorNumber(), AppleEventManager::eventTooLarge);
    EXPECT_TRUE(refused.errorString().contains(QStringLiteral("68,157,441"))) << refused.errorString().toStdString();
    EXPECT_EQ(handled, 1);

    // A few bytes whose header tells of 4 GiB: too large, not merely cut short.
    QByteArray claim = EventWireFormat::encode(echoEvent(QStringLiteral("a")));
    const auto declare = [&](quint32 length) {
        for (int i = 0; i < 4; ++i) claim[4 + i] = char(length >> (24 - 8 * i));
        return manager.dispatch(claim).errorNumber();
    };
    EXPECT_EQ(declare(0xFFFFFFF0u), AppleEventManager::eventTooLarge);
    EXPECT_EQ(declare(quint32(AppleEventManager::maximumEventSize - 7)), AppleEventManager::eventTooLarge);
    EXPECT_EQ(declare(quint32(AppleEventManager::maximumEventSize - 8)), AppleEventManager::malformedEvent);
    EXPECT_EQ(handled, 1);
}

TEST(AppleEventManager, SendFromAnotherThreadRunsOnTheMainThreadAndWaits)
{
    AppleEventManager manager;
    std::atomic<bool> ranOnMainThread = false;
    manager.setEventHandler(testClass, echoID, [&](const AppleEvent& event, AppleEvent& reply) {
        ranOnMainThread = QThread::currentThread() == QCoreApplication::instance()->thread();
        reply.setDirectObject(EventDescriptor::text(event.directObject()->toText().value_or(QString()) + "!"));
    });

    std::optional<AppleEvent> reply;
    std::atomic<bool> done = false;
    std::thread sender([&] {
        reply = manager.send(echoEvent(QStringLiteral("hi")), 5000);
        done = true;
    });
    EXPECT_TRUE(test::spinUntil([&] { return done.load(); }, 5000));
    sender.join();
    ASSERT_TRUE(reply);
    EXPECT_EQ(reply->directObject()->toText(), QStringLiteral("hi!"));
    EXPECT_TRUE(ranOnMainThread);

    // On the main thread itself the event is handled at once.
    EXPECT_EQ(manager.send(echoEvent(QStringLiteral("x")), 0)->directObject()->toText(), QStringLiteral("x!"));
}

TEST(AppleEventManager, ASendNotAnsweredInTimeFailsAndTheEventIsDropped)
{
    AppleEventManager manager;
    int handled = 0;
    manager.setEventHandler(testClass, echoID, [&](const AppleEvent&, AppleEvent&) { ++handled; });

    std::optional<AppleEvent> reply;
    QString error;
    // The main thread is busy joining: nothing serves the queue before the wait ends.
    std::thread sender([&] { reply = manager.send(echoEvent(QStringLiteral("late")), 50, &error); });
    sender.join();
    EXPECT_FALSE(reply);
    EXPECT_FALSE(error.isEmpty());
    test::spinFor(20);
    EXPECT_EQ(handled, 0);
}

// A handler whose work runs elsewhere answers later; until then the main thread serves other
// events, and every road (a send from another thread, a dispatch on the main thread) gets the
// reply given later.
TEST(AppleEventManager, AReplyGivenLaterReachesItsSenderAndOtherEventsAreServedMeanwhile)
{
    AppleEventManager manager;
    constexpr FourCharCode laterID = fourCharCode("late");
    std::vector<AppleEventManager::ReplyHandler> waiting;
    manager.setEventHandler(testClass, laterID, AppleEventManager::DeferringHandler([&](const AppleEvent&, auto done) {
                                waiting.push_back(std::move(done));
                            }));
    manager.setEventHandler(testClass, echoID, [](const AppleEvent& event, AppleEvent& reply) {
        reply.setDirectObject(*event.directObject());
    });

    std::optional<AppleEvent> late;
    std::optional<AppleEvent> echoed;
    std::atomic<int> done = 0;
    std::thread first([&] {
        late = manager.send(AppleEvent(testClass, laterID), 5000);
        ++done;
    });
    ASSERT_TRUE(test::spinUntil([&] { return waiting.size() == 1; }, 5000));
    std::thread second([&] {
        echoed = manager.send(echoEvent(QStringLiteral("meanwhile")), 5000);
        ++done;
    });
    EXPECT_TRUE(test::spinUntil([&] { return done == 1; }, 5000)) << "the echo is answered while the first waits";
    second.join();
    ASSERT_TRUE(echoed);
    EXPECT_EQ(echoed->directObject()->toText(), QStringLiteral("meanwhile"));

    AppleEvent reply = AppleEvent::reply();
    reply.setDirectObject(EventDescriptor::integer(7));
    waiting.front()(reply);
    EXPECT_TRUE(test::spinUntil([&] { return done == 2; }, 5000));
    first.join();
    ASSERT_TRUE(late);
    EXPECT_EQ(late->directObject()->toInteger(), 7);

    // On the main thread a dispatch waits for the later reply in a loop of its own.
    QTimer::singleShot(10, [&] { waiting.back()(reply); });
    EXPECT_EQ(manager.dispatch(AppleEvent(testClass, laterID)).directObject()->toInteger(), 7);
    EXPECT_EQ(waiting.size(), 2u);
}
