#pragma once
// The owners of sd-bus objects in the platform layer: a bus connection, a message and an
// error. Only the POSIX implementation files include this.
#include <systemd/sd-bus.h>

#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

namespace nuv::platform {

// A connection; the last reference flushes what is queued and closes it.
struct SdBusCloser {
  void operator()(sd_bus* bus) const { sd_bus_flush_close_unref(bus); }
};
using SdBus = std::unique_ptr<sd_bus, SdBusCloser>;

struct SdBusMessageUnref {
  void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using SdBusMessage = std::unique_ptr<sd_bus_message, SdBusMessageUnref>;

// The error a call fills in, freed with its owner.
class SdBusError {
 public:
  SdBusError() = default;
  ~SdBusError() { sd_bus_error_free(&error_); }
  SdBusError(const SdBusError&) = delete;
  SdBusError& operator=(const SdBusError&) = delete;

  sd_bus_error* get() { return &error_; }
  // The bus's message, or the text of the call's result r (a negative errno) without one.
  std::string Text(int r) const {
    if (error_.message != nullptr) return error_.message;
    return std::system_category().message(-r);
  }

 private:
  sd_bus_error error_ = SD_BUS_ERROR_NULL;
};

// A connection to the system bus; empty when there is none, with the negative errno in
// *result when asked for.
inline SdBus OpenSystemBus(int* result = nullptr) {
  sd_bus* raw = nullptr;
  const int r = sd_bus_open_system(&raw);
  if (result != nullptr) *result = r;
  return SdBus(r < 0 ? nullptr : raw);
}

// A string property of an object; empty when the call fails.
inline std::optional<std::string> GetStringProperty(sd_bus* bus, const char* destination, const char* path,
                                                    const char* interface, const char* member) {
  SdBusError error;
  char* raw = nullptr;
  if (sd_bus_get_property_string(bus, destination, path, interface, member, error.get(), &raw) < 0) return std::nullopt;
  const std::unique_ptr<char, decltype(&std::free)> value(raw, &std::free);
  if (value == nullptr) return std::nullopt;
  return std::string(value.get());
}

}  // namespace nuv::platform
