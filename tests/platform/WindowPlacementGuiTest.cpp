#include "platform/ui/WindowPlacement.h"

#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

#include <gtest/gtest.h>

#include <memory>
#include <optional>

using namespace korimado;

namespace {

// A window made for a 2360 × 1520 pixel screen at scale 2 (1180 × 760 points, at least 1000 × 480)
// shown on a 1600 × 1000 one: 800 × 500 points, a 36 point top panel, a 17 point title bar.
TEST(WindowPlacement, AWindowFitsTheFreeAreaWithItsTitleBarAndCanBeMadeThatSmall)
{
    const QRect area(0, 36, 800, 464);
    const QMargins frame(2, 17, 2, 2);
    const auto fitted = WindowPlacement::fit(QPoint(-189, -106), QSize(1180, 760), QSize(1000, 480), frame, area);
    EXPECT_EQ(fitted.size, QSize(796, 445));
    EXPECT_EQ(fitted.minimumSize, QSize(796 - 52, 445 - 52)) << "a step smaller, so that two stand apart";
    EXPECT_EQ(fitted.position, QPoint(2, 36 + 17)) << "the inside, below the title bar";
    const QRect outer = QRect(fitted.position, fitted.size).marginsAdded(frame);
    EXPECT_TRUE(area.contains(outer)) << "the title bar and the status line both on the screen";

    // A window that fits stays where it is, as large as it is; one past the right edge comes back.
    const auto fits = WindowPlacement::fit(QPoint(100, 60), QSize(600, 300), QSize(400, 200), frame, area);
    EXPECT_EQ(fits.position, QPoint(100, 60));
    EXPECT_EQ(fits.size, QSize(600, 300));
    EXPECT_EQ(fits.minimumSize, QSize(400, 200));
    const auto right = WindowPlacement::fit(QPoint(700, 300), QSize(600, 300), QSize(400, 200), frame, area);
    EXPECT_EQ(right.position, QPoint(800 - 2 - 600, 500 - 2 - 300));
}

TEST(WindowPlacement, NewWindowsStepAwayFromTheOnesTheyWouldCover)
{
    const QRect room(0, 0, 1366, 768);
    const QSize size(600, 400);
    const QSize minimum(300, 200);
    const QRect first(QPoint(100, 100), size);
    EXPECT_EQ(WindowPlacement::cascade(first, {}, minimum, room), first);
    const QRect second = WindowPlacement::cascade(first, {first.topLeft()}, minimum, room);
    EXPECT_GT(second.x(), 100);
    EXPECT_GT(second.y(), 100);
    EXPECT_EQ(second.size(), size);
    const QRect third = WindowPlacement::cascade(first, {first.topLeft(), second.topLeft()}, minimum, room);
    EXPECT_GT(third.y(), second.y());
    // A window a title bar away from another covers it all the same.
    EXPECT_GT(WindowPlacement::cascade(QRect(QPoint(100, 80), size), {QPoint(100, 100)}, minimum, room).y(), 100);
    // At the bottom of the screen the steps begin again at its top, still inside it.
    const QRect low(QPoint(700, 368), size);
    const QRect wrapped = WindowPlacement::cascade(low, {low.topLeft()}, minimum, room);
    EXPECT_TRUE(room.contains(wrapped));
    EXPECT_NE(wrapped.topLeft(), low.topLeft());
    // As large as the screen: smaller by a step, and stepped.
    const QRect whole = WindowPlacement::cascade(room, {room.topLeft()}, minimum, room);
    EXPECT_TRUE(room.contains(whole));
    EXPECT_GT(whole.x(), 0);
    EXPECT_LT(whole.width(), room.width());
    // One that cannot be made smaller stays where it was asked to be.
    EXPECT_EQ(WindowPlacement::cascade(room, {room.topLeft()}, room.size(), room), room);
}

// A window's inside kept at the last quit, put back among the screens now present: a primary
// 1920 × 1080 with a 32 point panel, a second 1280 × 1024 to its left; frames of 4, 20, 4, 4.
TEST(WindowPlacement, AKeptFrameComesBackWholeOnAScreenNowPresentOrNotAtAll)
{
    const QRect primary(0, 32, 1920, 1048);
    const QRect left(-1280, 0, 1280, 1024);
    const QMargins frame(4, 20, 4, 4);
    const QSize minimum(400, 300);
    const int huge = 1 << 22;
    struct Case {
        const char* what;
        QRect kept;
        QList<QRect> areas;
        std::optional<QRect> expected;
    };
    const Case cases[] = {
        {"where it was on the primary", QRect(300, 200, 900, 600), {primary, left}, QRect(300, 200, 900, 600)},
        {"where it was on the screen to the left", QRect(-1000, 100, 800, 600), {primary, left}, QRect(-1000, 100, 800, 600)},
        {"astride both: on the one it covers most", QRect(-300, 300, 1000, 500), {primary, left}, QRect(4, 300, 1000, 500)},
        {"the left screen gone: whole on the primary", QRect(-1000, 100, 800, 600), {primary}, QRect(4, 100, 800, 600)},
        {"past the right edge: back inside", QRect(1700, 900, 800, 600), {primary}, QRect(1920 - 4 - 800, 1080 - 4 - 600, 800, 600)},
        {"from a larger screen: smaller, whole", QRect(100, 100, 2560, 1400), {primary, left}, QRect(4, 52, 1912, 1024)},
        {"at the top of the free area, below a frame drawn then: there", QRect(1, 40, 800, 600), {primary}, QRect(1, 40, 800, 600)},
        {"above the panel: its title bar below it", QRect(200, 0, 800, 600), {primary}, QRect(200, 52, 800, 600)},
        {"smaller than the window can be: as small as it can", QRect(10, 60, 100, 80), {primary}, QRect(10, 60, 400, 300)},
        {"zero wide", QRect(10, 60, 0, 600), {primary}, std::nullopt},
        {"negative size", QRect(10, 60, -800, -600), {primary}, std::nullopt},
        {"huge size", QRect(0, 0, huge, huge), {primary}, std::nullopt},
        {"far beyond any screen", QRect(-huge, huge, 800, 600), {primary}, std::nullopt},
        {"no screen", QRect(300, 200, 900, 600), {}, std::nullopt},
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowPlacement::onScreens(c.kept, minimum, frame, c.areas), c.expected) << c.what;
}

// Shown for real: however large a window asks to be and wherever it was put, it opens inside the
// screen's free area, and a second of its kind does not land on the first.
TEST(WindowPlacement, ShownWindowsOpenInsideTheScreen)
{
    WindowPlacement::keepWindowsOnScreen();
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    const QRect area = screen->availableGeometry();
    QWidget large;
    large.setObjectName(QStringLiteral("document"));
    large.setMinimumSize(area.width() + 200, area.height() + 100);
    large.resize(area.width() + 400, area.height() + 300);
    large.move(area.left() - 300, area.top() - 200);
    large.show();
    EXPECT_TRUE(area.contains(large.frameGeometry())) << "frame " << large.frameGeometry().width() << "×"
                                                       << large.frameGeometry().height();
    EXPECT_LE(large.minimumWidth(), area.width());
    EXPECT_LE(large.minimumHeight(), area.height());

    QWidget first;
    first.setObjectName(QStringLiteral("document"));
    first.resize(300, 200);
    first.move(area.topLeft() + QPoint(40, 40));
    first.show();
    QWidget second;
    second.setObjectName(QStringLiteral("document"));
    second.resize(300, 200);
    second.move(first.pos());
    second.show();
    EXPECT_GE((second.pos() - first.pos()).manhattanLength(), 40);
    EXPECT_TRUE(area.contains(second.frameGeometry()));
}

}  // namespace
