// A workaround preloaded into WebKit's web process with the child hook. Cairo 1.16 (Debian 12's)
// leaks a copy of a font's variation settings each time text is drawn with a scaled font that
// carries them: its drawing state copies the font options and never frees the copy. WebKit
// gives every font its weight, width and slant as variation settings, a font without variation
// axes too, where cairo's FreeType backend ignores them; so a page whose text changes every frame
// made the web process grow without end. A scaled font of such a font is created here without
// those settings: it draws exactly the same and leaks nothing. Variable fonts keep theirs.
//
// WebKit calls cairo_scaled_font_create across the library boundary, so this definition takes
// its place; cairo's own calls inside the library are not affected. Cairo and FreeType are only
// looked up, never linked: the hook also runs in processes that load neither.
#include <cairo-ft.h>
#include <cairo.h>
#include <dlfcn.h>
#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

using CreateFn = cairo_scaled_font_t* (*)(cairo_font_face_t*, const cairo_matrix_t*,
                                          const cairo_matrix_t*, const cairo_font_options_t*);

template <typename Fn>
Fn look_up(const char* name) {
  return reinterpret_cast<Fn>(::dlsym(RTLD_DEFAULT, name));
}

struct Cairo {
  CreateFn create = reinterpret_cast<CreateFn>(::dlsym(RTLD_NEXT, "cairo_scaled_font_create"));
  decltype(&cairo_scaled_font_destroy) destroy =
      look_up<decltype(&cairo_scaled_font_destroy)>("cairo_scaled_font_destroy");
  decltype(&cairo_font_face_get_type) face_type =
      look_up<decltype(&cairo_font_face_get_type)>("cairo_font_face_get_type");
  decltype(&cairo_font_options_get_variations) get_variations =
      look_up<decltype(&cairo_font_options_get_variations)>("cairo_font_options_get_variations");
  decltype(&cairo_font_options_set_variations) set_variations =
      look_up<decltype(&cairo_font_options_set_variations)>("cairo_font_options_set_variations");
  decltype(&cairo_font_options_copy) copy =
      look_up<decltype(&cairo_font_options_copy)>("cairo_font_options_copy");
  decltype(&cairo_font_options_destroy) destroy_options =
      look_up<decltype(&cairo_font_options_destroy)>("cairo_font_options_destroy");
  decltype(&cairo_ft_scaled_font_lock_face) lock_face =
      look_up<decltype(&cairo_ft_scaled_font_lock_face)>("cairo_ft_scaled_font_lock_face");
  decltype(&cairo_ft_scaled_font_unlock_face) unlock_face =
      look_up<decltype(&cairo_ft_scaled_font_unlock_face)>("cairo_ft_scaled_font_unlock_face");

  bool complete() const {
    return create != nullptr && destroy != nullptr && face_type != nullptr &&
           get_variations != nullptr && set_variations != nullptr && copy != nullptr &&
           destroy_options != nullptr && lock_face != nullptr && unlock_face != nullptr;
  }
};

const Cairo& cairo() {
  static const Cairo functions;
  return functions;
}

// Whether the scaled font's face has variation axes for the settings to act on.
bool has_variation_axes(const Cairo& c, cairo_scaled_font_t* font) {
  FT_Face face = c.lock_face(font);
  const bool axes = face != nullptr && FT_HAS_MULTIPLE_MASTERS(face);
  c.unlock_face(font);
  return axes;
}

}  // namespace

extern "C" __attribute__((visibility("default"))) cairo_scaled_font_t* cairo_scaled_font_create(
    cairo_font_face_t* face, const cairo_matrix_t* font_matrix, const cairo_matrix_t* ctm,
    const cairo_font_options_t* options) {
  const Cairo& c = cairo();
  // Only ever called where cairo is loaded, so `create` is found; the rest is there with it.
  if (c.create == nullptr) return nullptr;
  cairo_scaled_font_t* font = c.create(face, font_matrix, ctm, options);
  if (!c.complete() || options == nullptr || face == nullptr ||
      c.face_type(face) != CAIRO_FONT_TYPE_FT) {
    return font;
  }
  const char* variations = c.get_variations(const_cast<cairo_font_options_t*>(options));
  if (variations == nullptr || *variations == '\0' || has_variation_axes(c, font)) return font;
  cairo_font_options_t* plain = c.copy(options);
  c.set_variations(plain, nullptr);
  cairo_scaled_font_t* without = c.create(face, font_matrix, ctm, plain);
  c.destroy_options(plain);
  c.destroy(font);
  return without;
}
