#!/usr/bin/python3
"""The WHM page as a person uses it: headless Chromium, driven by Selenium,
in front of a stand-in for WHM's plugin dispatch (whm_dispatch.py), which
runs the built program's page as WHM runs a plugin's CGI, over the fake
whmapi1 and the fake platform.

    browser_test.py --build DIR [--program P] [--screenshots DIR] [--time-limit SECONDS]

Everything runs in namespaces of its own (user, mount, network; the script
enters them itself): traffic and name look-ups stay on its loopback, where
whm.tavrell.test (a private /etc/hosts) is this server and the dispatch
listens on WHM's port 2087; /var/cpanel/resellers is a file of the test's,
through an overlay of /var whose changes land in the test's folder. Nothing
of this machine's /etc or /var changes.

Prints one line per check ("ok: ..." or "FAIL: ...") and a summary; exits
0 only when every check passed. The screenshots of each state go to
--screenshots, else to the test's folder (docs/whm/ keeps the ones the
README shows).
"""

import argparse
import contextlib
import fcntl
import hashlib
import html
import http.server
import json
import os
import shutil
import signal
import socket
import sqlite3
import ssl
import struct
import subprocess
import sys
import tempfile
import threading
import urllib.parse

from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support import expected_conditions
from selenium.webdriver.support.ui import WebDriverWait

HERE = os.path.dirname(os.path.abspath(__file__))
IN_NAMESPACE = "TVR_WHM_TEST_NAMESPACE"
WHM_HOST = "whm.tavrell.test"  # in the test certificate; only the private /etc/hosts knows it
WHM_PORT = 2087
SELF_SIGNED_HOST, SELF_SIGNED_ADDRESS = "self-signed.tavrell.test", "127.0.0.2"  # another WHM, its certificate self-signed
# The key the end-to-end tests use: "&", "<" and ">" change under every encoding.
API_KEY = "tvr-e2e-key-Q7w&9<z>"
CHALLENGE = "tvr-whm-challenge-Z9q/+="
ROOT, RESELLER_ALL, RESELLER_LIMITED, UNKNOWN = "1000000001", "2000000002", "3000000003", "9999999999"
SESSIONS = {"cpsess" + ROOT: "root", "cpsess" + RESELLER_ALL: "ada", "cpsess" + RESELLER_LIMITED: "bob"}
RESELLERS = "ada:all\nbob:list-accts,create-acct,suspend-acct\n"
REFUSAL = ('{"type":"validation-error","errors":[{"path":"address","type":"depthZeroSelfSignedCert",'
           '"message":"self signed"}]}')
CHANGING_FUNCTIONS = ("api_token_create", "api_token_revoke")


# --- checks ------------------------------------------------------------------

class Checks:
    def __init__(self):
        self.passed = self.failed = 0

    def check(self, name, ok, detail=""):
        if ok:
            self.passed += 1
            print("ok:", name, flush=True)
        else:
            self.failed += 1
            print("FAIL:", name + (": " + detail if detail else ""), flush=True)
        return ok

    def equal(self, name, got, want):
        return self.check(name, got == want, f"got {got!r}, want {want!r}")


# --- the namespaces ----------------------------------------------------------

def enter_namespaces():
    """Runs this script again in user, mount and network namespaces of its
    own; returns in the copy that runs there."""
    if os.environ.get(IN_NAMESPACE) == "1":
        return
    env = dict(os.environ, **{IN_NAMESPACE: "1"})
    argv = ["unshare", "--user", "--map-root-user", "--mount", "--net", "--propagation", "private",
            sys.executable, os.path.abspath(__file__), *sys.argv[1:]]
    os.execvpe("unshare", argv, env)


def loopback_up():
    SIOCGIFFLAGS, SIOCSIFFLAGS, IFF_UP = 0x8913, 0x8914, 0x1
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        request = struct.pack("16sH", b"lo", 0)
        flags = struct.unpack("16sH", fcntl.ioctl(s, SIOCGIFFLAGS, request))[1]
        fcntl.ioctl(s, SIOCSIFFLAGS, struct.pack("16sH", b"lo", flags | IFF_UP))


