// The share of the viewer's time that the keyframes' pieces may take
// natively: earned with the time passing, halved by a piece that ended late,
// and a late piece's debt paid before the next one runs.
#include <gtest/gtest.h>

#include <chrono>

#include "player/piece_share.h"

using namespace std::chrono_literals;

namespace {

using steady = piece_share::steady;
constexpr steady::duration one_piece = 8ms;
const steady::time_point start{100s};

double ms(steady::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

}  // namespace

TEST(PieceShare, EarnsItsShareOfTheTimePassingUpToOnePiece) {
    piece_share pieces;
    EXPECT_EQ(pieces.earn(start, one_piece), steady::duration{});  // nothing before the first call
    // 4 ms at the first share (a sixteenth): 0.25 ms.
    EXPECT_NEAR(ms(pieces.earn(start + 4ms, one_piece)), 0.25, 0.001);
    // A clock that stands or goes back earns nothing.
    EXPECT_NEAR(ms(pieces.earn(start + 3ms, one_piece)), 0.25, 0.001);
    // Long quiet: never more than one piece earned, and at most the share
    // of one taken at once; time alone does not grow the share.
    EXPECT_NEAR(ms(pieces.earn(start + 10s, one_piece)), 0.5, 0.001);
    EXPECT_EQ(pieces.budget, one_piece);
    EXPECT_DOUBLE_EQ(pieces.share, piece_share::first);
}

TEST(PieceShare, ALatePieceHalvesTheShareAndItsDebtHoldsTheNextOnesOff) {
    piece_share pieces;
    pieces.share = piece_share::most;
    pieces.earn(start, one_piece);
    pieces.earn(start + 10ms, one_piece);  // a whole piece's worth
    // A piece that ends by its tick (or within the allowance) keeps the share.
    pieces.pay(start + 10ms, start + 17ms, start + 17ms + 500us);
    EXPECT_DOUBLE_EQ(pieces.share, piece_share::most);
    EXPECT_NEAR(ms(pieces.budget), 0.5, 0.01);
    // One put aside by the system in the middle: 100 ms late.
    pieces.earn(start + 20ms, one_piece);
    pieces.pay(start + 20ms, start + 27ms, start + 127ms);
    EXPECT_DOUBLE_EQ(pieces.share, piece_share::most / 2);
    // Its own time earns at the half share it leaves: a debt of about 100 ms
    // of the share's time, so no piece runs in the next 50 ms, and the next
    // piece's time is earned about 0.1 s later.
    EXPECT_LT(pieces.earn(start + 127ms + 50ms, one_piece), steady::duration{});
    EXPECT_GT(pieces.earn(start + 127ms + 110ms, one_piece), steady::duration{});
    // Late again and again: the share halves down to its least, no further.
    for (int i = 0; i < 12; ++i) pieces.pay(start + 1s, start + 1s, start + 1s + 2ms);
    EXPECT_DOUBLE_EQ(pieces.share, piece_share::least);
}

// A busy machine puts a long piece aside partway however little the pieces
// took on average: each piece is bound by the share too, down to the least
// share's (the least a piece needs aside: below).
TEST(PieceShare, EachPieceTakesAtMostItsShareOfALongestPiece) {
    struct {
        int late_pieces;  // pieces that ended late, each halving the share
        double most_ms;   // what the next piece may take, a whole piece's worth earned
    } const cases[] = {{0, 8.0}, {1, 4.0}, {2, 2.0}, {3, 1.0}, {6, 0.25}};
    for (const auto& c : cases) {
        piece_share pieces;
        pieces.share = piece_share::most;
        pieces.earn(start, one_piece);
        for (int i = 0; i < c.late_pieces; ++i) pieces.pay(start, start, start + 5ms);
        pieces.budget = one_piece;
        EXPECT_NEAR(ms(pieces.earn(start, one_piece)), c.most_ms, 0.001)
            << "after " << c.late_pieces << " late pieces";
    }
}

// However small the share, a piece may take what going in, a frame and
// coming out need (a sanitizer's build on a busy machine takes milliseconds),
// once earned: with no piece at all no keyframe would ever come.
TEST(PieceShare, APieceMayTakeTheLeastItNeedsOnceEarned) {
    piece_share pieces;
    pieces.earn(start, one_piece);
    for (int i = 0; i < 6; ++i) pieces.pay(start, start, start + 5ms);  // share at its least
    pieces.budget = steady::duration{};
    EXPECT_NEAR(ms(pieces.earn(start + 100ms, one_piece, 5ms)), 100.0 / 32, 0.01);  // not yet earned
    pieces.budget = one_piece;
    EXPECT_NEAR(ms(pieces.earn(start + 100ms, one_piece, 5ms)), 5.0, 0.001);
    EXPECT_NEAR(ms(pieces.earn(start + 100ms, one_piece, 1ms)), 1.0, 0.001);
}

// The share follows how promptly the viewer wakes to its ticks: it grows
// where late wakes are rarer than about one in 23, and falls to its least
// where they are more common (others keep the processors busy).
TEST(PieceShare, FollowsHowPromptlyTheViewerWakesToItsTicks) {
    struct {
        int late_every;  // one wake in this many is late (0: none)
        double from;     // the share before
        int wakes;
        double after;
    } const cases[] = {
        {0, piece_share::first, 300, piece_share::most},  // quiet: whole in about two seconds
        {0, piece_share::first, 100, piece_share::first * 2.7048},
        {40, piece_share::first, 2999, piece_share::most},
        {20, piece_share::most, 3000, piece_share::least},
        {10, piece_share::most, 400, piece_share::least},
        {1, piece_share::most, 16, piece_share::least},
    };
    for (const auto& c : cases) {
        piece_share pieces;
        pieces.share = c.from;
        for (int i = 1; i <= c.wakes; ++i) {
            const bool late = c.late_every > 0 && i % c.late_every == 0;
            pieces.viewer_woke(late ? 1001us : 40us);
        }
        EXPECT_NEAR(pieces.share, c.after, 0.0001)
            << "one late in " << c.late_every << ", " << c.wakes << " wakes from " << c.from;
    }
    // A wake just at the allowance is prompt.
    piece_share pieces;
    pieces.viewer_woke(piece_share::late_wake);
    EXPECT_GT(pieces.share, piece_share::first);
}
