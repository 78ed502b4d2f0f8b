// THttpClient::ParseURL on any URL, as a job or a redirect hands it over; no
// connection is made.
#include <stdexcept>
#include <string>

#include "core/net/http/http_client.h"
#include "fuzz_check.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static pellora::THttpClient client;
  client.Host.clear();
  client.Port = 0;
  client.SetCurrentUrl(std::string(pellora::fuzz::Text(data, size)));
  try {
    client.ParseURL();
    pellora::fuzz::Check(client.RequestPath().starts_with('/') || client.RequestPath().empty(),
                         "a request path starts with /");
    pellora::fuzz::Check(client.Port <= 65535, "a port fits 16 bits");
  } catch (const std::runtime_error&) {
    // "Empty URL", a port that is no number: the client's own reasons.
  }
  return 0;
}
