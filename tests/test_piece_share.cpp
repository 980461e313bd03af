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

TEST(PieceShare, EarnsItsShareOfTheTimePassingUpToOnePieceAndGrowsBack) {
    piece_share pieces;
    EXPECT_EQ(pieces.earn(start, one_piece), steady::duration{});  // nothing before the first call
    // 4 ms at the first share (a half, growing by an eighth a second): 2 ms.
    EXPECT_NEAR(ms(pieces.earn(start + 4ms, one_piece)), 2.0, 0.01);
    // A clock that stands or goes back earns nothing.
    EXPECT_NEAR(ms(pieces.earn(start + 3ms, one_piece)), 2.0, 0.01);
    // Long quiet: never more than one piece, and the whole of the time again.
    EXPECT_EQ(pieces.earn(start + 10s, one_piece), one_piece);
    EXPECT_DOUBLE_EQ(pieces.share, piece_share::most);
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
    // Its own time earns at the half share it leaves: a debt of about 50 ms,
    // so no piece runs in the next 50 ms, and the next piece's time is earned
    // about 0.1 s later.
    EXPECT_LT(pieces.earn(start + 127ms + 50ms, one_piece), steady::duration{});
    EXPECT_GT(pieces.earn(start + 127ms + 110ms, one_piece), steady::duration{});
    // Late again and again: the share halves down to its least, no further.
    for (int i = 0; i < 12; ++i) pieces.pay(start + 1s, start + 1s, start + 1s + 2ms);
    EXPECT_DOUBLE_EQ(pieces.share, piece_share::least);
}

// A busy machine puts a long piece aside partway however little the pieces
// took on average: each piece is bound by the share too, with room for a few
// frames however small the share.
TEST(PieceShare, EachPieceTakesAtMostItsShareOfALongestPiece) {
    struct {
        int late_pieces;  // pieces that ended late, each halving the share
        double most_ms;   // what the next piece may take, a whole piece's worth earned
    } const cases[] = {{0, 8.0}, {1, 4.0}, {2, 2.0}, {3, 2.0}, {6, 2.0}};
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

// Where going in, a frame and coming out take more than the least bound (a
// sanitizer's build on a busy machine), a piece may still take that much,
// once earned: with no piece at all no keyframe would ever come.
TEST(PieceShare, APieceMayTakeTheLeastItNeedsOnceEarned) {
    piece_share pieces;
    pieces.earn(start, one_piece);
    for (int i = 0; i < 6; ++i) pieces.pay(start, start, start + 5ms);  // share at its least
    pieces.budget = steady::duration{};
    EXPECT_NEAR(ms(pieces.earn(start + 100ms, one_piece, 5ms)), 100.0 / 32, 0.01);  // not yet earned
    pieces.budget = one_piece;
    EXPECT_NEAR(ms(pieces.earn(start + 100ms, one_piece, 5ms)), 5.0, 0.001);
    EXPECT_NEAR(ms(pieces.earn(start + 100ms, one_piece, 1ms)), 2.0, 0.001);  // the least bound
}
