#!/usr/bin/python3
"""Loopback HTTPS server for download tests.

Serves the files under --root by GET with Range support. A test scripts misbehaviour per path
through POST /_script with a JSON body {"path": "/x", "steps": [...]}: each request to that path
takes the next step; with no step left it is served normally. Steps:
  {"status": 503}                      answer with that status and an empty body
  {"status": 302, "location": "/y"}    a redirect
  {"range": "ignore"}                  200 with the whole file, whatever the range
  {"content_range": "missing"}         206 without a Content-Range header
  {"content_range": "bytes 7-9/10"}    206 with this Content-Range (and the requested part)
  {"drop_after": N}                    promise the whole part, send N bytes, close
  {"stall_after": N, "seconds": S}     send N bytes, then nothing for S seconds, then close
  {"extra": N}                         append N bytes beyond the file
  {"corrupt": true}                    the same length with every byte flipped
  {"slow": MS}                         send in 4 KiB pieces MS milliseconds apart
  {"drip": MS}                         send one byte every MS milliseconds
  {"length": "missing"}                no Content-Length (the body ends when the connection closes)
  {"length": N}                        announce Content-Length N, whatever is sent
GET /_log gives the requests seen ([{"path":..,"range":..}]); POST /_reset forgets scripts and log.
Prints "PORT <n>" once listening on 127.0.0.1.
"""
import argparse
import json
import os
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

lock = threading.Lock()
scripts = {}
log = []


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.0"

    def log_message(self, *args):
        pass

    def do_POST(self):
        length = int(self.headers.get("Content-Length", "0"))
        body = self.rfile.read(length)
        with lock:
            if self.path == "/_script":
                req = json.loads(body)
                scripts.setdefault(req["path"], []).extend(req["steps"])
            elif self.path == "/_reset":
                scripts.clear()
                log.clear()
        self.reply(200, b"ok")

    def reply(self, status, body, headers=()):
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        if self.path == "/_log":
            with lock:
                self.reply(200, json.dumps(log).encode())
            return
        rng = self.headers.get("Range")
        with lock:
            log.append({"path": self.path, "range": rng})
            queue = scripts.get(self.path, [])
            step = queue.pop(0) if queue else {}
        file = os.path.join(args.root, self.path.lstrip("/"))
        if "status" in step:
            headers = [("Location", step["location"])] if "location" in step else []
            self.reply(step["status"], b"", headers)
            return
        if not os.path.isfile(file):
            self.reply(404, b"")
            return
        data = open(file, "rb").read()
        if step.get("corrupt"):
            data = bytes(b ^ 0xFF for b in data)
        data += b"x" * step.get("extra", 0)
        start = 0
        if rng and rng.startswith("bytes=") and step.get("range") != "ignore":
            start = int(rng[6:].split("-")[0])
        if start > 0 or (rng and step.get("range") != "ignore"):
            status = 206
            part = data[start:]
            cr = step.get("content_range", "bytes %d-%d/%d" % (start, len(data) - 1, len(data)))
            headers = [] if cr == "missing" else [("Content-Range", cr)]
        else:
            status, part, headers = 200, data, []
        self.send_response(status)
        for k, v in headers:
            self.send_header(k, v)
        length = step.get("length", len(part))
        if length != "missing":
            self.send_header("Content-Length", str(length))
        self.end_headers()
        try:
            if "drop_after" in step:
                self.wfile.write(part[: step["drop_after"]])
                self.wfile.flush()
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            if "stall_after" in step:
                self.wfile.write(part[: step["stall_after"]])
                self.wfile.flush()
                time.sleep(step.get("seconds", 30))
                self.connection.shutdown(socket.SHUT_RDWR)
                return
            if "drip" in step:
                for i in range(len(part)):
                    self.wfile.write(part[i : i + 1])
                    self.wfile.flush()
                    time.sleep(step["drip"] / 1000.0)
                return
            if "slow" in step:
                for i in range(0, len(part), 4096):
                    self.wfile.write(part[i : i + 4096])
                    self.wfile.flush()
                    time.sleep(step["slow"] / 1000.0)
                return
            self.wfile.write(part)
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            pass


parser = argparse.ArgumentParser()
parser.add_argument("--root", required=True)
parser.add_argument("--cert", required=True)
parser.add_argument("--key", required=True)
args = parser.parse_args()

server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
server.daemon_threads = True
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(args.cert, args.key)
server.socket = context.wrap_socket(server.socket, server_side=True)
print("PORT %d" % server.server_address[1], flush=True)
threading.Thread(target=lambda: (sys.stdin.read(), os._exit(0)), daemon=True).start()
server.serve_forever()
