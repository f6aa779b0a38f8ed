#pragma once
#include <cstddef>
#include <string>

namespace nuv::platform {

// Raw-data resources compiled into the program. The updater carries none today; the
// table exists so that saveResourceToFile behaves as it does where resources are used.
struct EmbeddedResource {
  const char* name;
  const unsigned char* data;
  size_t size;
};

// The resource of that name (case-insensitive, as resource names are), or nullptr.
const EmbeddedResource* FindEmbeddedResource(const std::string& name);

}  // namespace nuv::platform
