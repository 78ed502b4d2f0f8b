#!/usr/bin/python3
"""A scriptable, deliberately hostile HTTP/2 server for the tests (TLS, ALPN "h2" only).

Usage:
  h2_test_server.py --cert CERT.pem --key KEY.pem --log REQUESTS.jsonl
                    [--max-concurrent-streams N] [--initial-window N]
                    [--no-window-update] [--no-settings-ack] [--lifetime SECONDS]

Listens on 127.0.0.1, port 0, and prints "PORT <n>" as its first line on stdout. Runs
until stdin closes, SIGTERM, or --lifetime seconds (default 1800) have passed.

Connection options (they hold before any request arrives, so they are the server's):
  --max-concurrent-streams N  SETTINGS_MAX_CONCURRENT_STREAMS (default 100)
  --initial-window N          SETTINGS_INITIAL_WINDOW_SIZE for what clients send
  --no-window-update          never sends WINDOW_UPDATE: a request body's window,
                              once used (or 0 from the start), never reopens
  --no-settings-ack           never acknowledges the client's SETTINGS

What a request gets depends on its :path alone, so one server serves a table of cases.

  [/<option>=<value>]...<name>[?<option>=<value>&...]

Leading path segments holding "=" and the query are options (percent-decoded; the query
wins). What remains is <name>, which seeds the body: any name is a file. The body of
<name> is SHA-256(<name> "/" <k>) for the 32-byte blocks k = 0, 1, ... cut to its size,
so the same name always has the same bytes. Names of the form

  /redirect/<code>/<target>              <code> with "Location: /<target>"
  /redirect/<code>/port/<p>/<target>     ... "Location: https://127.0.0.1:<p>/<target>"
  /redirect/<code>/http-port/<p>/<target> ... "Location: http://127.0.0.1:<p>/<target>"

are redirects instead; <target> keeps its own options and query, and only the leading
option segments before /redirect apply to the redirect itself.

A file reply has content-length, ETag, Last-Modified, Accept-Ranges; it honours
"Range: bytes=A-", "bytes=A-B" and "bytes=-N" (206, or 416 beyond the end), unless an
If-Range matches neither the ETag nor the Last-Modified date (then 200, whole file).
HEAD gets the headers only. A request with a body is answered once its body has ended.

Options (sizes take a k or m suffix for KiB and MiB):
  size=N          body size (default 4096)
  status=N        reply with this status (no range handling); 204 and 304 have no body
  etag=T          ETag "T" instead of the computed one; etag=none sends none
  ranges=no       ignore Range, send no Accept-Ranges
  length=N|none   content-length N instead of the body's size, or none at all
  delay=MS        wait MS milliseconds before anything is sent
  interim=C[,C]   send these 1xx replies first (103 carries a Link header)
  trailers=1      end with trailers (x-checksum: SHA-256 hex of the body)
  auth=U:P        401 with "WWW-Authenticate: Basic realm=test" unless the request has
                  "Authorization: Basic base64(U:P)"
  cookie=C        add "Set-Cookie: C" (repeatable); any request Cookie fields come back
                  joined by "; " in x-echo-cookie
  echo=1          the body is the request's own body (its first 64 KiB)
  missing=N[,N]   404 for names whose last run of digits (7 in /run/img007.jpg) is one
                  of these numbers: holes in a numbered run
  only=N[,N]      the misbehaving options (refuse, flood, goaway, delay, reset, stall,
                  trickle, interim, length, status) hold only for names whose last run
                  of digits is one of these numbers, as missing= reads them; other names
                  are served plainly: one file of a numbered run misbehaves
  first=K         the misbehaving options hold only for the first K requests for this
                  exact :path (with only=, of those names): its retry is served plainly
  refuse=K        the first K requests for this exact :path get RST_STREAM
                  REFUSED_STREAM before any header; later ones are served
  reset=CODE      RST_STREAM with CODE (a number or a name such as CANCEL,
                  INTERNAL_ERROR) after `after` body bytes ...
  after=K|start   ... K bytes (default 0: right after the headers); start: before them
  goaway=L        GOAWAY with last-stream-id L (a number, self = this stream, prev = this
                  stream - 2) and the code goaway-code=CODE (default NO_ERROR). When L
                  covers this stream it goes out after this reply, otherwise at once and
                  this stream is never answered. Streams up to L still finish; those above
                  it, and any opened later, are ignored; then the connection closes.
  stall=headers   never send anything; the stream stays open
  stall=K         send the headers and K body bytes, then nothing more
  trickle=B       send the body B bytes at a time, every=MS apart (default 100)
  flood=KIND      with count=N:
                    settings      N empty SETTINGS frames before the reply (default 1000)
                    ping          N PING frames before the reply (default 1000)
                    rst           the headers, then N RST_STREAM (CANCEL) on this stream
                    continuation  HEADERS without END_HEADERS, then N CONTINUATION frames
                                  of 1 KiB literal headers (default 10000, at most 10^6);
                                  the block never ends, the connection carries nothing else
                    hpack         one bomb=B byte header (default 4000) that enters the
                                  HPACK table, then referenced N times (default 10000)
                    headers       N distinct headers of 74 bytes each (default 10000)

Options combine; in time they act in this order: refuse, flood=settings|ping, an early
goaway, delay, reset with after=start, stall=headers, interim, the headers (with the
hpack and headers floods, or the continuation flood instead), flood=rst, the body
(trickle, stall=K, reset), trailers, a goaway after the reply.

Log (--log), one JSON object a line, flushed per line; every string holds bytes
(non-ASCII bytes as \\u00XX):
  {"kind":"connection","connection":C,"alpn":"h2"}   (alpn null: the client did not
                                                      offer h2 and was dropped)
  {"kind":"request","connection":C,"stream":S,"method":M,"path":P,"authority":A,
   "scheme":S,"headers":[[name,value],...]}
  {"kind":"body","connection":C,"stream":S,"bytes":N,"data":D}  (at the request's end
                                                      when it had a body; D: 64 KiB at most)
  {"kind":"reset","connection":C,"stream":S,"code":N}  (the client reset a stream)
  {"kind":"goaway","connection":C,"stream":L,"code":N} (the client sent GOAWAY)
"""

