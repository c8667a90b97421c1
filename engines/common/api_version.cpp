/*
 * The first call pins its version whatever the entry, even one answered with null; a negative
 * version pins nothing.
 */
#include "common/api_version.h"

namespace qv::engine_common {

const char* ApiVersion::hash(int version, int entry, const char* api_hash, const char* commit) {
  if (version_ < 0) {
    version_ = version;
  } else if (version_ != version) {
    return nullptr;
  }
  switch (entry) {
    case 0:
    case 1:
      return api_hash;
    case 2:
      return commit;
    default:
      return nullptr;
  }
}

}  // namespace qv::engine_common
