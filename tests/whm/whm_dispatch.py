#!/usr/bin/python3
"""A stand-in for WHM's plugin dispatch (cpsrvd on port 2087), for the
browser tests of the WHM page.

    whm_dispatch.py --cert F --key F --program P --sessions FILE
                    --control FILE --log FILE --cgi-stderr FILE
                    [--port N] [--time-limit SECONDS]

Serves HTTPS on port N of 127.0.0.1 (default: a free one) and prints "port N" once it
listens; serves until SIGTERM. As WHM does, it judges the session before
any plugin runs: a path that does not begin with a known /cpsessNNNNNNNNNN
gets 401 and runs nothing. /cpsessN/cgi/tavrell/index.cgi runs
`P whm-cgi --base-api-url URL` as WHM runs a plugin's CGI (RFC 3875): the
request in the environment, the body on standard input, the answer's CGI
headers turned into the HTTP answer ("Status:" its status). A CGI that
outlives the time limit is killed and answered 504.

--sessions is JSON, {"cpsess0123456789": "root", ...}: the sessions WHM
knows and their users. --control is JSON, read again for every request, so
that a test can change the world between two clicks: {"base_api_url": URL,
"env": {NAME: VALUE}}, the environment the plugin gets besides the
request's (PATH, FAKE_WHM_STATE, SSL_CERT_FILE, TVR_LOCK_FILE...).
--log gets one JSON object per request (method, path, query, user, whether
the CGI ran, its exit status, the answer's status and headers); bodies are
never logged. The CGI's standard error is appended to --cgi-stderr.
"""

import argparse
import http.server
import json
import re
import signal
import ssl
import subprocess
import sys
import threading

SESSION_PATH = re.compile(r"^/(cpsess[0-9]{10})(/.*)$")
PLUGIN_PATH = "/cgi/tavrell/index.cgi"
# cpsrvd's own bound on a request body; the page enforces a smaller one.
MAX_BODY = 1 << 20


def parse_cgi_answer(out):
    """Splits a CGI answer into (status, [(name, value)], body); None when
    it holds no header block."""
    ends = [(out.find(separator), separator) for separator in (b"\r\n\r\n", b"\n\n") if separator in out]
    if not ends:
        return None
    at, separator = min(ends)
    head, body = out[:at], out[at + len(separator):]
    status, headers = 200, []
    for line in head.decode("latin-1").splitlines():
        name, colon, value = line.partition(":")
        if not colon:
            return None
        name, value = name.strip(), value.strip()
        if name.lower() == "status":
            try:
                status = int(value.split()[0])
            except (ValueError, IndexError):
                return None
        else:
            headers.append((name, value))
    if status == 200 and any(n.lower() == "location" for n, _ in headers):
        status = 302
    return status, headers, body


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def finish_request(self, request, client_address):
        # The TLS handshake happens on the request's own thread: a client
        # that stalls in it holds up nobody else.
        request.settimeout(30)
        try:
            request = self.context.wrap_socket(request, server_side=True)
        except (ssl.SSLError, OSError):
            return
        super().finish_request(request, client_address)


