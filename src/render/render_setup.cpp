// Drawing paths from the settings and the GL.
#include "render/render_setup.h"

#include <GL/gl.h>

#include "files/model.h"
#include "files/texture.h"
#include "platform/log.h"
#include "render/gl_ext.h"
#include "render/model_draw.h"
#include "render/shaders.h"
#include "render/texture_gl.h"
#include "render/view.h"
#include "track/content.h"
#include "track/terrain.h"

// Written by render_setup and read by render_update_method; as a zero-initialised static it is 0
// (software) until the first render_setup.
static int s_render_method;   // of the last render_setup

int render_update_method() {
    // Indexed by RenderMethod: both shader methods reuse the hardware updates, so 3 gives COPY and
    // 4 gives DIRECT.
    static const int k_methods[] = {TERRAIN_UPDATE_SOFTWARE, TERRAIN_UPDATE_COPY, TERRAIN_UPDATE_DIRECT,
                                    TERRAIN_UPDATE_COPY, TERRAIN_UPDATE_DIRECT};
    int method = s_render_method;
    // A stored method outside 0..4 falls back to the software update rather than reading past the
    // table.
    return method >= 0 && method < 5 ? k_methods[method] : TERRAIN_UPDATE_SOFTWARE;
}

void render_setup(const RenderParams *params, bool novertexarrays, int debug_level) {
    s_render_method = params->render_method;
    g_render_flags.ground_mipmaps = params->ground_mipmaps;
    // Programs need multitexturing with at least four units and both vertex and fragment shaders.
    bool shader_support = g_gl.multitexture && g_gl.texture_units >= 4 && g_gl.vertex_shader && g_gl.fragment_shader;
    // The flag still holds the previous call's result, so programs built earlier are deleted
    // before building again.
    if (g_render_flags.shaders) shaders_delete();
    // shaders_build runs only when the setting and the driver allow it, and a failed build leaves
    // the flag false.
    g_render_flags.shaders = params->use_shader && shader_support && shaders_build();
    // Terrain uses programs only when they were built and the method is one of the two shader
    // choices.
    g_render_flags.terrain_shaders = g_render_flags.shaders &&
                                     (params->render_method == RENDER_METHOD_SHADERS_COPY ||
                                      params->render_method == RENDER_METHOD_SHADERS_DIRECT);
    g_render_flags.immediate_mode = novertexarrays;
    g_render_flags.ground_finest_level = params->ground_texture_skip;
    texture_set_options(params->model_texture_skip, params->texture_compress, debug_level >= 1);

    // Render-to-texture also needs the framebuffer entry point loaded, not just the extension
    // reported.
    TerrainOptions terrain = {params->terrain_error, params->ground_texture_size, g_render_flags.terrain_shaders, true,
                              debug_level, g_gl.framebuffer_object && g_glf.GenFramebuffersEXT};
    terrain_set_options(&terrain);
    ContentOptions content = {true, g_render_flags.shaders, debug_level};
    content_set_options(&content);
    // Starting from the defaults keeps every field not set below at its default value.
    ModelOptions models = model_default_options();
    models.shaders = g_render_flags.shaders;
    models.vertex_arrays = !novertexarrays;
    models.reflections = params->reflections;
    models.lod_scale = params->lod_scale;
    models.lod_bias = params->lod_bias;
    models.debug = debug_level >= 1;
    model_set_options(&models);
}

void render_install() {
    g_texture_hooks = TextureHooks{texture_gl_upload, texture_gl_replace, texture_gl_release};
    g_model_hooks.release_list = model_draw_release_list;
}

void render_probe() {
    gl_detect();
    zolm_log("GL_VENDOR: %s\n", g_gl.vendor);
    zolm_log("GL_RENDERER: %s\n", g_gl.renderer);
    zolm_log("GL_VERSION: %s\n", g_gl.version);
    zolm_log("GL_EXTENSIONS: %s\n", g_gl.extensions);
}

RenderDriverInfo render_driver_info() {
    RenderDriverInfo info = {};
    // A null name becomes "", so the menus can print it before the probe.
    info.vendor = g_gl.vendor ? g_gl.vendor : "";
    info.renderer = g_gl.renderer ? g_gl.renderer : "";
    info.mipmap_generation = g_gl.generate_mipmap;
    info.render_to_texture = g_gl.framebuffer_object;
    info.multitexture = g_gl.multitexture;
    info.shaders = g_gl.fragment_shader && g_gl.vertex_shader;
    return info;
}

void render_initial_state(bool flat) {
    glClear(GL_COLOR_BUFFER_BIT);
    glClearColor(0.196078f, 0.6f, 0.8f, 0.0f);
    glEnable(GL_CULL_FACE);
    // An alignment of 1 packs pixel rows of any width without padding.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    if (flat) glShadeModel(GL_FLAT);
}
