// The menus with a (virtual) joystick: the pad's hat and two buttons
// navigate, and a binding capture takes a deflected axis but not one that
// was already off centre when the capture began.
#include <gtest/gtest.h>

#include <SDL.h>

#include <initializer_list>

#include "core/settings.h"
#include "core/tracklist.h"
#include "platform/input.h"
#include "platform/joystick_fixture.h"
#include "ui/menu.h"

namespace {

class MenuPad : public InputJoysticks {
protected:
    void SetUp() override {
        InputJoysticks::SetUp();
        settings_init_defaults();
        menu_reset();
    }
    void TearDown() override {
        menu_reset();
        menu_set_window(nullptr);
        namelist_free(&g_demos);   // opening Playback Race lists the demos
        settings_free();
        InputJoysticks::TearDown();
    }
    // Every press the window queued goes to the menus, one tick each.
    void feed() {
        for (const QueuedEvent &e : drain()) {
            menu_tick_begin();
            if (e.pressed) menu_key(e.code);
        }
        menu_tick_begin();
    }
};

TEST_F(MenuPad, TheHatAndTwoButtonsNavigate) {
    SDL_Joystick *pad = attach("Hat Pad", 2, 2, 1);
    ASSERT_NE(nullptr, open());
    menu_set_window(window);
    menu_resolve_keys(window);
    menu_open(MENU_MAIN);
    drain();
    // (The virtual pad reports its state when the window pumps, so each
    // change is fed before the next.)
    for (Uint8 hat : {SDL_HAT_DOWN, SDL_HAT_CENTERED, SDL_HAT_DOWN, SDL_HAT_CENTERED, SDL_HAT_UP, SDL_HAT_CENTERED}) {
        SDL_JoystickSetVirtualHat(pad, 0, hat);
        feed();
    }
    EXPECT_EQ(1, g_menu.selected);
    SDL_JoystickSetVirtualButton(pad, 0, SDL_PRESSED);   // accept: "Playback Race"
    feed();
    SDL_JoystickSetVirtualButton(pad, 0, SDL_RELEASED);
    feed();
    EXPECT_EQ(MENU_PLAYBACK, g_menu.menu);
    SDL_JoystickSetVirtualButton(pad, 1, SDL_PRESSED);   // back: the menu closes
    feed();
    EXPECT_EQ(MENU_CLOSED, g_menu.menu);
}

TEST_F(MenuPad, CaptureBindsACentredAxisPastHalfTravel) {
    SDL_Joystick *pad = attach("Hat Pad", 2, 2, 1);
    ASSERT_NE(nullptr, open());
    menu_set_window(window);
    menu_resolve_keys(window);
    SDL_JoystickSetVirtualAxis(pad, 1, 20000);   // held off centre from the start
    KeyBinding *throttle = &g_settings.bindings[BIND_THROTTLE];
    menu_capture_start(window, throttle);
    ASSERT_EQ(throttle, g_menu.capture);
    ASSERT_EQ(1, g_menu.watched_count);
    EXPECT_STREQ("HatPad axis 0", g_menu.watched_names[0]);

    // The held axis moves further: still nothing; the watched one to -0.4:
    // still nothing; to -0.9: bound, negative.
    SDL_JoystickSetVirtualAxis(pad, 1, 32767);
    SDL_JoystickSetVirtualAxis(pad, 0, -13000);
    menu_capture_axes();
    EXPECT_EQ(throttle, g_menu.capture);
    SDL_JoystickSetVirtualAxis(pad, 0, -29500);
    menu_capture_axes();
    EXPECT_EQ(nullptr, g_menu.capture);
    EXPECT_EQ(0, g_menu.watched_count);
    EXPECT_EQ(BINDING_AXIS, throttle->kind);
    EXPECT_STREQ("HatPad axis 0", throttle->name);
    EXPECT_FLOAT_EQ(-0.0625f, throttle->low);
    EXPECT_FLOAT_EQ(-0.9375f, throttle->high);
    ASSERT_NE(nullptr, throttle->axis);
    EXPECT_EQ(-29500, zolm_axis_read(throttle->axis));   // the binding kept the axis open
    char text[64];
    menu_binding_text(throttle, text, sizeof text);
    EXPECT_STREQ("HatPad axis 0 (Negative)", text);
    settings_release_bindings();
}

}  // namespace
