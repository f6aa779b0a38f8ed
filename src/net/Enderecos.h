#pragma once
#include <string>

namespace nuv::net {

// An address as it may be shown in a message or a log: a user name and password written into
// it ("http://user:pass@host/...") are left out, everything else is kept.
std::string EnderecoSemCredenciais(const std::string& url);

// True when the address is fetched without transport security (http:// or ftp://, any case).
bool EnderecoSemTls(const std::string& url);

}  // namespace nuv::net
