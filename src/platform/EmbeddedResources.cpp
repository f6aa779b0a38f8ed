/*
 * Looks a resource up in the compiled-in table with both names lowercased; with the table empty
 * every lookup gives nullptr.
 */
#include "platform/EmbeddedResources.h"

#include <array>

#include "platform/Text.h"

namespace nuv::platform {
namespace {
// No resources are compiled in.
constexpr std::array<EmbeddedResource, 0> kResources{};
}  // namespace

const EmbeddedResource* FindEmbeddedResource(const std::string& name) {
  const std::string wanted = LowerAscii(name);
  for (const auto& r : kResources) {
    if (LowerAscii(r.name) == wanted) return &r;
  }
  return nullptr;
}

}  // namespace nuv::platform