def mount(*args):
    subprocess.run(["mount", *args], check=True)


def private_world(tmp):
    """This namespace's /etc/hosts and /var/cpanel/resellers, and its loopback."""
    loopback_up()
    hosts = os.path.join(tmp, "hosts")
    with open(hosts, "w") as f:
        f.write(f"127.0.0.1 localhost {WHM_HOST}\n{SELF_SIGNED_ADDRESS} {SELF_SIGNED_HOST}\n::1 localhost\n")
    mount("--bind", hosts, "/etc/hosts")
    upper, work = os.path.join(tmp, "var-upper"), os.path.join(tmp, "var-work")
    os.makedirs(os.path.join(upper, "cpanel"))
    os.makedirs(work)
    with open(os.path.join(upper, "cpanel", "resellers"), "w") as f:
        f.write(RESELLERS)
    mount("-t", "overlay", "overlay", "-o", f"lowerdir=/var,upperdir={upper},workdir={work}", "/var")


# --- the stand-ins -----------------------------------------------------------

class Children:
    """Child processes that print "port N" once they listen; all stopped at the end."""

    def __init__(self):
        self.procs = []

    def start(self, argv, **kwargs):
        proc = subprocess.Popen(argv, stdout=subprocess.PIPE, text=True, **kwargs)
        self.procs.append(proc)
        line = proc.stdout.readline()  # the children print it at once, or die
        if not line.startswith("port "):
            raise RuntimeError(f"{argv[0]} did not start: {line!r}")
        return int(line.split()[1])

    def stop(self):
        for proc in self.procs:
            proc.terminate()
        for proc in self.procs:
            try:
                proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                proc.kill()
                proc.wait()


