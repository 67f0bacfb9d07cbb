#include <gtest/gtest.h>

#include <SDL.h>

#include <cmath>
#include <cstdlib>

#include "bike/bike_fixture.h"
#include "core/controls.h"
#include "core/loop.h"
#include "core/settings.h"
#include "platform/input.h"
#include "platform/log.h"
#include "platform/window.h"

// A game controller plugged into a game whose bindings name no joystick: the
// riding controls go to it, a bike on the practice field is ridden through
// them (the same path the game's ticks take), the keyboard bindings are what
// the settings file keeps, and they come back when the pad is unplugged.
class PadDefaults : public BikeFixture {
protected:
    void SetUp() override {
        BikeFixture::SetUp();
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("ZOLM_LOGFILE", (dir / "log.txt").c_str(), 1);
        zolm_log_reset();
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_JOYSTICK));
        settings_init_defaults();
        loop_init(&loop, 0.0);
    }
    void TearDown() override {
        settings_release_bindings();
        if (window) zolm_close_gl_window(window);
        if (pad) SDL_JoystickClose(pad);
        while (SDL_NumJoysticks() > 0 && SDL_JoystickIsVirtual(0)) SDL_JoystickDetachVirtual(0);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
        settings_free();
        unsetenv("ZOLM_LOGFILE");
        zolm_log_reset();
        BikeFixture::TearDown();
    }
    // A pad with the usual layout (SDL maps a virtual game controller's axes
    // and buttons in its own order); its triggers rest at the axis's end.
    void plug() {
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = SDL_CONTROLLER_AXIS_MAX;
        desc.nbuttons = SDL_CONTROLLER_BUTTON_MAX;
        desc.name = "Test Pad";
        int index = SDL_JoystickAttachVirtualEx(&desc);
        ASSERT_GE(index, 0) << SDL_GetError();
        pad = SDL_JoystickOpen(index);
        ASSERT_NE(nullptr, pad);
        SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, -32768);
        SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
        SDL_JoystickUpdate();
    }
    void unplug() {
        SDL_JoystickID id = SDL_JoystickInstanceID(pad);
        SDL_JoystickClose(pad);
        pad = nullptr;
        for (int i = 0; i < SDL_NumJoysticks(); i++)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }
    void open_window() {
        window = zolm_open_gl_window("Quorvin", 64, 48, 16, 0, 16, 0, 0);
        ASSERT_NE(nullptr, window);
        settings_resolve_bindings(window, loop.bindings, CONTROL_BINDINGS);
    }
    static float read_axis(void *, int handle) { return (float)settings_axis_read(handle); }
    // One game tick: the queued presses, the axes, the channels to the bike.
    void tick(BikeState *bike) {
        for (float &c : loop.channels) c = 0;
        uint32_t code;
        bool pressed;
        while (zolm_next_event(window, &code, &pressed, nullptr, nullptr)) loop_take_key(&loop, code, pressed);
        LoopHooks hooks = {};
        hooks.axis = read_axis;
        loop_sum_bindings(&loop, &hooks);
        controls_apply(bike, loop.channels, false, false, &apply);
        run(1);
    }
    const char *bound(int i) { return g_settings.bindings[i].name; }

    SDL_Joystick *pad = nullptr;
    ZolmWindow *window = nullptr;
    LoopState loop;
    ControlApplyState apply = {};
};

