"""A small HTTP peer for the DAV host tests: redirects and a TLS server with a
certificate nobody trusts.  Usage: dav_peer.py HTTP_PORT HTTPS_PORT CERT KEY OTHER_ORIGIN"""
import http.server
import ssl
import sys
import threading

http_port, https_port, cert, key, other = int(sys.argv[1]), int(sys.argv[2]), sys.argv[3], sys.argv[4], sys.argv[5]


class Peer(http.server.BaseHTTPRequestHandler):
    def answer(self):
        if self.path == "/away":
            self.send_response(302)
            self.send_header("Location", other + "/")
            self.end_headers()
        elif self.path == "/same":
            self.send_response(307)
            self.send_header("Location", "inside")
            self.end_headers()
        elif self.path == "/loop":
            self.send_response(302)
            self.send_header("Location", "/loop")
            self.end_headers()
        else:
            body = b"inside, " + (b"signed in" if self.headers.get("Authorization") else b"anonymous")
            self.send_response(200)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

    do_GET = do_PROPFIND = answer

    def log_message(self, *args):
        pass


plain = http.server.ThreadingHTTPServer(("127.0.0.1", http_port), Peer)
secure = http.server.ThreadingHTTPServer(("127.0.0.1", https_port), Peer)
context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
context.load_cert_chain(cert, key)
secure.socket = context.wrap_socket(secure.socket, server_side=True)
threading.Thread(target=secure.serve_forever, daemon=True).start()
plain.serve_forever()
