// Small helpers that write JSON text, and the base64 text of bodies, for DevTools commands. Pure
// functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace qv::chromium {

// Appends utf8 as a JSON string literal (with its quotes). Each maximal ill-formed UTF-8
// subsequence is written as one U+FFFD, so the result is always valid JSON text.
void append_json_string(std::string& out, std::string_view utf8);

std::string json_string(std::string_view utf8);

// Bytes as standard base64 (with padding), as DevTools takes a body.
std::string base64_text(std::string_view bytes);

}  // namespace qv::chromium
