/*
 * Checks how parse_frames_options turns an argument list into options, a refusal with an error
 * text, or a request for help. The table sends each row through the parser and compares every
 * field it names for accepted rows, while refused rows need only some error text. Separate tests
 * cover how --straight depends on --raw and how help ranks among other arguments.
 */
#include "frames_options.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace qv::frames {
namespace {

// A row of the table. The defaults are what the parser must give when an argument is absent:
// counting mode, no directory, every frame and no first. In refused rows they are not looked at.
struct OptionsCase {
  std::vector<std::string> args;
  bool accepted;
  OutputMode mode = OutputMode::kCount;
  std::string dir = {};
  uint64_t every = 1;
  std::optional<uint64_t> first = std::nullopt;
};

TEST(FramesOptionsTest, StraightAlphaGoesWithRawOnly) {
  const ParsedOptions straight = parse_frames_options({"--raw", "--straight"});
  ASSERT_TRUE(straight.options.has_value()) << straight.error;
  EXPECT_EQ(straight.options->raw_alpha, Alpha::kStraight);
  const ParsedOptions raw = parse_frames_options({"--raw"});
  ASSERT_TRUE(raw.options.has_value()) << raw.error;
  EXPECT_EQ(raw.options->raw_alpha, Alpha::kPremultiplied);
  // Refused with no mode at all and with the other mode, in the same words. Naming the type of the
  // first list lets the second be plain braces.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"--straight"}, {"--png", "o", "--straight"}}) {
    const ParsedOptions refused = parse_frames_options(args);
    EXPECT_FALSE(refused.options.has_value()) << args.back();
    EXPECT_EQ(refused.error, "--straight goes with --raw");
  }
}

TEST(FramesOptionsTest, Table) {
  // The rows show that the order of arguments is free, that --every and --first need --png, and
  // that numbers must be whole: "2x" and an empty text are refused, as is 0 for --every. The long
  // row of nines is beyond the largest uint64_t, 18446744073709551615.
  const OptionsCase cases[] = {
      {{}, true},
      {{"--raw"}, true, OutputMode::kRaw},
      {{"--png", "out"}, true, OutputMode::kPng, "out"},
      {{"--png", "out", "--every", "25"}, true, OutputMode::kPng, "out", 25},
      {{"--first", "3", "--png", "a b"}, true, OutputMode::kPng, "a b", 1, 3},
      {{"--png", "o", "--every", "2", "--first", "5"}, true, OutputMode::kPng, "o", 2, 5},
      {{"--png"}, false},
      {{"--png", ""}, false},
      {{"--png", "o", "--raw"}, false},
      {{"--raw", "--every", "2"}, false},
      {{"--first", "2"}, false},
      {{"--png", "o", "--every", "0"}, false},
      {{"--png", "o", "--every", "-1"}, false},
      {{"--png", "o", "--every", "2x"}, false},
      {{"--png", "o", "--every", ""}, false},
      {{"--png", "o", "--first", "99999999999999999999999"}, false},
      {{"--jpeg", "o"}, false},
      {{"out"}, false},
  };
  for (const OptionsCase& c : cases) {
    std::string joined;
    // Brackets keep an empty argument visible in a failure message: "--png" and "" show as
    // "[--png][]".
    for (const std::string& arg : c.args) joined += "[" + arg + "]";
    const ParsedOptions parsed = parse_frames_options(c.args);
    EXPECT_FALSE(parsed.help) << joined;
    // A fatal check, because the lines below read through the optional.
    ASSERT_EQ(parsed.options.has_value(), c.accepted) << joined << " " << parsed.error;
    if (!c.accepted) {
      EXPECT_FALSE(parsed.error.empty()) << joined;
      continue;
    }
    EXPECT_EQ(parsed.options->mode, c.mode) << joined;
    EXPECT_EQ(parsed.options->png_dir, c.dir) << joined;
    EXPECT_EQ(parsed.options->every, c.every) << joined;
    EXPECT_EQ(parsed.options->first, c.first) << joined;
  }
}

TEST(FramesOptionsTest, HelpAmongValidArguments) {
  EXPECT_TRUE(parse_frames_options({"-h"}).help);
  EXPECT_TRUE(parse_frames_options({"--raw", "--help"}).help);
  EXPECT_TRUE(parse_frames_options({"--png", "o", "--help"}).help);
  // Arguments are read in order: a refused one comes first.
  EXPECT_FALSE(parse_frames_options({"--bogus", "--help"}).help);
}

}  // namespace
}  // namespace qv::frames
