// Whether a page's document says how it is encoded, for reading one that does not as UTF-8 (the
// browser's own default for it is windows-1252 over HTTP): its Content-Type, a byte order mark,
// or a charset declared in its markup where a browser's prescan finds one (the first 1024 bytes).
// Pure functions, any thread.
#pragma once

#include <string>
#include <string_view>

namespace qv::chromium {

// A header's name is Content-Type (any case).
bool names_content_type(std::string_view header_name);

// A Content-Type whose document may declare its own charset in its markup: HTML or XHTML.
bool is_markup_type(std::string_view content_type);

// The Content-Type names a charset (a "charset=" parameter, any case).
bool names_charset(std::string_view content_type);

// The document's first bytes declare its encoding: a byte order mark, or a <meta> within the
// first 1024 bytes whose attributes name a charset (charset=..., or http-equiv content with
// "charset=").
bool markup_declares_charset(std::string_view head);

// The Content-Type with UTF-8 named.
std::string with_utf8_charset(std::string_view content_type);

}  // namespace qv::chromium
