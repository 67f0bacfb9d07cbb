// Drawing paths from the settings and the GL.
#include "core/render_setup.h"

#include "core/settings.h"
#include "files/model.h"
#include "files/texture.h"
#include "render/gl_ext.h"
#include "render/shaders.h"
#include "render/view.h"
#include "track/content.h"
#include "track/terrain.h"

// Maps the "Terrain Rendering Method" index to an update method; the Shaders entries reuse the
// copy and direct updates of the Hardware ones, so index 3 gives TERRAIN_UPDATE_COPY just as index
// 1 does. An index outside 0 to 4 falls back to the software update.
int render_update_method() {
    static const int k_methods[] = {TERRAIN_UPDATE_SOFTWARE, TERRAIN_UPDATE_COPY, TERRAIN_UPDATE_DIRECT,
                                    TERRAIN_UPDATE_COPY, TERRAIN_UPDATE_DIRECT};
    int method = g_settings.render_texture.index;
    return method >= 0 && method < 5 ? k_methods[method] : TERRAIN_UPDATE_SOFTWARE;
}

void render_setup(const RenderParams *params, bool novertexarrays, int debug_level) {
    g_render_flags.ground_mipmaps = g_settings.ground_mipmaps.index != 0;
    bool shader_support = g_gl.multitexture && g_gl.texture_units >= 4 && g_gl.vertex_shader && g_gl.fragment_shader;
    // Programs from an earlier call are deleted before the flag below is overwritten, so a repeat
    // call rebuilds them rather than stacking a second set.
    if (g_render_flags.shaders) shaders_delete();
    // shaders_build runs only when the setting is Yes and the driver has multitexture, four
    // texture units and both shader stages; a failed build leaves shaders off.
    g_render_flags.shaders = g_settings.use_shader.index == 1 && shader_support && shaders_build();
    // Shader terrain needs built programs as well as one of the two Shaders methods.
    g_render_flags.terrain_shaders = g_render_flags.shaders &&
                                     (g_settings.render_texture.index == RENDER_METHOD_SHADERS_COPY ||
                                      g_settings.render_texture.index == RENDER_METHOD_SHADERS_DIRECT);
    g_render_flags.immediate_mode = novertexarrays;
    g_render_flags.ground_finest_level = params->ground_texture_skip;
    texture_set_options(params->model_texture_skip, params->texture_compress, debug_level >= 1);

    TerrainOptions terrain = {params->terrain_error, params->ground_texture_size, g_render_flags.terrain_shaders, true,
                              debug_level};
    terrain_set_options(&terrain);
    ContentOptions content = {true, g_render_flags.shaders, debug_level};
    content_set_options(&content);
    ModelOptions models = model_default_options();
    models.shaders = g_render_flags.shaders;
    models.vertex_arrays = !novertexarrays;
    models.reflections = params->reflections;
    models.lod_scale = params->lod_scale;
    models.lod_bias = params->lod_bias;
    models.debug = debug_level >= 1;
    model_set_options(&models);
}
