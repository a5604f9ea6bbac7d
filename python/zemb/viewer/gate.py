"""The viewer's door: which requests reach the page and its websocket.

A server on 127.0.0.1 is reachable from every web page the user's browser has open (a page may open a
websocket to any address, and DNS rebinding gives a foreign page a host name that resolves to 127.0.0.1),
and from every program of every user on the computer. So a request is answered only when
- its Host is the viewer's own address (127.0.0.1:P or localhost:P): a rebound name is refused;
- its Origin, where the browser sends one, is the page's own origin, and a websocket must send it: a page
  from anywhere else cannot drive the viewer;
- its path starts with the viewer's key, a random word printed in the URL (as notebook servers do): the
  checks above stop web pages, the key stops other programs and other users of the computer, who can send
  whatever headers they like but cannot read the terminal that started the viewer.

viser has no hook for this, so the viewer binds the listening socket itself (a port already taken is an
error, never quietly the next one) and hands viser a websocket server that runs these checks before
viser's own request handler. `serving_through` puts that server in place for the moment viser starts
and checks that viser used it."""
from __future__ import annotations

import contextlib
import dataclasses
import hmac
import http
import secrets
import socket
from typing import Any, Callable, Iterator, List, Optional

from websockets.asyncio import server as websocket_server
from websockets.http11 import Request, Response

LOOPBACK = "127.0.0.1"


class PortTaken(OSError):
    """The port asked for is in use: the viewer does not move to another one."""


def listen(port: int) -> socket.socket:
    """A socket listening on 127.0.0.1:`port` (0: a free port the system picks)."""
    listener = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    # Lets a restarted viewer take its port while the last one's connections linger in TIME_WAIT; a port
    # that something is listening on still refuses the bind.
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    try:
        listener.bind((LOOPBACK, port))
        listener.listen(64)
    except OSError as error:
        listener.close()
        raise PortTaken(f"port {port} on {LOOPBACK} is taken ({error.strerror}): stop what uses it, or give "
                        f"another --port (0 picks a free one)") from None
    return listener


@dataclasses.dataclass(frozen=True)
class Door:
    port: int
    key: str = dataclasses.field(default_factory=lambda: secrets.token_urlsafe(18))

    @property
    def url(self) -> str:
        return f"http://{LOOPBACK}:{self.port}/{self.key}/"

    def refusal(self, request: Request) -> Optional[str]:
        """Why `request` is refused, or None when it may go on."""
        hosts = request.headers.get_all("Host")
        own = {f"{LOOPBACK}:{self.port}", f"localhost:{self.port}"}
        if len(hosts) != 1 or hosts[0].lower() not in own:
            return "this server answers only to its own address, http://127.0.0.1:PORT/"
        origins = request.headers.get_all("Origin")
        websocket = request.headers.get("Upgrade", "").lower() == "websocket"
        foreign = bool(origins) and origins[0].lower() != f"http://{hosts[0].lower()}"
        if len(origins) > 1 or (websocket and not origins) or foreign:
            return "requests from other web pages are refused"
        first, _, _ = request.path.lstrip("/").partition("/")
        first = first.partition("?")[0]
        if not hmac.compare_digest(first.encode(), self.key.encode()):
            return "open the address the viewer printed when it started: it holds the viewer's key"
        return None

    def within(self, request: Request) -> Request:
        """The request as viser's handler expects it: the key taken off the front of its path."""
        rest = request.path.lstrip("/")[len(self.key):]
        return dataclasses.replace(request, path=rest if rest.startswith("/") else "/" + rest)

    def guard(self, handler: Optional[Callable[[Any, Request], Any]]) -> Callable[[Any, Request], Any]:
        """`handler` (viser's own) behind the checks: a refused request gets 403 and reaches nothing."""
        def checked(connection: Any, request: Request) -> Optional[Response]:
            reason = self.refusal(request)
            if reason is not None:
                return connection.respond(http.HTTPStatus.FORBIDDEN, f"Forbidden: {reason}.\n")  # type: ignore[no-any-return]
            response = handler(connection, self.within(request)) if handler is not None else None
            if response is not None:
                # No page of another origin may frame the viewer's page and lure a click onto it.
                response.headers["X-Frame-Options"] = "DENY"
                response.headers["Content-Security-Policy"] = "frame-ancestors 'none'"
            return response

        return checked


@contextlib.contextmanager
def serving_through(door: Door, listener: socket.socket) -> Iterator[None]:
    """While open, a websocket server started by viser listens on `listener` and checks every request at
    `door`; on leaving, fails unless viser started exactly one."""
    original = websocket_server.serve
    started: List[bool] = []

    class GuardedServe(original):  # type: ignore[misc, valid-type]
        def __init__(self, handler: Any, host: Any = None, port: Any = None, *, process_request: Any = None,
                     **options: Any) -> None:
            started.append(True)
            super().__init__(handler, sock=listener, process_request=door.guard(process_request), **options)

    websocket_server.serve = GuardedServe  # type: ignore[misc]
    try:
        yield
    finally:
        websocket_server.serve = original  # type: ignore[misc]
    if started != [True]:
        raise RuntimeError("viser did not start its server through websockets' serve(): the viewer cannot "
                           "check who connects, and does not serve")