class World:
    """The stand-ins and the files of one test run."""

    def __init__(self, tmp, build, program, children):
        self.tmp, self.build = tmp, build
        self.certs = os.path.join(build, "tests", "certs")
        self.whm_state = os.path.join(tmp, "whm")
        bindir = os.path.join(tmp, "bin")
        os.makedirs(self.whm_state)
        os.makedirs(bindir)
        os.symlink(os.path.join(build, "fixtures", "fake_whmapi1"), os.path.join(bindir, "whmapi1"))
        self.key_file = self.write("api.key", API_KEY)
        self.record = os.path.join(tmp, "platform.jsonl")
        platform = self.platform_argv()
        self.platform_url = self.platform_base(children.start(platform))
        self.refusing_url = self.platform_base(
            children.start(platform + ["--refuse-challenge", self.write("refusal.json", REFUSAL)]))
        self.env = {
            "PATH": bindir + ":/usr/bin:/bin",
            "FAKE_WHM_STATE": self.whm_state,
            "FAKE_WHM_HOSTNAME": WHM_HOST,
            "SSL_CERT_FILE": os.path.join(self.certs, "ca.pem"),
            "TVR_LOCK_FILE": os.path.join(tmp, "server.lock"),
        }
        self.control = os.path.join(tmp, "control.json")
        self.set_world()
        self.log = os.path.join(tmp, "dispatch.jsonl")
        self.cgi_stderr = os.path.join(tmp, "cgi-stderr.log")
        port = children.start([
            sys.executable, os.path.join(HERE, "whm_dispatch.py"), "--port", str(WHM_PORT),
            "--cert", os.path.join(self.certs, "server.pem"), "--key", os.path.join(self.certs, "server.key"),
            "--program", program, "--sessions", self.write("sessions.json", json.dumps(SESSIONS)),
            "--control", self.control, "--log", self.log, "--cgi-stderr", self.cgi_stderr, "--time-limit", "60"])
        self.origin = f"https://{WHM_HOST}:{port}"

    def write(self, name, text):
        path = os.path.join(self.tmp, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    def platform_argv(self):
        return [os.path.join(self.build, "fixtures", "fake_platform"), "--port", "0",
                "--cert", os.path.join(self.certs, "server.pem"), "--key", os.path.join(self.certs, "server.key"),
                "--api-key-file", self.key_file, "--challenge", CHALLENGE, "--record", self.record]

    @staticmethod
    def platform_base(port):
        return f"https://127.0.0.1:{port}/api/v1/"

    def set_world(self, refusing=False, **env):
        """What the next requests meet: the platform that answers (or the one
        that refuses), and changes to the fake whmapi1's environment."""
        control = {"base_api_url": self.refusing_url if refusing else self.platform_url,
                   "env": dict(self.env, **env)}
        with open(self.control, "w") as f:
            json.dump(control, f)

    def page(self, session=ROOT, query=""):
        return f"{self.origin}/cpsess{session}/cgi/tavrell/index.cgi" + (f"?{query}" if query else "")

    def requests(self):
        with open(self.log) as f:
            return [json.loads(line) for line in f]

    def last_page_request(self):
        return [r for r in self.requests() if r["path"].endswith("/index.cgi")][-1]

    def tokens(self):
        """The token store: name -> the token's text and acls, one a line."""
        folder = os.path.join(self.whm_state, "tokens")
        if not os.path.isdir(folder):
            return {}
        return {name: open(os.path.join(folder, name)).read() for name in sorted(os.listdir(folder))}

    def changes(self):
        """What a change would change: the token store (hashed, so that a
        failure shows no token), the changing calls made so far and the
        number of requests the platform received."""
        store = {name: hashlib.sha256(text.encode()).hexdigest()[:12] for name, text in self.tokens().items()}
        calls = os.path.join(self.whm_state, "calls.log")
        made = open(calls).read().split("\n") if os.path.exists(calls) else []
        received = open(self.record).read().count("\n") if os.path.exists(self.record) else 0
        return store, [c for c in made if any(f in c for f in CHANGING_FUNCTIONS)], received

    def make_token(self):
        """Connected, as a command line run would leave it."""
        subprocess.run(["whmapi1", "--output", "jsonpretty", "api_token_create", "token_name", "Tavrell",
                        "acl=list-accts", "acl=create-user-session"], env=dict(os.environ, **self.env), check=True,
                       stdout=subprocess.DEVNULL)

    def drop_tokens(self):
        shutil.rmtree(os.path.join(self.whm_state, "tokens"), ignore_errors=True)

    def issued(self):
        path = os.path.join(self.whm_state, "issued")
        return [t for t in open(path).read().split("\n") if t] if os.path.exists(path) else []


class Attacker(http.server.BaseHTTPRequestHandler):
    """Another site: a page whose button posts a disconnect to the plugin."""
    target = ""

    def log_message(self, format, *args):
        pass

    def do_GET(self):
        body = (f'<!doctype html><form method="post" action="{html.escape(self.target)}">'
                f'<input type="hidden" name="cp_security_token" value="/cpsess{ROOT}">'
                '<input type="hidden" name="action" value="disconnect">'
                '<button id="bait" type="submit">Win a prize</button></form>').encode()
        self.send_response(200)
        self.send_header("Content-Type", "text/html")
        self.send_header("Content-Length", str(len(body)))
        self.end_headers()
        self.wfile.write(body)


def start_attacker(target):
    Attacker.target = target
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Attacker)
    server.daemon_threads = True
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server, f"http://127.0.0.1:{server.server_address[1]}/"


# --- the browser ---------------------------------------------------------------

def spki_pin(cert):
    """The base64 SHA-256 of the certificate's public key: Chromium trusts
    that key alone (--ignore-certificate-errors-spki-list), and its own
    trust store stays as it is."""
    pub = subprocess.run(["openssl", "x509", "-in", cert, "-noout", "-pubkey"], capture_output=True, check=True).stdout
    der = subprocess.run(["openssl", "pkey", "-pubin", "-outform", "DER"], input=pub, capture_output=True,
                         check=True).stdout
    digest = subprocess.run(["openssl", "dgst", "-sha256", "-binary"], input=der, capture_output=True,
                            check=True).stdout
    return subprocess.run(["base64"], input=digest, capture_output=True, check=True).stdout.decode().strip()


