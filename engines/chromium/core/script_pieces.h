// A script too long for one DevTools message. The headless shell reads at most 100 MB a message
// from its pipe and, handed a longer one, stops reading its pipe for good: no command after it
// ran and no frame came again. A long script therefore goes in pieces, each pushed onto a global
// of the page's, and a last expression joins them, removes the global and runs the whole in the
// page's global scope (an indirect eval, as Runtime.evaluate runs it). Pure; any thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace qv::chromium {

// Pieces of at most this many bytes of the script: escaped for JSON (at most six bytes a byte,
// for control characters) each message stays well under the shell's 100 MB.
inline constexpr size_t kScriptPieceBytes = 8u << 20;

// The expressions to evaluate, in order: `expression` itself when it is no longer than
// `piece_bytes`; else one push per piece (never cutting a UTF-8 sequence) and the one that runs
// them joined, whose result and exception are the script's own.
std::vector<std::string> script_in_pieces(std::string_view expression,
                                          size_t piece_bytes = kScriptPieceBytes);

}  // namespace qv::chromium
