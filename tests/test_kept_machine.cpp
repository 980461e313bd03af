// A kept machine put back over the machine as another kept one left it
// (`as_now`): the pages the two share are left where they stand, and the
// machine is then, byte for byte, the one kept, whichever pages changed
// and however the two came to share them.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "pc/host/machine_state.h"
#include "pc/machine.h"

namespace {

constexpr size_t page = 4096;
// Two blocks of the program's memory, the second ending part-way into a page.
std::array<uint8_t, 3 * page> first_block;
std::array<uint8_t, 2 * page + 100> second_block;

struct memory_bytes {
    std::vector<uint8_t> first, second;
    bool operator==(const memory_bytes&) const = default;
};

memory_bytes memory_now() {
    return {{first_block.begin(), first_block.end()}, {second_block.begin(), second_block.end()}};
}

// A change to the program's memory: a byte of a block, by its offset.
struct change {
    bool second;
    size_t at;
};

void make_changes(const std::vector<change>& changes, uint8_t value) {
    for (const change& c : changes) {
        if (c.second)
            second_block.at(c.at) = value;
        else
            first_block.at(c.at) = value;
    }
}

bool memory_as_kept(const kept_machine& kept) {
    for (const keyframe_difference& d : machine_differences(kept))
        if (d.memory) return false;
    return true;
}

struct shared_pages_case {
    const char* name;
    std::vector<change> kept_changes;  // made before `kept` is kept
    std::vector<change> now_changes;   // then, with the first undone, before `now` is kept
};

void PrintTo(const shared_pages_case& c, std::ostream* os) { *os << c.name; }

class KeptMachine : public testing::Test {
protected:
    void SetUp() override {
        machine_power_on();
        for (size_t i = 0; i < first_block.size(); ++i) first_block[i] = uint8_t(i * 7);
        for (size_t i = 0; i < second_block.size(); ++i) second_block[i] = uint8_t(i * 13 + 5);
        keep_in_keyframes(first_block);
        keep_in_keyframes(second_block);
    }
};

class KeptMachineOverAnother : public KeptMachine,
                               public testing::WithParamInterface<shared_pages_case> {};

const shared_pages_case shared_pages_cases[] = {
    {"NothingChanged", {}, {}},
    {"OnlyTheMachineNowChanged", {}, {{false, 0}, {true, 2 * page + 99}}},
    {"OnlyTheKeptOneChanged", {{false, page + 5}, {true, 2 * page}}, {}},
    {"BothChangedTheSamePages", {{false, 10}, {true, page}}, {{false, 20}, {true, page + 1}}},
    {"EachChangedOtherPages", {{false, 2 * page + 4095}}, {{false, page}, {true, 0}}},
};

// Both kept near a third machine, as a keyframe's piece keeps the viewer's
// machine and its own, each sharing the pages it did not change with the
// latest keyframe: put back both ways over the other.
TEST_P(KeptMachineOverAnother, IsTheMachineKeptAfterwards) {
    const shared_pages_case& c = GetParam();
    const kept_machine latest = machine_keep(nullptr);
    make_changes(c.kept_changes, 0xA5);
    const memory_bytes kept_bytes = memory_now();
    const kept_machine kept = machine_keep(latest);
    machine_restore(latest);
    make_changes(c.now_changes, 0x5A);
    const memory_bytes now_bytes = memory_now();
    const kept_machine now = machine_keep(latest);

    machine_restore(kept, now);
    EXPECT_TRUE(memory_now() == kept_bytes);
    EXPECT_TRUE(memory_as_kept(kept));

    machine_return_to(now, kept);
    EXPECT_TRUE(memory_now() == now_bytes);
    EXPECT_TRUE(memory_as_kept(now));
}

INSTANTIATE_TEST_SUITE_P(KeptMachine, KeptMachineOverAnother, testing::ValuesIn(shared_pages_cases),
                         [](const testing::TestParamInfo<shared_pages_case>& param_info) {
                             return std::string(param_info.param.name);
                         });

// One kept near the other (the slice's machine kept near the viewer's
// keyframe): the pages it shares with it are those it did not change.
TEST_F(KeptMachine, OneKeptNearTheOtherIsPutBackOverIt) {
    const kept_machine before = machine_keep(nullptr);
    const memory_bytes before_bytes = memory_now();
    make_changes({{false, 3}, {true, 2 * page + 50}}, 0x33);
    const kept_machine after = machine_keep(before);
    machine_restore(before, after);
    EXPECT_TRUE(memory_now() == before_bytes);
    EXPECT_TRUE(memory_as_kept(before));
}

}  // namespace