import argparse
import base64
import email.utils
import hashlib
import json
import os
import re
import select
import signal
import socket
import ssl
import struct
import sys
import threading
import time
import traceback
import urllib.parse

import h2.config
import h2.connection
import h2.events
import h2.exceptions
import h2.settings

WAIT = object()  # a reply's step yields this to wait for the client (window, body)

MISBEHAVIOURS = ("refuse", "flood", "goaway", "delay", "reset", "stall", "trickle", "interim",
                 "length", "status")

ERROR_CODES = {
    "NO_ERROR": 0, "PROTOCOL_ERROR": 1, "INTERNAL_ERROR": 2, "FLOW_CONTROL_ERROR": 3,
    "SETTINGS_TIMEOUT": 4, "STREAM_CLOSED": 5, "FRAME_SIZE_ERROR": 6, "REFUSED_STREAM": 7,
    "CANCEL": 8, "COMPRESSION_ERROR": 9, "CONNECT_ERROR": 10, "ENHANCE_YOUR_CALM": 11,
    "INADEQUATE_SECURITY": 12, "HTTP_1_1_REQUIRED": 13,
}

FRAME_HEADERS, FRAME_RST_STREAM, FRAME_SETTINGS, FRAME_PING, FRAME_GOAWAY = 1, 3, 4, 6, 7
FRAME_CONTINUATION = 9
FLAG_ACK = 0x1

LAST_MODIFIED = "Mon, 01 Jan 2024 00:00:00 GMT"
SEND_TIMEOUT = 10.0  # a client that reads nothing for this long is dropped
BATCH = 100  # frames of a flood between two looks at what the client sent
MAX_FLOOD = 1_000_000
BODY_LOG_LIMIT = 65536


class Gone(Exception):
    """The connection can carry nothing more."""


