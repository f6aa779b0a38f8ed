#pragma once
#include <string>

namespace nuv::platform {

// Opens a TCP connection to host:port and closes it at once, sending nothing; true when
// the connection completed within the time-out.
bool TcpConnectTest(const std::string& host, int port, long timeoutMs);

}  // namespace nuv::platform