class Dispatch(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    timeout = 30  # an idle kept-alive connection ends
    server_version = "cpsrvd-stand-in"

    def log_message(self, format, *args):  # the JSON log replaces it
        pass

    def do_GET(self):
        self.dispatch()

    def do_POST(self):
        self.dispatch()

    def dispatch(self):
        cfg = self.server.cfg
        path, _, query = self.path.partition("?")
        record = {"method": self.command, "path": path, "query": query, "user": None, "cgi": False}
        body = b""
        length = int(self.headers.get("Content-Length") or 0)
        if length > MAX_BODY:
            return self.answer(record, 413, [], b"Request body too large\n")
        if length:
            body = self.rfile.read(length)
        match = SESSION_PATH.match(path)
        sessions = cfg["sessions"]
        if not match or match.group(1) not in sessions:
            # WHM answers an unknown session with its login page.
            return self.answer(record, 401, [("Content-Type", "text/plain")], b"Login required\n")
        token, rest = match.groups()
        record["user"] = sessions[token]
        if rest != PLUGIN_PATH:
            return self.answer(record, 404, [("Content-Type", "text/plain")], b"Not found\n")
        self.run_cgi(record, token, query, body)

    def run_cgi(self, record, token, query, body):
        cfg = self.server.cfg
        with open(cfg["control"]) as f:
            control = json.load(f)
        env = {
            "GATEWAY_INTERFACE": "CGI/1.1",
            "SERVER_PROTOCOL": "HTTP/1.1",
            "SERVER_SOFTWARE": "cpsrvd",
            "SERVER_NAME": self.headers.get("Host", "").rsplit(":", 1)[0],
            "SERVER_PORT": str(self.server.server_address[1]),
            "HTTPS": "on",
            "REMOTE_ADDR": self.client_address[0],
            "REMOTE_USER": record["user"],
            "cp_security_token": "/" + token,
            "SCRIPT_NAME": "/" + token + PLUGIN_PATH,
            "REQUEST_METHOD": self.command,
            "QUERY_STRING": query,
        }
        for header, variable in (("Host", "HTTP_HOST"), ("Origin", "HTTP_ORIGIN"), ("Referer", "HTTP_REFERER"),
                                 ("User-Agent", "HTTP_USER_AGENT"), ("Accept", "HTTP_ACCEPT"),
                                 ("Content-Type", "CONTENT_TYPE")):
            if header in self.headers:
                env[variable] = self.headers[header]
        if body or "Content-Length" in self.headers:
            env["CONTENT_LENGTH"] = str(len(body))
        env.update(control.get("env", {}))
        argv = [cfg["program"], "whm-cgi", "--base-api-url", control["base_api_url"]]
        record["cgi"] = True
        with open(cfg["cgi_stderr"], "ab") as err:
            try:
                run = subprocess.run(argv, input=body, stdout=subprocess.PIPE, stderr=err, env=env,
                                     timeout=cfg["time_limit"], cwd="/")
            except subprocess.TimeoutExpired:
                record["exit"] = "killed"
                return self.answer(record, 504, [("Content-Type", "text/plain")], b"The plugin timed out\n")
        record["exit"] = run.returncode
        answer = parse_cgi_answer(run.stdout)
        if answer is None:
            return self.answer(record, 502, [("Content-Type", "text/plain")], b"The plugin gave no CGI headers\n")
        self.answer(record, *answer)

    def answer(self, record, status, headers, body):
        record["status"] = status
        record["headers"] = {name.lower(): value for name, value in headers}
        with self.server.log_lock, open(self.server.cfg["log"], "a") as log:
            log.write(json.dumps(record) + "\n")
        self.send_response(status)
        for name, value in headers:
            self.send_header(name, value)
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(body)


def main():
    parser = argparse.ArgumentParser()
    for option in ("--cert", "--key", "--program", "--sessions", "--control", "--log", "--cgi-stderr"):
        parser.add_argument(option, required=True)
    parser.add_argument("--port", type=int, default=0)
    parser.add_argument("--time-limit", type=float, default=60)
    args = parser.parse_args()
    with open(args.sessions) as f:
        sessions = json.load(f)
    server = Server(("127.0.0.1", args.port), Dispatch)
    server.log_lock = threading.Lock()
    server.cfg = {"sessions": sessions, "program": args.program, "control": args.control, "log": args.log,
                  "cgi_stderr": args.cgi_stderr, "time_limit": args.time_limit}
    server.context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    server.context.load_cert_chain(args.cert, args.key)
    signal.signal(signal.SIGTERM, lambda *_: threading.Thread(target=server.shutdown).start())
    print("port", server.server_address[1], flush=True)
    server.serve_forever()
    return 0


if __name__ == "__main__":
    sys.exit(main())
