// Finding a file beside the object that holds some code: the test program finds itself beside
// itself, by an absolute path, and a name that is not there is a failure naming the path.
#include "base/beside_this_library.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <string>

namespace qv::base {
namespace {

void marker() {}

TEST(FileBesideObject, FindsWhatIsThereByItsAbsolutePathAndNamesWhatIsNot) {
  char self[PATH_MAX] = {};
  ASSERT_GT(::readlink("/proc/self/exe", self, sizeof self - 1), 0);
  const std::string program = self;
  const std::string name = program.substr(program.rfind('/') + 1);
  const Result<std::string> found =
      file_beside_object_of(reinterpret_cast<const void*>(&marker), name);
  ASSERT_TRUE(found.ok()) << found.status().reason();
  EXPECT_EQ(*found, program);
  const Result<std::string> missing =
      file_beside_object_of(reinterpret_cast<const void*>(&marker), "no-such-file.so");
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.status().reason().find("/no-such-file.so"), std::string::npos);
}

}  // namespace
}  // namespace qv::base
