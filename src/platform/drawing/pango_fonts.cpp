#include "platform/drawing/pango_fonts.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangofc-fontmap.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <string>

namespace tavo::Drawing::detail {

// Pango's font map pinned to the repository's fontconfig file, so every machine draws with the
// same faces whatever its own configuration says. Falls back to the system configuration when
// the file is missing (an installed build without the source tree).
PangoFontMap* fontMap() {
    static PangoFontMap* map = [] {
        PangoFontMap* m = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
        if (!m) m = pango_cairo_font_map_new();
        const char* env = std::getenv("FONTCONFIG_FILE");
        std::string file = env && *env ? env : TAVO_FONTS_CONF;
        if (PANGO_IS_FC_FONT_MAP(m) && access(file.c_str(), R_OK) == 0) {
            FcConfig* config = FcConfigCreate();
            if (FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(file.c_str()), FcTrue) &&
                FcConfigBuildFonts(config)) {
                pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(m), config);
            }
            FcConfigDestroy(config);
        }
        pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(m), 72.0);
        return m;
    }();
    return map;
}


PangoLayout* makeLayout(cairo_t* cr, const std::string& text, const Font& font) {
    static std::mutex mutex;  // the shared font map is not thread-safe
    std::lock_guard lock(mutex);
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

}  // namespace tavo::Drawing::detail
