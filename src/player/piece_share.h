// The share of the viewer's time that keyframes' pieces may take natively
// (show_slices.cpp).  A piece runs on the viewer's own thread, so should the
// system put the process aside in the middle of one (a busy machine), the
// viewer's next frame and the sound it writes wait until it comes back: for
// tens of milliseconds when others keep both cores busy.  And a thread that
// has lately taken more of the processor than the others that want it is
// not the one the kernel's scheduler runs first when it wakes: even a short
// piece between two ticks can leave the viewer waiting at the next tick for
// the others' turns, and that tick's frame missed.
//
// So the share follows how promptly the viewer gets the processor back at
// its ticks, as a background transfer backs off when the delays it adds
// grow: each tick the viewer woke to within late_wake of the timer's
// interrupt grows the share a little, each later one shrinks it by a fifth.
// Where fewer than about one wake in 23 is late the share grows to the
// whole; where more are late (others keep the processors busy) it falls to
// its least (from its first, within half a second where one wake in ten is
// late), and the pieces, short at that share, come seldom.  A piece that ends later than the tick it had to end by also
// halves the share.  What the pieces may take is earned at the share of the
// time passing, up to one longest piece, and each piece pays what it took, a
// late one too; a piece also takes at most the share of one longest piece
// at once, as a long one on a busy machine is put aside partway.
#pragma once

#include <chrono>

struct piece_share {
    using steady = std::chrono::steady_clock;
    static constexpr double most = 1.0, least = 1.0 / 32;
    // Starts small: a busy machine's first ticks show it before the pieces
    // have cost the viewer any (a quiet one grows it whole in two seconds).
    static constexpr double first = 1.0 / 16;
    static constexpr double prompt_growth = 1.0 / 100, late_shrink = 1.0 / 5;
    static constexpr steady::duration late = std::chrono::milliseconds(1);
    static constexpr steady::duration late_wake = std::chrono::milliseconds(1);

    double share = first;
    steady::duration budget{};  // what the pieces may take now (below 0: a debt)
    steady::time_point earned_to{};

    // What the next piece may take at `now`: earned since the last call at
    // the share, up to `cap`, and no more than the share of `cap` at once,
    // nor less than `least_room` when that much is earned: the least a piece
    // needs to go in, make a frame and come out (with no piece at all,
    // keyframes would stop coming).
    steady::duration earn(steady::time_point now, steady::duration cap,
                          steady::duration least_room = {});
    // A piece that began at `began` and was to end by `due` ended at `now`.
    void pay(steady::time_point began, steady::time_point due, steady::time_point now);
    // The viewer woke to a tick this long after the timer's interrupt.
    void viewer_woke(steady::duration delay);
};
