// The HTTP client's tests share one client set up as a run sets up its own, and
// the reply-body tests one that runs each case in both body modes.
#pragma once

#include <gtest/gtest.h>

#include <string>

#include "core/net/http/http_client.h"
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

// Tests of reply bodies, each run with the body in memory and captured to a file.
class HttpBodyTest : public ::testing::Test {
 protected:
  HttpBodyTest() { http.TimeOut = 5000; }
  // Runs `get` once with the body in memory and once captured to a file.
  template <typename F>
  void InBothModes(F&& get) {
    for (const bool to_file : {false, true}) {
      SCOPED_TRACE(to_file ? "body to file" : "body to string");
      http.InputFileMode = to_file;
      http.Body = to_file ? dir.Path("body") : "";
      get(to_file);
    }
  }
  std::string BodyOf(bool to_file) const {
    return to_file ? ReadFileBytes(dir.Path("body")) : http.Body;
  }
  THttpClient http;
  TempDir dir;
};

}  // namespace pellora::testing
