#!/usr/bin/env python3
"""A site that answers as slowly as the test wants: an HTTP proxy in front of the demo site that
holds every request arriving while HOLD_FILE exists, until the file is removed. Each held request
is noted in HELD_LOG ("held PATH") when it arrives, so the test knows the program is waiting.
While SLOW_FILE (optional) exists, every request is answered as many seconds late as it says.
The port it listens on (127.0.0.1) is written to PORT_FILE.

    held_proxy.py TARGET_PORT PORT_FILE HOLD_FILE HELD_LOG [SLOW_FILE]
"""
import http.client
import http.server
import os
import sys
import time

# Headers that describe one hop, not the answer.
HOP_HEADERS = {"connection", "keep-alive", "transfer-encoding", "content-length",
               "proxy-connection", "te", "trailer", "upgrade"}


def lateness(slow_file):
    try:
        with open(slow_file) as slow:
            return float(slow.read().strip() or 0)
    except (OSError, ValueError):
        return 0.0


def make_handler(target_port, hold_file, held_log, slow_file):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"  # one request per connection, closed after the answer

        def do_GET(self):
            self.forward(None)

        def do_POST(self):
            length = int(self.headers.get("Content-Length") or 0)
            self.forward(self.rfile.read(length))

        def forward(self, body):
            if os.path.exists(hold_file):
                with open(held_log, "a") as log:
                    log.write(f"held {self.path}\n")
                while os.path.exists(hold_file):
                    time.sleep(0.05)
            if slow_file:
                time.sleep(lateness(slow_file))
            # The Host header goes through unchanged, so addresses the site makes name this proxy.
            headers = {k: v for k, v in self.headers.items() if k.lower() not in HOP_HEADERS}
            connection = http.client.HTTPConnection("127.0.0.1", target_port, timeout=30)
            connection.request(self.command, self.path, body, headers)
            answer = connection.getresponse()
            data = answer.read()
            self.send_response_only(answer.status, answer.reason)
            for name, value in answer.getheaders():
                if name.lower() not in HOP_HEADERS:
                    self.send_header(name, value)
            self.send_header("Content-Length", str(len(data)))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(data)
            connection.close()

        def log_message(self, *args):
            pass

    return Handler


def main():
    if len(sys.argv) not in (5, 6):
        sys.exit(__doc__)
    target_port, port_file, hold_file, held_log = sys.argv[1:5]
    slow_file = sys.argv[5] if len(sys.argv) == 6 else None
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), make_handler(int(target_port), hold_file, held_log, slow_file))
    with open(port_file + ".tmp", "w") as out:
        out.write(f"{server.server_address[1]}\n")
    os.replace(port_file + ".tmp", port_file)
    server.serve_forever()


if __name__ == "__main__":
    main()
