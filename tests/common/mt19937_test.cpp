/*
 * Checks the Mersenne Twister against fixed outputs for seed 5489, and draw for draw against
 * std::mt19937 for several seeds, including 0 and the largest 32-bit seed.
 */
#include <gtest/gtest.h>

#include <random>

#include "common/mt19937.h"

TEST(Mt19937, ReferenceOutputsForSeed5489) {
    Mt19937 mt;
    mt_seed(&mt, 5489);
    const uint32_t first[] = {3499211612u, 581869302u, 3890346734u, 3586334585u, 545404204u};
    for (uint32_t expected : first) EXPECT_EQ(mt_next(&mt), expected);
    for (int i = 5; i < 9999; i++) mt_next(&mt);
    EXPECT_EQ(mt_next(&mt), 4123659995u);   // the 10000th output
}

TEST(Mt19937, UnseededGeneratorStartsWithSeed5489) {
    // An index past the state size marks a generator that was never seeded; its first draw must
    // equal the first draw for seed 5489.
    Mt19937 mt = {{0}, MT19937_N + 1};
    EXPECT_EQ(mt_next(&mt), 3499211612u);
}

TEST(Mt19937, MatchesStandardLibrary) {
    const uint32_t seeds[] = {0, 1, 42, 19800, 0xffffffffu};
    for (uint32_t seed : seeds) {
        Mt19937 mt;
        mt_seed(&mt, seed);
        std::mt19937 reference(seed);
        for (int i = 0; i < 3000; i++) ASSERT_EQ(mt_next(&mt), reference()) << "seed " << seed << " draw " << i;
    }
}
