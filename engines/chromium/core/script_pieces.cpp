/*
 * Splits a long script into expressions that rebuild it in the page: the first makes an empty
 * array, the next push the pieces, the last joins and runs them, so they must be evaluated in
 * order.
 */
#include "core/script_pieces.h"

#include "core/json_text.h"

namespace qv::chromium {
namespace {

constexpr std::string_view kPieces = "globalThis.__qvScriptPieces";

bool continues_a_character(char byte) {
  return (static_cast<unsigned char>(byte) & 0xC0) == 0x80;
}

}  // namespace

std::vector<std::string> script_in_pieces(std::string_view expression, size_t piece_bytes) {
  // A piece under four bytes might not hold one whole UTF-8 character.
  if (expression.size() <= piece_bytes || piece_bytes < 4) return {std::string(expression)};
  std::vector<std::string> out;
  out.push_back(std::string(kPieces) + " = [];");
  size_t at = 0;
  while (at < expression.size()) {
    size_t end = at + piece_bytes < expression.size() ? at + piece_bytes : expression.size();
    while (end < expression.size() && end > at && continues_a_character(expression[end])) --end;
    std::string push = std::string(kPieces) + ".push(";
    append_json_string(push, expression.substr(at, end - at));
    push += ");";
    out.push_back(std::move(push));
    at = end;
  }
  // The global is deleted before the eval, so it is gone even if the script throws.
  out.push_back("(() => { const s = " + std::string(kPieces) + ".join(''); delete " +
                std::string(kPieces) + "; return (0, eval)(s); })()");
  return out;
}

}  // namespace qv::chromium
