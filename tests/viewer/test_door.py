"""The viewer as a local service: who gets an answer (its own address, its own page's origin, the key in
the printed URL), and how it takes its port and stops. A viewer started from the command line, asked by
plain HTTP and websocket clients that send whatever headers a rebound name or another page would."""
import http.client
import signal
import socket
import time
import urllib.parse

import pytest
import viser
from websockets.exceptions import InvalidStatus
from websockets.sync.client import connect

from conftest import printed_url, start_viewer, stop_viewer


@pytest.fixture(scope="module")
def served(tmp_path_factory):
    workdir = tmp_path_factory.mktemp("door")
    child = start_viewer(workdir)
    url = printed_url(child, workdir)
    address = urllib.parse.urlsplit(url)
    yield address.port, address.path.strip("/"), workdir
    stop_viewer(child, workdir)


def get(port, path, headers):
    connection = http.client.HTTPConnection("127.0.0.1", port, timeout=10)
    try:
        connection.putrequest("GET", path, skip_host=True, skip_accept_encoding=True)
        for name, value in headers.items():
            connection.putheader(name, value)
        connection.endheaders()
        response = connection.getresponse()
        return response.status, response.read(), dict(response.getheaders())
    finally:
        connection.close()


OWN, LOCALHOST = "127.0.0.1:{port}", "localhost:{port}"


@pytest.mark.parametrize("host, origin, with_key, status", [
    (OWN, None, True, 200),  # the browser opening the printed URL
    (LOCALHOST, None, True, 200),
    (OWN, "http://127.0.0.1:{port}", True, 200),  # the page's own requests
    ("evil.example:{port}", None, True, 403),  # a rebound name: DNS rebinding
    ("127.0.0.1:1", None, True, 403),
    (OWN, "http://127.0.0.2:18900", True, 403),  # another page
    (OWN, "null", True, 403),
    (OWN, None, False, 403),  # no key
])
def test_http_answers_only_its_own_page(served, host, origin, with_key, status):
    port, key, _ = served
    headers = {"Host": host.format(port=port)}
    if origin:
        headers["Origin"] = origin.format(port=port)
    got, body, response_headers = get(port, f"/{key}/" if with_key else "/", headers)
    assert got == status
    if status == 200:
        assert b"<html" in body and response_headers["X-Frame-Options"] == "DENY"
    else:
        assert b"<html" not in body and body.startswith(b"Forbidden")


@pytest.mark.parametrize("origin, host, key, opens", [
    ("http://127.0.0.1:{port}", None, "{key}", True),
    ("http://localhost:{port}", "localhost:{port}", "{key}", True),
    ("http://127.0.0.2:18900", None, "{key}", False),  # another page that even knows the key
    (None, None, "{key}", False),  # a websocket without an origin
    ("http://evil.example:{port}", "evil.example:{port}", "{key}", False),  # rebound
    ("http://127.0.0.1:{port}", None, "", False),  # no key
    ("http://127.0.0.1:{port}", None, "{key}x", False),
])
def test_websocket_opens_only_for_its_own_page(served, origin, host, key, opens):
    port, real_key, _ = served
    fill = {"port": port, "key": real_key}
    # The URI's host is the Host sent; the connection goes to the viewer whatever name it gives.
    options = dict(origin=origin.format(**fill) if origin else None, open_timeout=10,
                   sock=socket.create_connection(("127.0.0.1", port)),
                   subprotocols=["viser-v" + viser.__version__])
    uri = f"ws://{(host or '127.0.0.1:{port}').format(**fill)}/{key.format(**fill)}"
    if opens:
        with connect(uri, **options) as opened:
            assert opened.recv(timeout=10)  # the page's state starts to arrive
    else:
        with pytest.raises(InvalidStatus) as refused:
            connect(uri, **options)
        assert refused.value.response.status_code == 403


def test_a_port_in_use_is_refused_by_number(served, tmp_path):
    port, _, _ = served
    child = start_viewer(tmp_path, "--port", str(port))
    assert child.wait(timeout=30) == 2
    message = (tmp_path / "viewer.log").read_text()
    assert f"port {port} on 127.0.0.1 is taken" in message and "PyZemb viewer on" not in message


@pytest.mark.parametrize("arguments", [(), ("--port", "0")])
def test_without_a_port_a_free_one_is_printed(tmp_path, arguments):
    child = start_viewer(tmp_path, *arguments)
    try:
        url = printed_url(child, tmp_path)
        port = urllib.parse.urlsplit(url).port
        assert port and port != 0 and get(port, urllib.parse.urlsplit(url).path, {"Host": f"127.0.0.1:{port}"})[0] == 200
    finally:
        stop_viewer(child, tmp_path)


@pytest.mark.parametrize("sent", [signal.SIGINT, signal.SIGTERM])
def test_a_signal_stops_it_within_a_second(tmp_path, sent):
    child = start_viewer(tmp_path)
    printed_url(child, tmp_path)
    sent_at = time.monotonic()
    child.send_signal(sent)
    assert child.wait(timeout=10) == 0
    assert time.monotonic() - sent_at < 1.0