TEST_F(PadDefaults, APluggedPadRidesTheBikeAndTheKeyboardBindingsAreKept) {
    plug();
    open_window();
    ASSERT_TRUE(settings_pad_defaults(window, loop.bindings, CONTROL_BINDINGS));
    EXPECT_TRUE(settings_pad_defaults_active());
    EXPECT_STREQ("TestPad.axis[5]", bound(BIND_THROTTLE));
    EXPECT_STREQ("TestPad.axis[4]", bound(BIND_FRONT_BRAKE));
    EXPECT_STREQ("TestPad.axis[4]", bound(BIND_REAR_BRAKE));
    EXPECT_STREQ("TestPad.axis[0]", bound(BIND_LEFT));
    EXPECT_STREQ("TestPad.axis[1]", bound(BIND_LEAN_FORWARD));
    EXPECT_STREQ("TestPad.key[10]", bound(BIND_UPSHIFT));
    EXPECT_STREQ("TestPad.key[9]", bound(BIND_DOWNSHIFT));
    EXPECT_STREQ("TestPad.key[7]", bound(BIND_CLUTCH));
    EXPECT_STREQ("TestPad.key[0]", bound(BIND_DAB));
    EXPECT_STREQ("TestPad.key[1]", bound(BIND_BACK_UP));
    EXPECT_STREQ("pause", bound(BIND_PAUSE));   // the game's own keys stay
    // The settings file keeps the keyboard.
    EXPECT_STREQ("x", settings_binding_to_save(BIND_THROTTLE)->name);
    EXPECT_EQ(BINDING_KEY, settings_binding_to_save(BIND_THROTTLE)->kind);
    // Asked again with the pad still there: nothing changes.
    EXPECT_FALSE(settings_pad_defaults(window, loop.bindings, CONTROL_BINDINGS));

    BikeState *bike = make();
    ASSERT_NE(nullptr, bike);
    // At rest nothing is pressed: the triggers rest at their axes' ends.
    tick(bike);
    EXPECT_EQ(0, bike->controls.throttle);
    EXPECT_EQ(0, bike->controls.front_brake);
    EXPECT_EQ(0, bike->controls.steer);

    // First gear on the right shoulder, then the right trigger most of the way.
    int gear = bike_gear(bike);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_PRESSED);
    tick(bike);
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, SDL_RELEASED);
    tick(bike);
    EXPECT_EQ(gear + 1, bike_gear(bike));
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 26000);
    const dReal *p = pos(bike);
    double x0 = p[0], z0 = p[2];
    for (int i = 0; i < 3 * 128; i++) tick(bike);
    EXPECT_GT(bike->controls.throttle, 0.85f);
    double moved = std::hypot(pos(bike)[0] - x0, pos(bike)[2] - z0);
    EXPECT_GT(moved, 20.0) << "three seconds on the throttle";

    // The stick left steers left (the steering channel is positive for left)
    // and leans; the left trigger brakes both wheels.
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, -32768);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, -20000);
    tick(bike);
    EXPECT_GT(loop.channels[CHANNEL_STEER], 0.99f);
    EXPECT_LT(loop.channels[CHANNEL_LEAN], -0.5f);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTX, 1000);   // inside the dead zone
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_LEFTY, 0);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERRIGHT, -32768);
    SDL_JoystickSetVirtualAxis(pad, SDL_CONTROLLER_AXIS_TRIGGERLEFT, 32767);
    tick(bike);
    EXPECT_EQ(0, loop.channels[CHANNEL_STEER]);
    EXPECT_EQ(1, bike->controls.front_brake);
    EXPECT_EQ(1, bike->controls.rear_brake);
    double speed = std::hypot(vel(bike)[0], vel(bike)[2]);
    for (int i = 0; i < 2 * 128; i++) tick(bike);
    EXPECT_LT(std::hypot(vel(bike)[0], vel(bike)[2]), speed * 0.5) << "two seconds on the brakes";

    // Sit/dab on A.
    SDL_JoystickSetVirtualButton(pad, SDL_CONTROLLER_BUTTON_A, SDL_PRESSED);
    tick(bike);
    EXPECT_EQ(1, loop.channels[CHANNEL_DAB]);

    // Unplugged: the keyboard bindings come back.
    unplug();
    SDL_JoystickUpdate();
    tick(bike);
    EXPECT_TRUE(settings_pad_defaults(window, loop.bindings, CONTROL_BINDINGS));
    EXPECT_FALSE(settings_pad_defaults_active());
    EXPECT_STREQ("x", bound(BIND_THROTTLE));
    EXPECT_EQ(BINDING_KEY, g_settings.bindings[BIND_THROTTLE].kind);
    EXPECT_GE(g_settings.bindings[BIND_THROTTLE].code, 0);
}

TEST_F(PadDefaults, ABindingOfAJoystickOrAChangeByThePlayerIsKept) {
    plug();
    open_window();
    // A binding that names a joystick (plugged in or not): no defaults.
    KeyBinding *dab = &g_settings.bindings[BIND_DAB];
    settings_binding_set_key(dab, "OldStick.key[3]", -1);
    EXPECT_FALSE(settings_pad_defaults(window, loop.bindings, CONTROL_BINDINGS));
    EXPECT_STREQ("x", bound(BIND_THROTTLE));

    // Defaults the player then changes are his: saved, and kept when the
    // pad goes.
    settings_binding_set_key(dab, "right ctrl", -1);
    ASSERT_TRUE(settings_pad_defaults(window, loop.bindings, CONTROL_BINDINGS));
    settings_pad_defaults_adopt();
    EXPECT_STREQ("TestPad.axis[5]", settings_binding_to_save(BIND_THROTTLE)->name);
    unplug();
    SDL_JoystickUpdate();
    uint32_t code;
    bool pressed;
    while (zolm_next_event(window, &code, &pressed, nullptr, nullptr)) {
    }
    EXPECT_FALSE(settings_pad_defaults(window, loop.bindings, CONTROL_BINDINGS));
    EXPECT_STREQ("TestPad.axis[5]", bound(BIND_THROTTLE));

    // What names a joystick, by its text.
    EXPECT_TRUE(zolm_names_joystick("Joystick1 axis 2"));
    EXPECT_TRUE(zolm_names_joystick("joystick-a-x"));
    EXPECT_TRUE(zolm_names_joystick("Pad#2.key[4]"));
    EXPECT_FALSE(zolm_names_joystick("Mouse.key[0]"));
    EXPECT_FALSE(zolm_names_joystick("cursor.axis[1]"));
    EXPECT_FALSE(zolm_names_joystick("right ctrl"));
    EXPECT_FALSE(zolm_names_joystick(""));
}
