/*
 * Rations the time keyframe pieces may take: earn credits the budget at the current share and says
 * what the next piece may use, pay debits what a piece used, and late pieces or viewer wakes move
 * the share between least and most.
 */
#include "player/piece_share.h"

#include <algorithm>

piece_share::steady::duration piece_share::earn(steady::time_point now, steady::duration cap,
                                                steady::duration least_room) {
    // The first call earns nothing, since earned_to still holds the epoch; it only sets the
    // starting point.
    if (earned_to != steady::time_point{} && now > earned_to) {
        const std::chrono::duration<double> passed = now - earned_to;
        budget =
            std::min(budget + std::chrono::duration_cast<steady::duration>(passed * share), cap);
    }
    earned_to = std::max(earned_to, now);
    const auto at_once = std::chrono::duration_cast<steady::duration>(cap * share);
    // For example, with a 40 ms cap and a share of 1/16, at most 2.5 ms at once, or least_room if
    // larger, and never beyond the budget.
    return std::min(budget, std::max(at_once, least_room));
}

void piece_share::pay(steady::time_point began, steady::time_point due, steady::time_point now) {
    budget -= now - began;
    if (now > due + late) share = std::max(share / 2, least);
}

void piece_share::viewer_woke(steady::duration delay) {
    if (delay > late_wake)
        share = std::max(share * (1 - late_shrink), least);
    else
        share = std::min(share * (1 + prompt_growth), most);
}