def frame(kind, flags, stream, payload=b""):
    return struct.pack(">I", len(payload))[1:] + bytes([kind, flags]) + \
        struct.pack(">I", stream & 0x7FFFFFFF) + payload


def hpack_int(value, prefix_bits, first_byte=0):
    limit = (1 << prefix_bits) - 1
    if value < limit:
        return bytes([first_byte | value])
    out = bytearray([first_byte | limit])
    value -= limit
    while value >= 128:
        out.append((value & 0x7F) | 0x80)
        value >>= 7
    out.append(value)
    return bytes(out)


def literal_header(name, value):
    """A literal header field that leaves the HPACK table alone."""
    return b"\x00" + hpack_int(len(name), 7) + name + hpack_int(len(value), 7) + value


def file_bytes(name, start, end):
    """Bytes [start, end) of the file called `name` (bytes)."""
    out = bytearray()
    first = start // 32
    block = first
    while block * 32 < end:
        out += hashlib.sha256(name + b"/" + str(block).encode()).digest()
        block += 1
    offset = start - first * 32
    return bytes(out[offset:offset + end - start])


def number_of(name):
    """The last run of digits of a name (7 in /run/img007.jpg), or None."""
    number = re.search(rb"(\d+)[^/\d]*$", name)
    return int(number.group(1)) if number else None


def error_code(text):
    text = text.strip()
    if text.isdigit():
        return int(text)
    return ERROR_CODES[text.upper()]


def size_value(text):
    text = text.strip().lower()
    scale = 1
    if text.endswith("k"):
        scale, text = 1024, text[:-1]
    elif text.endswith("m"):
        scale, text = 1024 * 1024, text[:-1]
    return int(text) * scale


def text(value):
    return value.decode("latin-1") if isinstance(value, bytes) else value


class Log:
    def __init__(self, path):
        self.file = open(path, "w", encoding="ascii")
        self.lock = threading.Lock()

    def write(self, **record):
        line = json.dumps(record, ensure_ascii=True, separators=(",", ":"))
        with self.lock:
            self.file.write(line + "\n")
            self.file.flush()


class Target:
    """What a :path asks for: the options and what remains of the path."""

    def __init__(self, raw_path):
        path, _, query = raw_path.partition("?")
        self.options = {}
        segments = path.split("/")[1:]
        i = 0
        while i < len(segments) and "=" in segments[i]:
            key, _, value = segments[i].partition("=")
            self.add(urllib.parse.unquote(key), urllib.parse.unquote(value))
            i += 1
        rest = "/" + "/".join(segments[i:])
        self.redirect = None
        match = re.match(r"/redirect/(\d+)/(?:(port|http-port)/(\d+)/)?", rest)
        if match:
            options_length = sum(len(segment) + 1 for segment in segments[:i])
            target = raw_path[options_length + len(match.group(0)):]
            if match.group(2) is None:
                location = "/" + target
            else:
                scheme = "https" if match.group(2) == "port" else "http"
                location = "%s://127.0.0.1:%s/%s" % (scheme, match.group(3), target)
            self.redirect = (int(match.group(1)), location)
        else:
            for key, value in urllib.parse.parse_qsl(query, keep_blank_values=True):
                self.add(key, value)
        self.name = rest.encode("latin-1")
        only = [int(n) for n in self.get("only", "").split(",") if n.strip()]
        if only and number_of(self.name) not in only:
            self.behave()

    def behave(self):
        """Drops every misbehaving option: the request is served plainly."""
        for key in MISBEHAVIOURS:
            self.options.pop(key, None)

    def add(self, key, value):
        self.options.setdefault(key, []).append(value)

    def get(self, key, default=None):
        values = self.options.get(key)
        return values[-1] if values else default

    def all(self, key):
        return self.options.get(key, [])


