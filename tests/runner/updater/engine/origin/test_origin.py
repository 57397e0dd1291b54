#!/usr/bin/env python3
"""The release origin of the updater's tests: an HTTPS server on loopback.

Serves the update manifest and package blobs as the vendor's origin would,
and produces the faults a test asks for. Three listeners, all on 127.0.0.1:
"main" (the origin's certificate), "other" (a certificate for the same name
with another key, for key-pin tests) and "control" (plain HTTP, for the
tests only):

  PUT  /manifest            body = the manifest to serve
  PUT  /blob?path=P&file=F  serve the file F (a Unix path) at path P
  POST /fault?name=N        the next answers on main and other: see FAULTS
  POST /reset               no fault, empty log, default manifest
  POST /down, POST /up      the main listener closes (connections are
                            refused) and opens again on the same port
  GET  /log                 one JSON object per request received on main or
                            other: listener, method, path, authorization

Every stall is bounded (STALL_SECONDS), so the server never waits forever;
the whole server ends after LIFETIME_SECONDS whatever happens.

Usage: test_origin.py PKI_DIR STATE_DIR
Writes STATE_DIR/ports.json once all three listeners are up. The main
listener takes the port in ZOLMEN_TEST_ORIGIN_MAIN_PORT when it is set (a
build configured for a fixed loopback port), any free port otherwise.
"""
import http.server
import json
import os
import socketserver
import ssl
import sys
import threading
import time
import urllib.parse

MANIFEST_PATH = "/private/releases/stable/update-v2.json"
DEFAULT_MANIFEST = b'{"schema_version":2,"releases":[]}'
STALL_SECONDS = 20
LIFETIME_SECONDS = 1800
MANIFEST_LIMIT = 1024 * 1024

# fault name -> what main and other do instead of serving
FAULTS = {
    "none",
    "status-401", "status-403", "status-404", "status-500",
    "redirect",       # 302 to another path on the same origin
    "stall-head",     # reads the request, never answers
    "stall-body",     # announces the length, sends half, then stalls
    "truncate",       # announces the length, sends half, closes
    "oversize",       # a manifest one byte over the 1 MiB limit
    "extra-bytes",    # a blob with one byte more than it announces (no length header)
    "stall-once",     # the next blob stalls after half, then the fault is gone
}


class State:
    def __init__(self):
        self.lock = threading.Lock()
        self.reset()

    def reset(self):
        with getattr(self, "lock", threading.Lock()):
            self.fault = "none"
            self.manifest = DEFAULT_MANIFEST
            self.blobs = {}
            self.log = []
            self.release_stalls = threading.Event()


STATE = State()


class OriginHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    listener = "main"

    def log_message(self, *args):
        pass

    def do_GET(self):
        with STATE.lock:
            STATE.log.append({
                "listener": self.listener,
                "method": "GET",
                "path": self.path,
                "authorization": self.headers.get("Authorization"),
                "range": self.headers.get("Range"),
            })
            fault = STATE.fault
            manifest = STATE.manifest
            blob = STATE.blobs.get(self.path)
            release = STATE.release_stalls
        if fault.startswith("status-"):
            return self.answer(int(fault[7:]), b"refused\n", "text/plain")
        if fault == "redirect":
            self.send_response(302)
            self.send_header("Location", "https://localhost/elsewhere" + self.path)
            self.send_header("Content-Length", "0")
            self.end_headers()
            return
        if fault == "stall-head":
            release.wait(STALL_SECONDS)
            self.close_connection = True
            return
        if self.path == MANIFEST_PATH:
            body = manifest
            if fault == "oversize":
                body = b" " * (MANIFEST_LIMIT + 1)
            return self.answer(200, body, "application/json", fault, release)
        if blob is not None:
            return self.send_file(blob, fault, release)
        return self.answer(404, b"not found\n", "text/plain")

    def answer(self, status, body, content_type, fault="none", release=None):
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Cache-Control", "no-store, max-age=0")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if fault in ("stall-body", "truncate"):
            self.wfile.write(body[: len(body) // 2])
            self.wfile.flush()
            if fault == "stall-body":
                release.wait(STALL_SECONDS)
            self.close_connection = True
            return
        self.wfile.write(body)

    def send_file(self, path, fault, release):
        size = os.path.getsize(path)
        start = 0
        wanted = self.headers.get("Range")
        if wanted and wanted.startswith("bytes=") and wanted.endswith("-") and wanted[6:-1].isdigit():
            start = int(wanted[6:-1])
        if start >= size > 0:
            return self.answer(416, b"", "text/plain")
        if fault == "stall-once":
            with STATE.lock:
                STATE.fault = "none"
            fault = "stall-body"
        self.send_response(206 if start else 200)
        self.send_header("Content-Type", "application/msix")
        self.send_header("Cache-Control", "no-store")
        if start:
            self.send_header("Content-Range", "bytes %d-%d/%d" % (start, size - 1, size))
        if fault == "extra-bytes":
            self.close_connection = True
        else:
            self.send_header("Content-Length", str(size - start))
        self.end_headers()
        sent = start
        limit = size // 2 if fault in ("stall-body", "truncate") else size
        with open(path, "rb") as f:
            f.seek(start)
            while sent < limit:
                chunk = f.read(min(1 << 20, limit - sent))
                if not chunk:
                    break
                self.wfile.write(chunk)
                sent += len(chunk)
        if fault == "extra-bytes":
            self.wfile.write(b"\0")
        self.wfile.flush()
        if fault == "stall-body":
            release.wait(STALL_SECONDS)
            self.close_connection = True
        elif fault == "truncate":
            self.close_connection = True


class ControlHandler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length else b""

    def reply(self, status, body=b""):
        self.send_response(status)
        self.send_header("Content-Length", str(len(body)))
        self.send_header("Content-Type", "application/json")
        self.end_headers()
        self.wfile.write(body)

    def do_PUT(self):
        url = urllib.parse.urlsplit(self.path)
        data = self.body()
        if url.path == "/manifest":
            with STATE.lock:
                STATE.manifest = data
            return self.reply(204)
        if url.path == "/blob":
            query = urllib.parse.parse_qs(url.query)
            with STATE.lock:
                STATE.blobs[query["path"][0]] = query["file"][0]
            return self.reply(204)
        self.reply(404)

    def do_POST(self):
        url = urllib.parse.urlsplit(self.path)
        self.body()
        if url.path == "/fault":
            name = urllib.parse.parse_qs(url.query).get("name", [""])[0]
            if name not in FAULTS:
                return self.reply(400)
            with STATE.lock:
                STATE.release_stalls.set()
                STATE.release_stalls = threading.Event()
                STATE.fault = name
            return self.reply(204)
        if url.path in ("/down", "/up"):
            switch_main(url.path == "/up")
            return self.reply(204)
        if url.path == "/reset":
            with STATE.lock:
                STATE.release_stalls.set()
            STATE.reset()
            return self.reply(204)
        self.reply(404)

    def do_GET(self):
        if self.path == "/log":
            with STATE.lock:
                lines = "".join(json.dumps(entry) + "\n" for entry in STATE.log)
            return self.reply(200, lines.encode())
        self.reply(404)


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


def tls_server(handler_name, cert, key, port=0):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_2
    context.load_cert_chain(cert, key)
    handler = type(handler_name, (OriginHandler,), {"listener": handler_name})
    server = Server(("127.0.0.1", port), handler)
    server.socket = context.wrap_socket(server.socket, server_side=True, do_handshake_on_connect=False)
    return server


MAIN = {}


def start_main(port):
    server = tls_server("main", MAIN["chain"], MAIN["key"], port)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    MAIN["server"] = server
    return server


def switch_main(up):
    with STATE.lock:
        server = MAIN.get("server")
        if up and server is None:
            start_main(MAIN["port"])
        elif not up and server is not None:
            server.shutdown()
            server.server_close()
            MAIN["server"] = None


def main():
    pki, state_dir = sys.argv[1], sys.argv[2]
    MAIN["chain"] = os.path.join(pki, "tls_localhost_chain.pem")
    MAIN["key"] = os.path.join(pki, "tls_localhost.key")
    main_server = start_main(int(os.environ.get("ZOLMEN_TEST_ORIGIN_MAIN_PORT", "0")))
    MAIN["port"] = main_server.server_address[1]
    servers = {
        "main": main_server,
        "other": tls_server("other", os.path.join(pki, "tls_localhost_other_key_chain.pem"),
                            os.path.join(pki, "tls_localhost_other_key.key")),
        "control": Server(("127.0.0.1", 0), ControlHandler),
    }
    for name, server in servers.items():
        if name != "main":
            threading.Thread(target=server.serve_forever, daemon=True).start()
    ports = {name: server.server_address[1] for name, server in servers.items()}
    temporary = os.path.join(state_dir, "ports.json.tmp")
    with open(temporary, "w") as f:
        json.dump(ports, f)
    os.replace(temporary, os.path.join(state_dir, "ports.json"))
    time.sleep(LIFETIME_SECONDS)


if __name__ == "__main__":
    main()