def start_browser(tmp, cert):
    profile = os.path.join(tmp, "profile")
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/lib/chromium/chromium"
    for argument in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                     "--no-first-run", "--no-default-browser-check", "--disable-background-networking",
                     "--disable-component-update", "--disable-sync", "--disable-extensions",
                     "--user-data-dir=" + profile, "--window-size=1000,800", "--hide-scrollbars",
                     "--ignore-certificate-errors-spki-list=" + spki_pin(cert)):
        options.add_argument(argument)
    service = Service("/usr/bin/chromedriver", log_output=os.path.join(tmp, "chromedriver.log"))
    driver = webdriver.Chrome(service=service, options=options)
    driver.set_page_load_timeout(90)
    return driver, profile


class Walk:
    """The browser's side of a case: finds elements by the contract's ids,
    and keeps every page and URL it saw for the secret scan."""

    def __init__(self, driver, world, checks, shots):
        self.driver, self.world, self.checks, self.shots = driver, world, checks, shots
        self.seen = []  # (url, page source) of every page shown
        self.pages = self.misshapen = 0  # the page's own answers, and those without its frame

    def get(self, url):
        self.driver.get(url)
        return self.settle()

    def click(self, element_id):
        """Clicks a link or button that leads to another page, and waits for it."""
        old = self.driver.find_element(By.TAG_NAME, "html")
        self.by_id(element_id).click()
        WebDriverWait(self.driver, 90).until(expected_conditions.staleness_of(old))
        return self.settle()

    def settle(self):
        WebDriverWait(self.driver, 90).until(lambda d: d.execute_script("return document.readyState") == "complete")
        self.seen.append((self.driver.current_url, self.driver.page_source))
        request = self.world.last_page_request()
        if request["cgi"] and self.driver.current_url.startswith(self.world.origin):
            self.pages += 1
            self.misshapen += not self.driver.execute_script(
                "return document.querySelector('main#page') !== null && document.querySelectorAll('h1').length === 1")
        return request

    def by_id(self, element_id):
        return self.driver.find_element(By.ID, element_id)

    def has(self, element_id):
        return bool(self.driver.find_elements(By.ID, element_id))

    def text(self, element_id):
        return self.by_id(element_id).text if self.has(element_id) else None

    def classes(self, element_id):
        return (self.by_id(element_id).get_attribute("class") or "").split() if self.has(element_id) else []

    def h1(self):
        return [e.text for e in self.driver.find_elements(By.TAG_NAME, "h1")]

    def shoot(self, name, width=1000, phone=False):
        """A screenshot of the whole page, laid out at this width (as a
        phone's screen when asked)."""
        # Measured in a short window: the height the content needs, no more.
        metrics = {"width": width, "height": 200, "deviceScaleFactor": 1, "mobile": phone}
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", metrics)
        metrics["height"] = self.driver.execute_script("return document.documentElement.scrollHeight")
        self.driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride", metrics)
        self.driver.save_screenshot(os.path.join(self.shots, name + ".png"))
        self.driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


# --- the cases -----------------------------------------------------------------