class Server:
    def __init__(self, args):
        self.args = args
        self.log = Log(args.log)
        self.stop = threading.Event()
        self.lock = threading.Lock()
        self.refusals = {}  # :path -> requests refused so far
        self.firsts = {}  # :path -> requests that misbehaved under first= so far
        self.connections = 0
        self.deadline = time.monotonic() + args.lifetime

    def refuse(self, path, limit):
        with self.lock:
            count = self.refusals.get(path, 0)
            if count >= limit:
                return False
            self.refusals[path] = count + 1
            return True

    def misbehaves(self, path, limit):
        with self.lock:
            count = self.firsts.get(path, 0)
            self.firsts[path] = count + 1
            return count < limit

    def next_connection(self):
        with self.lock:
            self.connections += 1
            return self.connections


class Reply:
    """One request's stream and the generator that answers it step by step."""

    def __init__(self, stream, headers):
        self.stream = stream
        self.headers = headers  # (name, value) pairs of bytes, pseudo-headers included
        self.body = bytearray()  # what came of the request's body, up to BODY_LOG_LIMIT
        self.body_bytes = 0
        self.ended = False  # the request's body has ended
        self.blocked = False
        self.wake = 0.0
        self.steps = None

    def header(self, name):
        for key, value in self.headers:
            if key == name:
                return value
        return None

    def header_values(self, name):
        return [value for key, value in self.headers if key == name]


