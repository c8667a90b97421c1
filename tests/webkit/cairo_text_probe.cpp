// Draws text the way WebKit does (a scaled font whose options carry variation settings, set on
// a fresh context for every draw), for the child hook's tests: prints whether the scaled font
// kept its variation settings and how many bytes of the heap the draws left in use.
//   cairo_text_probe DRAWS
#include <cairo-ft.h>
#include <cairo.h>
#include <fontconfig/fontconfig.h>
#include <ft2build.h>
#include <malloc.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstdlib>

int main(int argc, char** argv) {
  const long draws = argc > 1 ? std::strtol(argv[1], nullptr, 10) : 1000;
  FcPattern* pattern = FcNameParse(reinterpret_cast<const FcChar8*>("sans-serif"));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(nullptr, pattern, &result);
  FcChar8* file = nullptr;
  if (match == nullptr || FcPatternGetString(match, FC_FILE, 0, &file) != FcResultMatch) {
    std::fprintf(stderr, "no font\n");
    return 2;
  }
  FT_Library library = nullptr;
  FT_Face ft_face = nullptr;
  if (FT_Init_FreeType(&library) != 0 ||
      FT_New_Face(library, reinterpret_cast<const char*>(file), 0, &ft_face) != 0) {
    std::fprintf(stderr, "cannot open %s\n", file);
    return 2;
  }
  cairo_font_face_t* face = cairo_ft_font_face_create_for_ft_face(ft_face, 0);
  cairo_font_options_t* options = cairo_font_options_create();
  cairo_font_options_set_variations(options, "slnt=0,wght=700,wdth=100");
  cairo_matrix_t font_matrix;
  cairo_matrix_t ctm;
  cairo_matrix_init_scale(&font_matrix, 24, 24);
  cairo_matrix_init_identity(&ctm);
  cairo_scaled_font_t* font = cairo_scaled_font_create(face, &font_matrix, &ctm, options);
  cairo_font_options_t* kept = cairo_font_options_create();
  cairo_scaled_font_get_font_options(font, kept);
  const char* variations = cairo_font_options_get_variations(kept);
  std::printf("axes %d\n", FT_HAS_MULTIPLE_MASTERS(ft_face) ? 1 : 0);
  std::printf("variations %s\n", variations != nullptr ? variations : "(none)");

  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 64, 64);
  const cairo_glyph_t glyph{36, 4, 40};
  // One draw first, so that caches filled on first use do not count.
  const auto draw = [&] {
    cairo_t* cr = cairo_create(surface);
    cairo_set_scaled_font(cr, font);
    cairo_show_glyphs(cr, &glyph, 1);
    cairo_destroy(cr);
  };
  draw();
  const size_t before = mallinfo2().uordblks;
  for (long i = 0; i < draws; ++i) draw();
  const size_t after = mallinfo2().uordblks;
  std::printf("grown %ld\n", static_cast<long>(after) - static_cast<long>(before));
  return 0;
}
