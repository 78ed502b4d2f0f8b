#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "core/net/cookies/cookie_jar.h"
#include "core/net/http/header_info.h"

namespace pellora {

class TBodySink;

enum class CmdType : uint8_t {
  CmdGET = 0,
  CmdOPTIONS,
  CmdHEAD,
  CmdPOST,
  CmdPUT,
  CmdPATCH,
  CmdCOPY,
  CmdMOVE,
  CmdDELETE,
  CmdLINK,
  CmdUNLINK,
  CmdTRACE,
  CmdWRAPPED,
};

// What a request carries and where its reply goes, apart from any connection: an
// exchange runs it over whichever connection it is lent.
struct THttpRequest {
  // With InputFileMode the path of the file that receives the body, otherwise the body.
  std::string Body = "Default.htm";
  // With OutputFileMode the path of the file that receives the header, otherwise it.
  std::string Header = "Head.txt";
  THeaderInfo HeaderInfo;
  bool InputFileMode = false;
  bool OutputFileMode = false;
  bool UrlEncode = true;  // POST data is form-encoded
  // Ask the server to keep the connection ("Connection: keep-alive") and send the
  // next request to the same server over it when the reply allowed that and had a
  // known length. Off: one connection per request, as the request bytes have always
  // been.
  bool KeepConnection = false;
  // Where the Set-Cookie lines of every reply, redirects included, are kept and the
  // Cookie header of every request comes from. A request has a jar of its own; the
  // requests of a run share the run's. Null: no cookies are kept or sent.
  std::shared_ptr<TCookieJar> Cookies = std::make_shared<TCookieJar>();
  // The same for https connections only, whatever KeepConnection says: over TLS no
  // request bytes are fixed, and a handshake per file costs more than most files.
  bool KeepSecureConnection = false;
  // Resuming a body (file mode only, where Body holds its first ResumeFrom bytes): a
  // GET with ResumeFrom > 0 and a validator (the ETag or Last-Modified of the reply
  // those bytes came from) asks for the rest ("Range: bytes=N-") if the file is
  // still that version ("If-Range"). A 206 with exactly the rest is appended; a 200
  // is the whole file again; any other answer to the range (a 206 at another
  // offset, a 416, ...) is dropped unread and the whole file asked for at once
  // without a range, which clears both. Without them the request is as always.
  int64_t ResumeFrom = 0;
  std::string ResumeValidator;
  // The whole file's length as the reply those bytes came from announced it (-1:
  // not known): a 206 that gives another total is of another file, and refused
  // like a 206 at another offset.
  int64_t ResumeTotal = -1;
  // Asks for the first byte of the body only ("Range: bytes=0-0"; a GET that
  // resumes nothing): enough to learn that a file is there and how long it is. A
  // server that ignores ranges answers 200 with the whole body.
  bool FirstByteOnly = false;
  // Bytes of the Body file kept before this reply's body is appended; 0 truncates as
  // today. Set for each reply from what it answers to ResumeFrom.
  int64_t BodyKeepBytes = 0;
  // When set (not owned), every reply's body goes where it says instead of to Body.
  TBodySink* Sink = nullptr;
  // What comes where a reply belongs and has no status line (see ParseStatusLine) is
  // a failure of the connection, ESockError, not a reply with code 0.
  bool RefuseNonHttpReplies = false;
};

}  // namespace pellora
