#pragma once

namespace nuv::platform {

// A process-wide request to stop: raised by a stop signal (or the service's stop hook) and
// read by long operations, which abandon what can be abandoned (a transfer in progress)
// and start nothing new. Lock-free and async-signal-safe.
void RequestStop(int signal) noexcept;
bool StopRequested() noexcept;
// The signal that raised the request, or 0.
int StopSignal() noexcept;
// Clears the request (tests; a service that starts again after a refused stop).
void ResetStopRequest() noexcept;

}  // namespace nuv::platform
