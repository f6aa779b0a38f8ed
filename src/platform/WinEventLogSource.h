#pragma once
// The event log source of the Application log (built on Windows only): where the Event Viewer
// finds the texts of the source's entries.
#include <cstdint>
#include <optional>
#include <string>

namespace nuv::platform {

// What the registry holds for a source.
struct TEventLogSourceRegistration {
  std::string messageFile;     // EventMessageFile: the file carrying the message table
  std::uint32_t typesSupported;  // TypesSupported: the entry types the source writes
};

// Registers the source under HKLM\SYSTEM\CurrentControlSet\Services\EventLog\Application:
// its entries' texts come from the message table inside messageFile (the program itself),
// and it writes information and error entries. Re-registering overwrites the values.
// Throws std::system_error with the registry's error (access denied without rights).
void RegisterEventLogSource(const std::string& source, const std::string& messageFile);

// Removes the source's key. False when there was none; throws std::system_error otherwise.
bool RemoveEventLogSource(const std::string& source);

// The source's registration; nothing when the source is not registered.
std::optional<TEventLogSourceRegistration> EventLogSourceRegistration(const std::string& source);

// The text an entry written with `text` shows when read through messageFile's message table,
// as the Event Viewer does. Throws std::system_error when the file or its message is missing.
std::string EventMessageText(const std::string& messageFile, const std::string& text);

}  // namespace nuv::platform
