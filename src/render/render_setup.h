// The drawing paths of a run, decided once after the GL probe from the
// settings, the derived renderer parameters and what the driver offers, and
// handed to the loaders (terrain, track content, models, textures) so that
// tracks load their pictures and the renderer draws the chosen way. The game
// and the companion command's render tools share it.
#pragma once

// The values of the "Terrain Rendering Method" choice, in list order.
enum RenderMethod {
    RENDER_METHOD_SOFTWARE = 0,
    RENDER_METHOD_HARDWARE_COPY = 1,
    RENDER_METHOD_HARDWARE_DIRECT = 2,
    RENDER_METHOD_SHADERS_COPY = 3,
    RENDER_METHOD_SHADERS_DIRECT = 4,
};

// The renderer parameters derived from the settings at start-up, before the
// command-line options override them.
struct RenderParams {
    float terrain_error;            // 0.125 / ground detail
    int ground_texture_skip;        // 0..10
    int ground_texture_size;        // 32 << "ground_texture_dim"
    float lod_scale;                // model level-of-detail scale
    float lod_bias;
    int model_texture_skip;         // 0..10
    int roost_budget;
    int texture_compress;           // 0 No, 1 Yes, 2 Always
    bool reflections;
    bool ground_mipmaps;            // "ground_mipmaps"
    bool use_shader;                // "use_shader": build and use the shader programs when the GL can
    int render_method;              // RenderMethod: the "Terrain Rendering Method" choice
};

// What the menus show of the driver: its names and which of the optional
// features it offers.
struct RenderDriverInfo {
    const char *vendor, *renderer;   // "" before the probe
    bool mipmap_generation, render_to_texture, multitexture, shaders;
};
RenderDriverInfo render_driver_info();

// Probes the GL (gl_detect) and logs its vendor, renderer, version and
// extensions. Needs the window's context current.
void render_probe();
// The GL state every frame starts from: the clear colour, back faces
// culled, byte-aligned pixel rows; flat shading with flat ("--fugly").
void render_initial_state(bool flat);

// Builds the shader programs when "use_shader" and the driver allow, sets
// g_render_flags and the texture, terrain, content and model options.
// Needs the window's context current and gl_detect done.
void render_setup(const RenderParams *params, bool novertexarrays, int debug_level);
// The terrain texture update method the last render_setup's "Terrain
// Rendering Method" asks for (software before any).
int render_update_method();

// Puts the renderer's GL work into the caches below it (g_texture_hooks,
// g_model_hooks).
void render_install();