def walk_connect_and_disconnect(w):
    c, world = w.checks, w.world
    world.drop_tokens()
    world.set_world()

    w.get(world.page())
    c.check("home: not connected", "not-connected" in w.classes("state")
            and (w.text("state") or "").startswith("Not connected"), repr(w.text("state")))
    c.equal("home: the host name", w.text("host"), WHM_HOST)
    c.check("home: the connect form and the link to the checks", w.has("connect-form") and w.has("check-link"))
    form = w.driver.execute_script(
        "const a = (id, n) => document.getElementById(id)?.getAttribute(n);"
        "return [a('connect-form', 'method'), a('api-key', 'type'), a('api-key', 'name'), a('server-guid', 'name'),"
        " a('allow-unsecure', 'type'), a('allow-unsecure', 'name'), a('allow-unsecure', 'value'),"
        " a('connect-button', 'type'), document.getElementById('check-link')?.href]")
    c.equal("home: the connect form's fields and the checks' address", form,
            ["post", "password", "api_key", "server_guid", "checkbox", "allow_unsecure", "1", "submit",
             world.page(query="view=check")])
    w.shoot("home-not-connected")
    w.shoot("home-phone", width=390, phone=True)

    before = world.changes()
    request = w.click("check-link")
    c.equal("checks: answered 200", request["status"], 200)
    rows = w.driver.execute_script(
        "return [...document.querySelectorAll('#checks tr')].filter(r => r.querySelector('td'))"
        ".map(r => [r.className, [...r.cells].map(x => x.textContent.trim())])")
    words = {"ok": "ok", "warn": "warn", "fail": "FAIL"}
    c.check("checks: one row per check, its word as its class",
            len(rows) >= 5 and all(len(cells) == 3 and words.get(cls) == cells[0] for cls, cells in rows), repr(rows))
    c.check("checks: WHM's certificate on port 2087 is good",
            any(cls == "ok" and "certificate" in cells[1] for cls, cells in rows), repr(rows))
    c.equal("checks: nothing changed", world.changes(), before)
    w.shoot("checks")

    w.get(world.page())
    w.by_id("api-key").send_keys(API_KEY)
    request = w.click("connect-button")
    c.equal("connect: POST answered 200", (request["method"], request["status"]), ("POST", 200))
    c.check("connect: the result says connected", "ok" in w.classes("result") and bool(w.text("result-text")),
            repr((w.classes("result"), w.text("result-text"), w.text("error"))))
    c.equal("connect: a token exists", list(world.tokens()), ["Tavrell"])
    w.shoot("connect-result")

    w.click("back-link")
    c.check("home: connected", "connected" in w.classes("state") and (w.text("state") or "").startswith("Connected"),
            repr(w.text("state")))
    terms = w.driver.execute_script("return [...document.querySelectorAll('#token dt')].map(e => e.textContent.trim())")
    values = w.driver.execute_script("return [...document.querySelectorAll('#token dd')].map(e => e.textContent.trim())")
    c.equal("home: the token's facts", terms, ["Made", "Expires", "Rights"])
    acls = world.tokens().get("Tavrell", "").split("\n")[1:]
    rights = values[2] if len(values) == 3 else ""
    c.check("home: the rights are the token's acls", all(a in rights for a in acls if a) and all(values),
            repr((values, acls)))
    c.check("home: the disconnect link, no connect form", w.has("disconnect-link") and not w.has("connect-form"))
    w.shoot("home-connected")

    w.click("disconnect-link")
    c.check("disconnect: a confirmation first, the token still there",
            w.has("disconnect-form") and w.has("cancel-link") and list(world.tokens()) == ["Tavrell"])
    w.shoot("disconnect-confirm")
    w.click("cancel-link")
    c.check("disconnect: cancel goes home, still connected", "connected" in w.classes("state"))
    w.click("disconnect-link")
    request = w.click("disconnect-confirm")
    c.equal("disconnect: POST answered 200", (request["method"], request["status"]), ("POST", 200))
    c.check("disconnect: the result reminds to remove the server on the platform",
            "ok" in w.classes("result") and "platform" in (w.text("result") or "").lower(), repr(w.text("result")))
    c.equal("disconnect: no token", list(world.tokens()), [])
    w.shoot("disconnect-result")
    w.click("back-link")
    c.check("home: not connected again", "not-connected" in w.classes("state"), repr(w.text("state")))


def refused_connect_shows_guidance(w):
    c, world = w.checks, w.world
    world.drop_tokens()
    world.set_world(refusing=True)
    w.get(world.page())
    w.by_id("api-key").send_keys(API_KEY)
    w.click("connect-button")
    c.check("refused connect: the result says it failed", "fail" in w.classes("result"), repr(w.classes("result")))
    c.check("refused connect: the guidance on the self-signed certificate",
            "self-signed" in (w.text("guidance") or ""), repr(w.text("guidance")))
    c.equal("refused connect: no token", list(world.tokens()), [])
    w.shoot("connect-refused")
    world.set_world()


