// A script too long for one of the shell's DevTools messages goes in pieces: the pieces put
// together are the script, byte for byte; no piece cuts a UTF-8 sequence; each message stays
// under the shell's limit; a short script goes as it is.
#include "core/script_pieces.h"

#include <gtest/gtest.h>

#include <string>

#include "core/json_text.h"

namespace qv::chromium {
namespace {

// The piece inside `push` as the page gets it: the JSON string between "push(" and ");".
std::string piece_of(const std::string& push) {
  const size_t open = push.find(".push(") + 6;
  const std::string literal = push.substr(open, push.size() - open - 2);
  // Decoding JSON here would need the library; the pieces below hold nothing JSON escapes but
  // the quotes and backslashes this undoes.
  std::string out;
  for (size_t i = 1; i + 1 < literal.size(); ++i) {
    if (literal[i] == '\\') ++i;
    out += literal[i];
  }
  return out;
}

TEST(ScriptPieces, AShortScriptGoesAsItIs) {
  EXPECT_EQ(script_in_pieces("window.play()", 64), std::vector<std::string>{"window.play()"});
  const std::string exactly(64, 'x');
  EXPECT_EQ(script_in_pieces(exactly, 64), std::vector<std::string>{exactly});
}

TEST(ScriptPieces, ALongScriptGoesInPiecesThatMakeItUpWhole) {
  // Two-, three- and four-byte characters, quotes and backslashes, at every offset of a piece.
  std::string script;
  for (int i = 0; i < 400; ++i) script += "a\xC3\xA9\\\"\xE2\x82\xAC\xF0\x9F\x98\x80;";
  const std::vector<std::string> pieces = script_in_pieces(script, 37);
  ASSERT_GE(pieces.size(), 4u);
  EXPECT_EQ(pieces.front(), "globalThis.__qvScriptPieces = [];");
  EXPECT_EQ(pieces.back(),
            "(() => { const s = globalThis.__qvScriptPieces.join(''); delete "
            "globalThis.__qvScriptPieces; return (0, eval)(s); })()");
  std::string whole;
  for (size_t i = 1; i + 1 < pieces.size(); ++i) {
    ASSERT_TRUE(pieces[i].starts_with("globalThis.__qvScriptPieces.push(\"")) << pieces[i];
    const std::string piece = piece_of(pieces[i]);
    EXPECT_LE(piece.size(), 37u);
    EXPECT_FALSE(piece.empty());
    // No piece starts inside a character.
    EXPECT_NE(static_cast<unsigned char>(piece[0]) & 0xC0, 0x80) << "piece " << i;
    whole += piece;
  }
  EXPECT_EQ(whole, script);
}

TEST(ScriptPieces, EveryMessageStaysUnderTheShellsLimit) {
  // The worst a byte escapes to: a control character, six bytes.
  const std::string script(3 * kScriptPieceBytes + 5, '\x01');
  for (const std::string& expression : script_in_pieces(script)) {
    EXPECT_LT(json_string(expression).size(), size_t{100} << 20);
  }
}

}  // namespace
}  // namespace qv::chromium
