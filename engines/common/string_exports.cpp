// The engine API's string functions, with the engine's semantics: a copy set into a string is
// owned by it (freed by its dtor); conversions substitute U+FFFD for what is ill-formed and then
// report 0. A string list is a vector of UTF-16 strings behind the API's opaque handle.
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/utf8_text.h"
#include "common/cef_exports.h"

namespace qv::engine_common {
namespace {

// Frees what set_copy got from malloc; a function of its own so that its address can be stored as
// the string's dtor.
void free_utf16(char16_t* str) {
  std::free(str);
}
void free_utf8(char* str) {
  std::free(str);
}

// Sets `out` to a fresh copy of [src, src + len); false only when memory ran out.
template <typename Char, typename String>
bool set_copy(const Char* src, size_t len, String* out, void (*dtor)(Char*)) {
  // An empty source succeeds without allocating. The callers clear `out` beforehand, so it stays
  // at a null str, length 0 and no dtor.
  if (src == nullptr || len == 0) return true;
  // One unit more than the text, for the terminator that length leaves out: three UTF-16 units
  // take (3 + 1) * 2 = 8 bytes and give length 3.
  auto* copy = static_cast<Char*>(std::malloc((len + 1) * sizeof(Char)));
  if (copy == nullptr) return false;
  std::memcpy(copy, src, len * sizeof(Char));
  copy[len] = 0;
  out->str = copy;
  out->length = len;
  out->dtor = dtor;
  return true;
}

// The dtor tells who owns the buffer: a borrowed one has none and is only forgotten. Resetting all
// three fields makes a second clear do nothing.
template <typename String>
void clear(String* str) {
  if (str == nullptr) return;
  if (str->dtor != nullptr && str->str != nullptr) str->dtor(str->str);
  str->str = nullptr;
  str->length = 0;
  str->dtor = nullptr;
}

struct StringList {
  std::vector<std::u16string> items;
};

// Valid only for handles from cef_string_list_alloc or cef_string_list_copy, which cast a
// StringList the other way.
StringList* list_of(cef_string_list_t list) {
  return reinterpret_cast<StringList*>(list);
}

}  // namespace
}  // namespace qv::engine_common

using qv::engine_common::list_of;
using qv::engine_common::StringList;

extern "C" {

QV_CEF_EXPORT void cef_string_utf16_clear(cef_string_utf16_t* str) {
  qv::engine_common::clear(str);
}

QV_CEF_EXPORT void cef_string_utf8_clear(cef_string_utf8_t* str) {
  qv::engine_common::clear(str);
}

QV_CEF_EXPORT int cef_string_utf16_set(const char16_t* src, size_t src_len,
                                       cef_string_utf16_t* output, int copy) {
  if (output == nullptr) return 0;
  cef_string_utf16_clear(output);
  // Borrowed text: the dtor stays null from the clear above, so a later clear leaves src alone,
  // and src has to outlive its use through output.
  if (!copy) {
    output->str = const_cast<char16_t*>(src);
    output->length = src_len;
    return 1;
  }
  // Answers 1 for empty input too; 0 means the allocation failed, and output is then left empty.
  return qv::engine_common::set_copy(src, src_len, output, &qv::engine_common::free_utf16) ? 1 : 0;
}

QV_CEF_EXPORT int cef_string_utf8_set(const char* src, size_t src_len, cef_string_utf8_t* output,
                                      int copy) {
  if (output == nullptr) return 0;
  cef_string_utf8_clear(output);
  if (!copy) {
    output->str = const_cast<char*>(src);
    output->length = src_len;
    return 1;
  }
  return qv::engine_common::set_copy(src, src_len, output, &qv::engine_common::free_utf8) ? 1 : 0;
}

QV_CEF_EXPORT int cef_string_utf8_to_utf16(const char* src, size_t src_len,
                                           cef_string_utf16_t* output) {
  if (output == nullptr) return 0;
  std::u16string converted;
  // A null src counts as valid empty text whatever src_len says, and no view is built over it.
  const bool valid =
      src == nullptr || qv::base::utf8_to_utf16(std::string_view(src, src_len), converted);
  // Runs even when the input was ill-formed, so output holds the substituted text although the
  // answer is 0. It has to copy, since `converted` ends with this call.
  const int set = cef_string_utf16_set(converted.data(), converted.size(), output, 1);
  return valid && set ? 1 : 0;
}

QV_CEF_EXPORT int cef_string_utf16_to_utf8(const char16_t* src, size_t src_len,
                                           cef_string_utf8_t* output) {
  if (output == nullptr) return 0;
  std::string converted;
  const bool valid =
      src == nullptr || qv::base::utf16_to_utf8(std::u16string_view(src, src_len), converted);
  const int set = cef_string_utf8_set(converted.data(), converted.size(), output, 1);
  return valid && set ? 1 : 0;
}

QV_CEF_EXPORT cef_string_userfree_utf16_t cef_string_userfree_utf16_alloc() {
  // Zeroed, so str and dtor start null and the string can be set or cleared straight away; null
  // when memory ran out.
  return static_cast<cef_string_userfree_utf16_t>(std::calloc(1, sizeof(cef_string_utf16_t)));
}

QV_CEF_EXPORT void cef_string_userfree_utf16_free(cef_string_userfree_utf16_t str) {
  if (str == nullptr) return;
  // The text goes before the structure that points to it; the structure itself must come from
  // cef_string_userfree_utf16_alloc.
  cef_string_utf16_clear(str);
  std::free(str);
}

QV_CEF_EXPORT cef_string_list_t cef_string_list_alloc() {
  return reinterpret_cast<cef_string_list_t>(new StringList());
}

QV_CEF_EXPORT size_t cef_string_list_size(cef_string_list_t list) {
  return list == nullptr ? 0 : list_of(list)->items.size();
}

QV_CEF_EXPORT int cef_string_list_value(cef_string_list_t list, size_t index, cef_string_t* value) {
  if (list == nullptr || value == nullptr) return 0;
  const auto& items = list_of(list)->items;
  if (index >= items.size()) return 0;
  // The caller gets a copy it owns, untouched by later changes to the list. An empty item answers
  // 1 with a null str.
  return cef_string_utf16_set(items[index].data(), items[index].size(), value, 1);
}

QV_CEF_EXPORT void cef_string_list_append(cef_string_list_t list, const cef_string_t* value) {
  if (list == nullptr) return;
  auto& items = list_of(list)->items;
  // A null value still adds an entry, an empty one, so indices keep step with the appends.
  if (value == nullptr || value->str == nullptr) {
    items.emplace_back();
  } else {
    items.emplace_back(value->str, value->length);
  }
}

QV_CEF_EXPORT void cef_string_list_clear(cef_string_list_t list) {
  if (list != nullptr) list_of(list)->items.clear();
}

QV_CEF_EXPORT void cef_string_list_free(cef_string_list_t list) {
  // Deleting null does nothing, so a null list needs no test.
  delete list_of(list);
}

QV_CEF_EXPORT cef_string_list_t cef_string_list_copy(cef_string_list_t list) {
  if (list == nullptr) return nullptr;
  // Copies the strings too, so the two lists are independent and each needs its own
  // cef_string_list_free.
  return reinterpret_cast<cef_string_list_t>(new StringList(*list_of(list)));
}

}  // extern "C"
