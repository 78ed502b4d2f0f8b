// The HTTP client's tests share one client set up as a run sets up its own.
#pragma once

#include <gtest/gtest.h>

#include "core/net/http_client.h"
#include "net/test_http_server.h"

namespace pellora::testing {

class HttpClientTest : public ::testing::Test {
 protected:
  HttpClientTest() {
    http.TimeOut = 5000;
    http.HeaderInfo.LocalMailAddress = "Pellora";
  }
  THttpClient http;
  TempDir dir;
};

}  // namespace pellora::testing
