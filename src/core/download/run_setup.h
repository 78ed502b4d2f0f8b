#pragma once

#include <cstdint>
#include <string>

#include "core/net/http/header_info.h"

namespace pellora {

struct TSettings;
class THttpClient;
class TStreamSocket;
struct THttpRequest;

// What a run needs from the settings, read once when it is made: a plain value the
// engine keeps for the whole run and hands to its connections and requests, so no
// front-end sets up an HTTP client of its own. MakeRunSetup gives the values; a default
// value is a run with nothing switched on.
struct TRunSetup {
  // The transfers.
  // Transfers at once: fetch threads, each one transfer at a time. Over HTTP/2 they
  // are streams of one connection; HTTP/1.x connections stand at most
  // kMaxHttp1Connections at once.
  int32_t Connections = 1;
  static constexpr int32_t kMaxHttp1Connections = 16;
  int32_t Retries = 0;            // further tries after a failure worth another try
  int32_t RequestIntervalMs = 0;  // least time between two request starts, all threads
  bool KeepAlive = false;         // one connection keeps its http connection between files
  int32_t RateLimitKiBs = 0;      // most KiB per second all threads receive together; 0: none
  bool Http2 = false;             // https connections offer HTTP/2
  // How the run's connections and requests talk to servers.
  std::string Proxy;  // empty: straight to the server
  uint32_t ProxyPort = 0;
  bool ProxySwitchedOn = false;  // the proxy option is on: connection errors mention it
  uint32_t TimeOutMs = 0;
  THeaderInfo HeaderInfo;     // User-Agent, From and Referer; credentials when switched on
  std::string TrustedCaFile;  // extra trusted CA certificates; empty: the system's only
  std::string CookieFile;     // cookies for the run's start; empty: none
  // The course of the run.
  bool AutoSlash = false;        // "/" after the From base directory
  bool SkipExisting = false;     // no request for a number whose local file exists
  bool PackNumbers = false;      // missing files use up no local number
  bool StoreErrorPages = false;  // a missing file's error page is stored as the file
  bool AskAfterMissing = false;  // the user is asked after each missing file
  int32_t StopAfterMissing = 0;  // the run ends after this many missing in a row; 0: never
  // The run first asks for a number no file can have; a 200 reply just like that
  // one's is a missing file (see TPlaceholder).
  bool DetectPlaceholders = false;
  // What the front-end asks for, not a setting.
  bool DigestFiles = false;  // each stored file's SHA-256, taken as its bytes are written

  // Sets up one connection of a run: where it connects, how long it waits.
  void ApplyToConnection(TStreamSocket& socket) const;
  // Sets up what a run's requests carry. Cookies, kept connections and where the
  // body goes are the fetcher's.
  void ApplyToRequest(THttpRequest& request) const;
  // Both, for a client that is its own connection.
  void ApplyTo(THttpClient& client) const;
};

// The set-up of a run with these settings: the proxy only when it is switched on,
// credentials only when authorization is, the header texts always. Every reader of
// the settings brought them into their keys' ranges: they are taken as they are.
TRunSetup MakeRunSetup(const TSettings& settings);

}  // namespace pellora