class Connection:
    def __init__(self, server, sock, number):
        self.server = server
        self.args = server.args
        self.sock = sock
        self.number = number
        self.replies = {}
        self.goaway_last = None  # last-stream-id of the GOAWAY sent, once sent
        self.hijacked = False  # a header block was left open: nothing more may go out
        self.hijacker = None  # the stream that left it open
        self.deadline = min(server.deadline, time.monotonic() + self.args.lifetime)
        config = h2.config.H2Configuration(client_side=False, header_encoding=None,
                                           validate_outbound_headers=False)
        self.h2 = h2.connection.H2Connection(config=config)
        initial = {h2.settings.SettingCodes.MAX_CONCURRENT_STREAMS:
                   self.args.max_concurrent_streams,
                   h2.settings.SettingCodes.MAX_HEADER_LIST_SIZE: 65536}
        if self.args.initial_window is not None:
            initial[h2.settings.SettingCodes.INITIAL_WINDOW_SIZE] = self.args.initial_window
        self.h2.local_settings = h2.settings.Settings(client=False, initial_values=initial)
        self.h2.initiate_connection()

    # Output -----------------------------------------------------------------

    def send(self, data):
        if not data:
            return
        try:
            self.sock.settimeout(SEND_TIMEOUT)
            self.sock.sendall(data)
        except (OSError, ValueError) as error:
            raise Gone() from error

    def flush(self):
        data = self.h2.data_to_send()
        if self.hijacked:
            return
        if not self.args.settings_ack:
            data = self.without_settings_acks(data)
        self.send(data)

    @staticmethod
    def without_settings_acks(data):
        out = bytearray()
        offset = 0
        while offset + 9 <= len(data):
            length = int.from_bytes(data[offset:offset + 3], "big")
            end = offset + 9 + length
            if not (data[offset + 3] == FRAME_SETTINGS and data[offset + 4] & FLAG_ACK):
                out += data[offset:end]
            offset = end
        return bytes(out)

    def send_raw(self, data):
        """Frames the h2 state machine knows nothing of, after what it has queued."""
        self.flush()
        self.send(data)

    # Input ------------------------------------------------------------------

    def read(self):
        """False once the client has closed or broken the connection."""
        try:
            self.sock.settimeout(0.5)
            data = self.sock.recv(65536)
        except (socket.timeout, ssl.SSLWantReadError):
            return True
        except (OSError, ValueError):
            return False
        if not data:
            return False
        try:
            events = self.h2.receive_data(data)
        except h2.exceptions.ProtocolError as error:
            # h2 has queued its GOAWAY for the fault; the test's output tells what it was.
            print("h2 test server: connection %d: the client broke the protocol: %r"
                  % (self.number, error), file=sys.stderr, flush=True)
            self.flush()
            return False
        for event in events:
            self.handle(event)
        for reply in self.replies.values():
            reply.blocked = False
        return True

    def handle(self, event):
        log = self.server.log
        if isinstance(event, h2.events.RequestReceived):
            self.request(event)
        elif isinstance(event, h2.events.DataReceived):
            reply = self.replies.get(event.stream_id)
            if reply is not None:
                reply.body_bytes += len(event.data)
                if len(reply.body) < BODY_LOG_LIMIT:
                    reply.body += event.data
            if self.args.window_update and event.flow_controlled_length:
                try:
                    self.h2.acknowledge_received_data(event.flow_controlled_length,
                                                      event.stream_id)
                except h2.exceptions.StreamClosedError:
                    pass
        elif isinstance(event, h2.events.StreamEnded):
            reply = self.replies.get(event.stream_id)
            if reply is not None:
                reply.ended = True
                if reply.body_bytes:
                    log.write(kind="body", connection=self.number, stream=event.stream_id,
                              bytes=reply.body_bytes,
                              data=text(bytes(reply.body[:BODY_LOG_LIMIT])))
        elif isinstance(event, h2.events.StreamReset):
            if event.remote_reset:
                log.write(kind="reset", connection=self.number, stream=event.stream_id,
                          code=int(event.error_code))
            self.replies.pop(event.stream_id, None)
        elif isinstance(event, h2.events.ConnectionTerminated):
            log.write(kind="goaway", connection=self.number,
                      stream=event.last_stream_id or 0, code=int(event.error_code))

    def request(self, event):
        headers = [(bytes(name), bytes(value)) for name, value in event.headers]
        pseudo = {name: value for name, value in headers if name.startswith(b":")}
        self.server.log.write(
            kind="request", connection=self.number, stream=event.stream_id,
            method=text(pseudo.get(b":method", b"")), path=text(pseudo.get(b":path", b"")),
            authority=text(pseudo.get(b":authority", b"")),
            scheme=text(pseudo.get(b":scheme", b"")),
            headers=[[text(n), text(v)] for n, v in headers if not n.startswith(b":")])
        if self.goaway_last is not None and event.stream_id > self.goaway_last:
            return
        reply = Reply(event.stream_id, headers)
        reply.ended = event.stream_ended is not None
        reply.steps = self.answer(reply)
        self.replies[event.stream_id] = reply

    # The loop -----------------------------------------------------------------

    def run(self):
        try:
            while not self.server.stop.is_set() and time.monotonic() < self.deadline:
                now = time.monotonic()
                waits = [r.wake - now for r in self.replies.values() if not r.blocked]
                timeout = max(0.0, min(waits + [0.2]))
                if self.sock.pending() or select.select([self.sock], [], [], timeout)[0]:
                    if not self.read():
                        break
                now = time.monotonic()
                for reply in list(self.replies.values()):
                    if reply.stream not in self.replies or reply.blocked or reply.wake > now:
                        continue
                    if not self.hijacked or reply.stream == self.hijacker:
                        self.step(reply)
                self.flush()
                if self.goaway_last is not None and not any(
                        s <= self.goaway_last for s in self.replies):
                    break
        except Gone:
            pass
        finally:
            self.close()

    def step(self, reply):
        try:
            result = next(reply.steps)
        except StopIteration:
            self.replies.pop(reply.stream, None)
            return
        except (h2.exceptions.StreamClosedError, h2.exceptions.ProtocolError,
                h2.exceptions.FlowControlError):
            # The client reset the stream or ended the connection meanwhile.
            self.replies.pop(reply.stream, None)
            return
        except Gone:
            raise
        except Exception:  # a malformed option: say so and fail this stream only
            traceback.print_exc()
            self.replies.pop(reply.stream, None)
            try:
                self.h2.reset_stream(reply.stream, ERROR_CODES["INTERNAL_ERROR"])
            except h2.exceptions.ProtocolError:
                pass
            return
        if result is WAIT:
            reply.blocked = True
        else:
            reply.wake = time.monotonic() + result

    def close(self):
        try:
            if not self.hijacked:
                self.sock.settimeout(0.5)
                self.sock.unwrap()
        except (OSError, ValueError):
            pass
        try:
            self.sock.close()
        except OSError:
            pass

    # Replies --------------------------------------------------------------------

    def goaway(self, last, code):
        self.goaway_last = last
        self.send_raw(frame(FRAME_GOAWAY, 0, 0, struct.pack(">II", last, code)))
        for stream in [s for s in self.replies if s > last]:
            self.replies.pop(stream)

    def answer(self, reply):
        """The steps of one reply: yields seconds to wait, or WAIT for the client."""
        sid = reply.stream
        path = text(reply.header(b":path") or b"/")
        target = Target(path)
        if target.get("first") and not self.server.misbehaves(path, int(target.get("first"))):
            target.behave()
        opt = target.get

        while not reply.ended:
            yield WAIT
        if opt("refuse") and self.server.refuse(path, int(opt("refuse"))):
            self.h2.reset_stream(sid, ERROR_CODES["REFUSED_STREAM"])
            return

        flood = opt("flood")
        count = min(int(opt("count", "0")), MAX_FLOOD)
        if flood in ("settings", "ping"):
            total = count or 1000
            for first in range(0, total, BATCH):
                frames = bytearray()
                for i in range(first, min(total, first + BATCH)):
                    frames += frame(FRAME_SETTINGS, 0, 0) if flood == "settings" else \
                        frame(FRAME_PING, 0, 0, struct.pack(">Q", i))
                self.send_raw(bytes(frames))
                yield 0

        goaway = opt("goaway")
        goaway_last = None
        if goaway is not None:
            goaway_last = {"self": sid, "prev": max(0, sid - 2)}.get(goaway)
            if goaway_last is None:
                goaway_last = int(goaway)
            goaway_code = error_code(opt("goaway-code", "NO_ERROR"))
            if goaway_last < sid:
                self.goaway(goaway_last, goaway_code)
                return

        if opt("delay"):
            yield int(opt("delay")) / 1000.0
        reset = opt("reset")
        reset_after = None
        if reset is not None:
            reset = error_code(reset)
            if opt("after") == "start":
                self.h2.reset_stream(sid, reset)
                return
            reset_after = size_value(opt("after", "0"))
        stall = opt("stall")
        if stall == "headers":
            while True:
                yield 1.0

        for code in (opt("interim") or "").split(","):
            if code.strip():
                interim = [(":status", code.strip())]
                if code.strip() == "103":
                    interim.append(("link", "</style.css>; rel=preload; as=style"))
                self.h2.send_headers(sid, interim)
                yield 0

        status, headers, body = self.compose(reply, target)
        head = reply.header(b":method") == b"HEAD" or status in (204, 304)
        checksum = hashlib.sha256()
        trailers = opt("trailers") == "1"
        if trailers:
            headers.append(("trailer", "x-checksum"))
        if flood == "hpack":
            headers += [("x-bomb", "a" * size_value(opt("bomb", "4000")))] * (count or 10000)
        elif flood == "headers":
            headers += [("x-h%07d" % i, hashlib.sha256(b"%d" % i).hexdigest()[:64])
                        for i in range(count or 10000)]
        elif flood == "continuation":
            yield from self.endless_header_block(sid, count or 10000)
            return

        all_headers = [(":status", str(status))] + headers
        if head or (body is not None and len(body) == 0 and not trailers and
                    reset_after is None and stall is None):
            self.h2.send_headers(sid, all_headers, end_stream=True)
            return
        self.h2.send_headers(sid, all_headers)
        yield 0

        if flood == "rst":
            self.h2.reset_stream(sid, ERROR_CODES["CANCEL"])
            repeat = frame(FRAME_RST_STREAM, 0, sid, struct.pack(">I", ERROR_CODES["CANCEL"]))
            total = (count or 1000) - 1
            for first in range(0, total, BATCH):
                self.send_raw(repeat * min(BATCH, total - first))
                yield 0
            return

        size = len(body)
        stall_after = size_value(stall) if stall is not None else None
        trickle = size_value(opt("trickle")) if opt("trickle") else None
        every = int(opt("every", "100")) / 1000.0
        # The last DATA frame carries END_STREAM unless something is still to follow.
        ends_with_data = not trailers and all(
            bound is None or bound > size for bound in (reset_after, stall_after))
        sent = 0
        while True:
            if reset_after is not None and sent >= reset_after:
                self.h2.reset_stream(sid, reset)
                return
            if stall_after is not None and sent >= stall_after:
                while True:
                    yield 1.0
            if sent >= size:
                break
            window = self.h2.local_flow_control_window(sid)
            if window <= 0:
                yield WAIT
                continue
            limit = min(window, self.h2.max_outbound_frame_size, size - sent)
            for bound in (reset_after, stall_after):
                if bound is not None and bound > sent:
                    limit = min(limit, bound - sent)
            if trickle:
                limit = min(limit, trickle)
            chunk = body.read(sent, sent + limit)
            checksum.update(chunk)
            sent += limit
            self.h2.send_data(sid, chunk, end_stream=ends_with_data and sent == size)
            if sent < size:
                yield every if trickle else 0

        if trailers:
            self.h2.send_headers(sid, [("x-checksum", checksum.hexdigest())], end_stream=True)
        if goaway_last is not None:
            self.goaway(goaway_last, goaway_code)

    def compose(self, reply, target):
        """Status, headers and body (a Body) of the final reply."""
        opt = target.get
        headers = [("date", email.utils.formatdate(usegmt=True))]
        for cookie in target.all("cookie"):
            headers.append(("set-cookie", cookie))
        cookies = reply.header_values(b"cookie")
        if cookies:
            headers.append(("x-echo-cookie", text(b"; ".join(cookies))))

        auth = opt("auth")
        if auth is not None:
            expected = b"Basic " + base64.b64encode(auth.encode("latin-1"))
            if reply.header(b"authorization") != expected:
                headers.append(("www-authenticate", 'Basic realm="test"'))
                return self.finish(401, headers, Body(b"authorization required\n"), target)

        if target.redirect is not None:
            code, location = target.redirect
            headers.append(("location", location))
            return self.finish(code, headers, Body(b"moved to " + location.encode() + b"\n"),
                               target)
        if opt("echo") == "1":
            return self.finish(200, headers, Body(bytes(reply.body)), target)

        missing = [int(n) for n in opt("missing", "").split(",") if n.strip()]
        if number_of(target.name) in missing:
            return self.finish(404, headers, Body(b"no such file\n"), target)

        size = size_value(opt("size", "4096"))
        etag = opt("etag")
        if etag is None:
            etag = '"%s"' % hashlib.sha256(target.name + b"#%d" % size).hexdigest()[:20]
        elif etag == "none":
            etag = None
        else:
            etag = '"%s"' % etag
        if etag:
            headers.append(("etag", etag))
        headers.append(("last-modified", LAST_MODIFIED))
        headers.append(("content-type", "application/octet-stream"))
        body = Body(None, target.name, 0, size)
        if opt("status"):
            return self.finish(int(opt("status")), headers, body, target)
        if opt("ranges") == "no":
            return self.finish(200, headers, body, target)
        headers.append(("accept-ranges", "bytes"))

        asked = reply.header(b"range")
        if_range = reply.header(b"if-range")
        if asked is None or (if_range is not None and
                             text(if_range) not in (etag, LAST_MODIFIED)):
            return self.finish(200, headers, body, target)
        span = parse_range(text(asked), size)
        if span is None:
            return self.finish(200, headers, body, target)
        if span == "unsatisfiable":
            headers.append(("content-range", "bytes */%d" % size))
            return self.finish(416, headers, Body(b""), target)
        start, end = span
        headers.append(("content-range", "bytes %d-%d/%d" % (start, end, size)))
        return self.finish(206, headers, Body(None, target.name, start, end + 1), target)

    @staticmethod
    def finish(status, headers, body, target):
        length = target.get("length")
        if status == 204:
            pass
        elif length is None:
            headers.append(("content-length", str(len(body))))
        elif length != "none":
            headers.append(("content-length", str(size_value(length))))
        return status, headers, body

    def endless_header_block(self, sid, count):
        """A header block that never ends: the client must give up on it."""
        self.send_raw(frame(FRAME_HEADERS, 0, sid, b"\x88"))  # :status 200, no END_HEADERS
        self.hijacked = True
        self.hijacker = sid
        piece = frame(FRAME_CONTINUATION, 0, sid, literal_header(b"x-c", b"a" * 1000))
        for first in range(0, count, BATCH):
            self.send(piece * min(BATCH, count - first))
            yield 0
        while True:  # nothing more can be said on this connection
            yield 1.0