def host_name_is_text(w):
    c, world = w.checks, w.world
    name = '<script>document.title="owned"</script><b>x</b>.example.test'
    world.set_world(FAKE_WHM_HOSTNAME=name)
    # name | query | the element that shows the page answered
    for what, query, shown in (("home", "", "host"), ("checks", "view=check", "checks")):
        request = w.get(world.page(query=query))
        injected = w.driver.execute_script(
            "return document.title === 'owned' || document.querySelector('#page b') !== null"
            " || [...document.scripts].some(s => s.textContent.includes('owned'))")
        c.check(f"host name with markup, {what}: shown as text, nothing of it runs or renders",
                request["status"] == 200 and w.has(shown) and not injected
                and (what != "home" or w.text("host") == name), repr((request["status"], w.text("host"))))
    world.set_world()


def self_signed_whm_gets_guidance(w):
    """The checks on a server whose WHM shows a self-signed certificate."""
    c, world = w.checks, w.world
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(world.certs, "untrusted.pem"), os.path.join(world.certs, "untrusted.key"))
    listener = socket.create_server((SELF_SIGNED_ADDRESS, WHM_PORT))

    def handshakes():  # the check ends after the handshake
        while True:
            try:
                conn, _ = listener.accept()
            except OSError:
                return
            with contextlib.suppress(OSError), context.wrap_socket(conn, server_side=True):
                pass
    threading.Thread(target=handshakes, daemon=True).start()
    try:
        world.set_world(FAKE_WHM_HOSTNAME=SELF_SIGNED_HOST)
        w.get(world.page(query="view=check"))
        failed = w.driver.execute_script(
            "return [...document.querySelectorAll('#checks tr.fail')].map(r => r.cells[1].textContent.trim())")
        c.equal("self-signed WHM: the certificate check fails", failed, ["whm-certificate"])
        c.check("self-signed WHM: the guidance", "self-signed" in (w.text("guidance") or ""), repr(w.text("guidance")))
        w.shoot("checks-self-signed")
    finally:
        listener.close()
        world.set_world()


def whm_unanswered(w):
    c, world = w.checks, w.world
    world.set_world(FAKE_WHM_FAIL="api_token_list")
    w.get(world.page())
    c.check("WHM fails to list the tokens: the state says so", "unknown" in w.classes("state")
            and (w.text("state") or "").startswith("WHM could not be asked"), repr(w.text("state")))
    world.set_world()


def who_may(w):
    """WHM's sessions and the resellers file decide who sees the page."""
    c, world = w.checks, w.world
    # name | session | status | the CGI ran | the page's h1 (None: the home page)
    cases = (
        ("root", ROOT, 200, True, None),
        ("a reseller with all", RESELLER_ALL, 200, True, None),
        ("a reseller without all", RESELLER_LIMITED, 403, True, "Access denied"),
        ("no WHM session", UNKNOWN, 401, False, None),
    )
    for name, session, status, ran, h1 in cases:
        before = world.changes()
        request = w.get(world.page(session))
        c.equal(f"who may: {name}: status, CGI run", (request["status"], request["cgi"]), (status, ran))
        if h1:
            c.check(f"who may: {name}: says why", w.h1() == [h1] and bool(w.text("reason")), repr((w.h1(), w.text("reason"))))
            w.shoot("access-denied")
        elif ran:
            c.check(f"who may: {name}: the home page", w.has("status") and w.has("state"))
        c.equal(f"who may: {name}: nothing changed", world.changes(), before)


