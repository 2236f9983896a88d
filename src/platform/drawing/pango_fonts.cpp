#include "platform/drawing/pango_fonts.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangofc-fontmap.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace tavo::Drawing::detail {

namespace {

// FONTCONFIG_FILE when set; else the installed copy in share/tavo of the installation the program
// belongs to (the engine in libexec/tavo/, the app in bin/), else the source tree's.
std::string fontsFile() {
    if (const char* env = std::getenv("FONTCONFIG_FILE"); env && *env) return env;
    std::error_code ec;
    const std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
    if (!ec)
        for (const char* relative : {"../../share/tavo/fonts.conf", "../share/tavo/fonts.conf"}) {
            const std::filesystem::path installed = (self.parent_path() / relative).lexically_normal();
            if (access(installed.c_str(), R_OK) == 0) return installed.string();
        }
    return TAVO_FONTS_CONF;
}

}  // namespace

// Tavo's own fontconfig file, so every machine draws with the same faces whatever its own
// configuration says; none when the file is missing, and the system configuration stands.
// Fontconfig is thread-safe, so one is shared.
FcConfig* pinnedConfig() {
    static FcConfig* config = []() -> FcConfig* {
        const std::string file = fontsFile();
        if (access(file.c_str(), R_OK) != 0) return nullptr;
        FcConfig* c = FcConfigCreate();
        if (FcConfigParseAndLoad(c, reinterpret_cast<const FcChar8*>(file.c_str()), FcTrue) && FcConfigBuildFonts(c))
            return c;
        FcConfigDestroy(c);
        return nullptr;
    }();
    return config;
}

// Pango's font maps and the fonts they cache are not thread-safe (two drawing threads measuring
// text at once can read a font's metrics half-loaded), so each thread has its own.
PangoFontMap* fontMap() {
    struct Owned {
        PangoFontMap* map = nullptr;
        ~Owned() {
            if (map) g_object_unref(map);
        }
    };
    thread_local Owned owned;
    if (!owned.map) {
        PangoFontMap* m = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        if (!m) m = pango_cairo_font_map_new();
        if (FcConfig* config = pinnedConfig(); config && PANGO_IS_FC_FONT_MAP(m))
            pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(m), config);
        pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(m), 72.0);
        owned.map = m;
    }
    return owned.map;
}

PangoLayout* makeLayout(cairo_t* cr, const std::string& text, const Font& font) {
    PangoContext* context = pango_font_map_create_context(fontMap());
    pango_cairo_update_context(cr, context);
    PangoLayout* layout = pango_layout_new(context);
    g_object_unref(context);
    PangoFontDescription* desc = pango_font_description_new();
    pango_font_description_set_family(desc, font.family.c_str());
    pango_font_description_set_absolute_size(desc, font.size * PANGO_SCALE);
    pango_font_description_set_weight(desc, static_cast<PangoWeight>(font.weight));
    pango_font_description_set_style(desc, font.italic ? PANGO_STYLE_ITALIC : PANGO_STYLE_NORMAL);
    pango_layout_set_font_description(layout, desc);
    pango_font_description_free(desc);
    pango_layout_set_text(layout, text.c_str(), static_cast<int>(text.size()));
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    return layout;
}

void addFeatures(PangoAttrList* attrs, const Font& font) {
    if (font.tabularDigits) pango_attr_list_insert(attrs, pango_attr_font_features_new("tnum 1"));
}

guint16 colorChannel(double v) { return static_cast<guint16>(std::lround(std::clamp(v, 0.0, 1.0) * 65535)); }

LogicalSize logicalSize(PangoLayout* layout) {
    PangoRectangle logical{};
    pango_layout_get_extents(layout, nullptr, &logical);
    return {static_cast<double>(logical.width) / PANGO_SCALE, static_cast<double>(logical.height) / PANGO_SCALE};
}

}  // namespace tavo::Drawing::detail
