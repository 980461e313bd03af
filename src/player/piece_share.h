// The share of the viewer's time that keyframes' pieces may take natively
// (show_slices.cpp).  A piece runs on the viewer's own thread, so should the
// system put the process aside in the middle of one (a busy machine), the
// viewer's next frame and the sound it writes wait until it comes back: for
// tens of milliseconds when others keep both cores busy.  A thread that
// takes less of the processor than the others that want it is the one the
// kernel's scheduler runs first when it wakes, as the viewer is with no
// pieces.  So a piece that ends later than the tick it had to end by halves
// the share, which grows back slowly with the time that passes; what the
// pieces may take now is earned at that share of the time passing, up to
// one longest piece, and each piece pays what it took, a late one too.
// The share bounds each piece as well as their sum: a piece takes at most
// the share of one longest piece (never less than a few frames' worth),
// since a long one on a busy machine is put aside partway however little
// the pieces took on average, and the viewer's tick then waits for it.
#pragma once

#include <chrono>

struct piece_share {
    using steady = std::chrono::steady_clock;
    static constexpr double most = 1.0, least = 1.0 / 32, first = 0.5;
    static constexpr double growth_per_second = 1.0 / 8;  // least to most in about 8 s
    // A piece may take at least this share of a longest one (2 ms of 8):
    // room to go in, make a few frames and come out, so that keyframes
    // still come, slowly, on a machine that stays busy.
    static constexpr double least_piece = 1.0 / 4;
    static constexpr steady::duration late = std::chrono::milliseconds(1);

    double share = first;
    steady::duration budget{};  // what the pieces may take now (below 0: a debt)
    steady::time_point earned_to{};

    // What the next piece may take at `now`: earned since the last call at
    // the share (which grows meanwhile), up to `cap`, and no more than the
    // share of `cap` at once (least_piece of it at the least), nor less than
    // `least_room` when that much is earned: the least a piece needs to go
    // in, make a frame and come out.  Where that costs more than least_piece
    // of a longest piece (a slow build on a busy machine) a smaller bound
    // would let no piece run at all, and keyframes would stop coming.
    steady::duration earn(steady::time_point now, steady::duration cap,
                          steady::duration least_room = {});
    // A piece that began at `began` and was to end by `due` ended at `now`.
    void pay(steady::time_point began, steady::time_point due, steady::time_point now);
};