def refusals_change_nothing(w):
    """Requests that must change nothing, each made by the browser: a form
    on another site, tampered forms, links."""
    c, world = w.checks, w.world
    attacker, attacker_url = start_attacker(world.page())

    def cross_site():
        w.get(attacker_url)
        return w.click("bait")

    def tampered(script):
        """The disconnect confirmation's form `f`, changed by `script`, then sent."""
        def send():
            w.get(world.page(query="view=disconnect"))
            w.driver.execute_script("const f = document.getElementById('disconnect-form');" + script)
            return w.click("disconnect-confirm")
        return send

    def visit(query):
        return lambda: w.get(world.page(query=query))

    tokens = "f.querySelectorAll('[name=cp_security_token]')"
    # getAttribute: the form's field named "action" hides the property.
    other_user = (f"f.setAttribute('action', f.getAttribute('action').replace('/cpsess{ROOT}/', "
                  f"'/cpsess{RESELLER_LIMITED}/')); {tokens}.forEach(e => e.value = '/cpsess{RESELLER_LIMITED}')")
    padding = "const i = document.createElement('input'); i.type = 'hidden'; i.name = 'pad';" \
              "i.value = 'x'.repeat(70000); f.append(i)"
    # name | how the browser sends it | method | status
    cases = (
        ("a cross-site POST", cross_site, "POST", 403),
        ("a POST without the token", tampered(f"{tokens}.forEach(e => e.remove())"), "POST", 403),
        ("a POST with another session's token",
         tampered(f"{tokens}.forEach(e => e.value = '/cpsess{RESELLER_ALL}')"), "POST", 403),
        ("a GET with action=disconnect", visit("action=disconnect"), "GET", 405),
        ("a POST by a user without all", tampered(other_user), "POST", 403),
        ("a multipart form", tampered("f.enctype = 'multipart/form-data'"), "POST", 400),
        ("a form over 64 KiB", tampered(padding), "POST", 400),
        ("an unknown view", visit("view=nothing-of-ours"), "GET", 404),
    )
    try:
        for name, send, method, status in cases:
            world.drop_tokens()
            world.make_token()
            before = world.changes()
            try:
                request = send()
            except Exception as e:  # the case fails, the next one runs
                c.check(f"refused: {name}", False, f"{type(e).__name__}: {str(e).splitlines()[0] if str(e) else ''}")
                continue
            c.equal(f"refused: {name}: status", (request["method"], request["status"]), (method, status))
            c.check(f"refused: {name}: says why", len(w.h1()) == 1 and bool(w.text("reason")),
                    repr((w.h1(), w.text("reason"))))
            c.equal(f"refused: {name}: nothing changed", world.changes(), before)
            if send is cross_site:
                w.shoot("request-refused")
    finally:
        attacker.shutdown()
    world.drop_tokens()


def every_answer_has_the_headers(c, world):
    """The page's answers, refusals included, carry the contract's headers."""
    wanted = {"content-type": "text/html; charset=utf-8", "x-content-type-options": "nosniff",
              "cache-control": "no-store"}
    csp = ("default-src 'none'", "form-action 'self'", "frame-ancestors 'self'", "base-uri 'none'")
    # Either keeps the session's address from other sites; under "no-referrer"
    # a browser's own same-site form posts "Origin: null", which the origin
    # check must refuse, so the page may choose "same-origin".
    referrer_policies = ("no-referrer", "same-origin")
    answers = [r for r in world.requests() if r["cgi"]]
    wrong = []
    for r in answers:
        headers = r["headers"]
        policy = [p.strip() for p in headers.get("content-security-policy", "").split(";")]
        if (any(headers.get(name) != value for name, value in wanted.items()) or not all(p in policy for p in csp)
                or headers.get("referrer-policy") not in referrer_policies):
            wrong.append(f'{r["method"]} {r["query"]} {r["status"]}: {headers}')
    c.check(f"every answer of the page carries its headers ({len(answers)} answers)", answers and not wrong,
            "; ".join(wrong[:3]))


# --- the secret scan -----------------------------------------------------------

def spellings(secret):
    return {secret, urllib.parse.quote(secret, safe=""), urllib.parse.quote_plus(secret), html.escape(secret),
            html.escape(secret, quote=False), json.dumps(secret)[1:-1]}


def find_secrets(text, secrets):
    return sorted({name for name, secret in secrets for spelling in spellings(secret) if spelling in text})