class Body:
    """A reply body: fixed bytes, or a span of a named file made on demand."""

    def __init__(self, data, name=None, start=0, end=0):
        self.data = data
        self.name = name
        self.start = start
        self.end = end

    def __len__(self):
        return len(self.data) if self.data is not None else self.end - self.start

    def read(self, begin, end):
        if self.data is not None:
            return self.data[begin:end]
        return file_bytes(self.name, self.start + begin, self.start + end)


def parse_range(value, size):
    """(first, last) of a single "bytes=" range, "unsatisfiable", or None to ignore it."""
    match = re.fullmatch(r"\s*bytes=(\d*)-(\d*)\s*", value)
    if not match or match.group(1) == match.group(2) == "":
        return None
    if match.group(1) == "":
        suffix = int(match.group(2))
        if suffix == 0 or size == 0:
            return "unsatisfiable"
        return max(0, size - suffix), size - 1
    start = int(match.group(1))
    if match.group(2) and int(match.group(2)) < start:
        return None
    if start >= size:
        return "unsatisfiable"
    end = int(match.group(2)) if match.group(2) else size - 1
    return start, min(end, size - 1)


def serve_connection(server, context, raw):
    number = server.next_connection()
    try:
        raw.settimeout(5.0)
        sock = context.wrap_socket(raw, server_side=True)
    except (OSError, ValueError):
        raw.close()
        return
    protocol = sock.selected_alpn_protocol()
    server.log.write(kind="connection", connection=number, alpn=protocol)
    if protocol != "h2":
        sock.close()
        return
    Connection(server, sock, number).run()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--log", required=True)
    parser.add_argument("--max-concurrent-streams", type=int, default=100)
    parser.add_argument("--initial-window", type=int)
    parser.add_argument("--no-window-update", dest="window_update", action="store_false")
    parser.add_argument("--no-settings-ack", dest="settings_ack", action="store_false")
    parser.add_argument("--lifetime", type=float, default=1800.0)
    args = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(args.cert, args.key)
    context.set_alpn_protocols(["h2"])

    server = Server(args)
    signal.signal(signal.SIGTERM, lambda *_: server.stop.set())

    def watch_stdin():
        try:
            while os.read(0, 4096):
                pass
        except OSError:
            pass
        server.stop.set()

    threading.Thread(target=watch_stdin, daemon=True).start()

    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    listener.bind(("127.0.0.1", 0))
    listener.listen(64)
    listener.settimeout(0.2)
    print("PORT %d" % listener.getsockname()[1], flush=True)

    threads = []
    while not server.stop.is_set() and time.monotonic() < server.deadline:
        try:
            raw, _ = listener.accept()
        except socket.timeout:
            continue
        except OSError:
            break
        thread = threading.Thread(target=serve_connection, args=(server, context, raw),
                                  daemon=True)
        thread.start()
        threads.append(thread)
        threads = [t for t in threads if t.is_alive()]
    server.stop.set()
    listener.close()
    # Connections notice the stop within a fraction of a second; none may hold the exit up.
    deadline = time.monotonic() + 2.0
    for thread in threads:
        thread.join(timeout=max(0.0, deadline - time.monotonic()))
    sys.stdout.flush()
    os._exit(0)


if __name__ == "__main__":
    main()
