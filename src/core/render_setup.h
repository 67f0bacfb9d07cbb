// The drawing paths of a run, decided once after the GL probe from the
// settings, the derived renderer parameters and what the driver offers, and
// handed to the loaders (terrain, track content, models, textures) so that
// tracks load their pictures and the renderer draws the chosen way. The game
// and the companion command's render tools share it.
#pragma once

struct RenderParams;

// Builds the shader programs when "use_shader" and the driver allow, sets
// g_render_flags and the texture, terrain, content and model options.
// Needs the window's context current and gl_detect done.
void render_setup(const RenderParams *params, bool novertexarrays, int debug_level);
// The terrain texture update method the "Terrain Rendering Method" asks for.
int render_update_method();
