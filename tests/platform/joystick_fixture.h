// A window with virtual joysticks plugged in (input and menu tests).
#pragma once

#include <algorithm>
#include <string>
#include <vector>

#include "platform/window_fixture.h"

// Virtual joysticks stand in for real ones; SDL is told to deliver their
// events although the offscreen window never has the keyboard focus.
class InputJoysticks : public WindowFixture {
protected:
    void SetUp() override {
        WindowFixture::SetUp();
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        ASSERT_EQ(0, SDL_InitSubSystem(SDL_INIT_JOYSTICK));
    }
    void TearDown() override {
        WindowFixture::TearDown();
        for (SDL_Joystick *j : held) SDL_JoystickClose(j);
        while (SDL_NumJoysticks() > 0 && SDL_JoystickIsVirtual(0)) SDL_JoystickDetachVirtual(0);
        SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
    }
    // Attaches a virtual joystick and keeps a handle to drive it.
    SDL_Joystick *attach(const char *name, int axes, int buttons, int hats = 0) {
        SDL_VirtualJoystickDesc desc;
        SDL_zero(desc);
        desc.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
        desc.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
        desc.naxes = (Uint16)axes;
        desc.nbuttons = (Uint16)buttons;
        desc.nhats = (Uint16)hats;
        desc.name = name;
        int index = SDL_JoystickAttachVirtualEx(&desc);
        EXPECT_GE(index, 0) << SDL_GetError();
        SDL_Joystick *j = SDL_JoystickOpen(index);
        EXPECT_NE(nullptr, j);
        held.push_back(j);
        return j;
    }
    void detach(SDL_Joystick *j) {
        SDL_JoystickID id = SDL_JoystickInstanceID(j);
        held.erase(std::find(held.begin(), held.end(), j));
        SDL_JoystickClose(j);
        for (int i = 0; i < SDL_NumJoysticks(); i++)
            if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }
    std::vector<std::string> device_names() {
        std::vector<std::string> names;
        for (const char *const *n = zolm_device_names(window); *n; n++) names.push_back(*n);
        return names;
    }
    std::vector<SDL_Joystick *> held;
};

