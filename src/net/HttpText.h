#pragma once
// What the HTTP transfers share whatever library carries them: texts of their failures and
// the reading of a response's charset.
#include <cstddef>
#include <string>

namespace nuv::net::detail {

// Largest body that HttpGetBytes and HttpGetText keep in memory.
inline constexpr std::size_t kMaxTextBytes = 64u * 1024u * 1024u;

inline bool IsSuccess(long status) { return status >= 200 && status <= 299; }

// "Resposta HTTP <status> (<url without credentials>)".
std::string StatusText(long status, const std::string& url);
// The refusal of a text body over kMaxTextBytes.
std::string TextTooLargeText(const std::string& url);
// The charset parameter of a Content-Type value, lower case; empty when absent.
std::string CharsetOf(const std::string& contentType);
// "username:password" in base64, for a Basic authorisation header.
std::string Base64(const std::string& in);

}  // namespace nuv::net::detail
