// The practice field of the race tests: 20 starting slots in a line across
// the field facing -z, gate 0 at z 400 and the lap line, gate 1, at z 200
// (a lap is the two of them); settings at their defaults, the race freed at
// the end; and passages through the gates made by hand.
#pragma once

#include <string>

#include "bike/bike_fixture.h"
#include "core/race.h"
#include "core/settings.h"
#include "track/gates.h"

class RaceField : public BikeFixture {
protected:
    void SetUp() override {
        BikeFixture::SetUp();
        settings_init_defaults();
        std::string text = "startinggate:\n";
        for (int i = 0; i < 20; i++) text += "[" + std::to_string(400 + 8 * i) + " 0 600] 0\n";
        text += "checkpoints:\n30 [480 0 400] [0 0 -1]\n30 [480 0 200] [0 0 -1]\n"
                "firstlap:\n0 1\nnormallap:\n0 1\n";
        put("flat", "timing_gates", text);
        g_race.tick = 0;
    }
    void TearDown() override {
        race_free();
        settings_free();
        BikeFixture::TearDown();
    }
    // The slot's front wheel through gate 0 or 1 at a tick, as the race's
    // own gate check sees it, and the standings after it.
    static void gate_pass(int slot, int32_t tick, int gate) {
        g_race.tick = tick;
        GateRace race = {tick, g_race.finish_laps, g_race.standings_count > 0 ? g_race.standings[0].progress : -1};
        float at[3] = {480, 10, gate == 0 ? 390.0f : 190.0f};
        if (gate_check(&g_slots[slot].gates, g_slots[slot].bike, at, &race) >= 0) standings_update();
    }
};
