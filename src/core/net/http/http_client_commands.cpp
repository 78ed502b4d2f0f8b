/*
 * Gives each HTTP method a public command: it stores the method's data or URI argument in the
 * exchange, then Run sets the command and URL and starts the request loop. Commands without data
 * leave in place whatever send data and URI argument an earlier command stored.
 */
#include "core/net/http/http_client.h"

#include "core/net/url/url_codec.h"

// The commands: each sets what its request carries and runs the request loop.

namespace pellora {

void THttpClient::Get(const std::string& url) {
  Run(CmdType::CmdGET, url);
}
void THttpClient::Options(const std::string& url) {
  Run(CmdType::CmdOPTIONS, url);
}
void THttpClient::Head(const std::string& url) {
  Run(CmdType::CmdHEAD, url);
}
void THttpClient::Delete(const std::string& url) {
  Run(CmdType::CmdDELETE, url);
}

void THttpClient::Post(const std::string& url, const std::string& data) {
  // Data is URL-encoded only when UrlEncode is set and OutputFileMode is off; otherwise it goes
  // unchanged.
  exchange_.SetSendData(UrlEncode && !OutputFileMode ? TUrlCodec::Encode(data) : data);
  Run(CmdType::CmdPOST, url);
}

void THttpClient::Put(const std::string& url, const std::string& data) {
  exchange_.SetSendData(data);
  Run(CmdType::CmdPUT, url);
}

void THttpClient::Patch(const std::string& url, const std::string& data) {
  exchange_.SetSendData(data);
  Run(CmdType::CmdPATCH, url);
}

// Copy, Move, Link and UnLink carry their second URI as the exchange's URI argument.
void THttpClient::Copy(const std::string& url, const std::string& uri) {
  exchange_.SetUriArgument(uri);
  Run(CmdType::CmdCOPY, url);
}

void THttpClient::Move(const std::string& url, const std::string& uri) {
  exchange_.SetUriArgument(uri);
  Run(CmdType::CmdMOVE, url);
}

void THttpClient::Link(const std::string& url, const std::string& uri) {
  exchange_.SetUriArgument(uri);
  // Link and UnLink take no data from the caller; their send data is the fixed text "Send.dat".
  exchange_.SetSendData("Send.dat");
  Run(CmdType::CmdLINK, url);
}

void THttpClient::UnLink(const std::string& url, const std::string& uri) {
  exchange_.SetUriArgument(uri);
  exchange_.SetSendData("Send.dat");
  Run(CmdType::CmdUNLINK, url);
}

void THttpClient::Trace(const std::string& url, const std::string& data) {
  exchange_.SetSendData(data);
  Run(CmdType::CmdTRACE, url);
}

void THttpClient::Wrapped(const std::string& url, const std::string& data) {
  exchange_.SetSendData(data);
  Run(CmdType::CmdWRAPPED, url);
}

}  // namespace pellora