def scan_for_secrets(c, world, walk, profile, tmp):
    secrets = [("the API key", API_KEY), ("the challenge", CHALLENGE)] + [
        (f"WHM token {i}", token) for i, token in enumerate(world.issued())]
    for url, source in walk.seen:
        found = find_secrets(url, secrets) + find_secrets(source, secrets)
        if found:
            c.check(f"no secret in the page {url}", False, ", ".join(found))
    c.check("no secret in any page or URL shown", not any(
        find_secrets(url + source, secrets) for url, source in walk.seen), f"{len(walk.seen)} pages")
    history = os.path.join(profile, "Default", "History")
    urls = []
    if os.path.exists(history):
        with contextlib.closing(sqlite3.connect(f"file:{history}?mode=ro", uri=True)) as db:
            urls = [row[0] for row in db.execute("SELECT url FROM urls")]
    c.check("history: the pages are there, no secret", any("index.cgi" in u for u in urls)
            and not find_secrets("\n".join(urls), secrets), repr(urls[:3]))
    files = {"the dispatch's log": world.log, "the CGI's standard error": world.cgi_stderr,
             "chromedriver's log": os.path.join(tmp, "chromedriver.log")}
    for root, _, names in os.walk(profile):
        for name in names:
            files[os.path.relpath(os.path.join(root, name), tmp)] = os.path.join(root, name)
    leaks = []
    for what, path in files.items():
        if os.path.isfile(path):
            with open(path, "rb") as f:
                found = find_secrets(f.read().decode("latin-1"), secrets)
            if found:
                leaks.append(f"{what}: {', '.join(found)}")
    c.check("no secret in the logs, cookies, history or anywhere in the browser's profile", not leaks, "; ".join(leaks))


# --- the run -----------------------------------------------------------------------

class OutOfTime(BaseException):
    """The run's deadline: no case's own handler may catch it."""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", required=True)
    parser.add_argument("--program", help="the page's program (default: BUILD/tavrell-cpanel-plugin)")
    parser.add_argument("--screenshots")
    parser.add_argument("--time-limit", type=int, default=300)
    args = parser.parse_args()
    build = os.path.abspath(args.build)
    shots = os.path.abspath(args.screenshots) if args.screenshots else None
    enter_namespaces()

    def out_of_time(*_):
        raise OutOfTime(f"the browser tests took longer than {args.time_limit} s")
    signal.signal(signal.SIGALRM, out_of_time)
    signal.alarm(args.time_limit)

    c = Checks()
    children = Children()
    driver = None
    tmp = tempfile.mkdtemp(prefix="tvr-whm-")
    try:
        os.environ["HOME"] = os.path.join(tmp, "home")
        private_world(tmp)
        world = World(tmp, build, os.path.abspath(args.program or os.path.join(build, "tavrell-cpanel-plugin")),
                      children)
        shots = shots or os.path.join(tmp, "screenshots")
        os.makedirs(shots, exist_ok=True)
        driver, profile = start_browser(tmp, os.path.join(world.certs, "server.pem"))
        walk = Walk(driver, world, c, shots)
        for case in (walk_connect_and_disconnect, refused_connect_shows_guidance, self_signed_whm_gets_guidance,
                     host_name_is_text, whm_unanswered, who_may, refusals_change_nothing):
            try:
                case(walk)
            except Exception as e:  # a broken case is one failure; the others still run
                first = str(e).splitlines()[0] if str(e) else ""
                c.check(case.__name__.replace("_", " "), False, f"{type(e).__name__}: {first}; h1 {walk.h1()!r}")
        c.check(f"every page: <main id=page> and one <h1> ({walk.pages} pages)", walk.pages and not walk.misshapen,
                f"{walk.misshapen} without")
        driver.quit()
        driver = None
        every_answer_has_the_headers(c, world)
        scan_for_secrets(c, world, walk, profile, tmp)
    except (Exception, OutOfTime) as e:
        c.check("the browser tests ran to the end", False, f"{type(e).__name__}: {e}")
    finally:
        signal.alarm(0)
        if driver is not None:
            driver.quit()
        children.stop()
        if os.environ.get("TVR_WHM_KEEP"):
            print("kept:", tmp)
        else:
            shutil.rmtree(tmp, ignore_errors=True)
    print(f"{c.passed} passed, {c.failed} failed")
    return 0 if c.failed == 0 and c.passed > 0 else 1


if __name__ == "__main__":
    sys.exit(main())
