#!/usr/bin/python3
"""A stand-in for the maker's service on 127.0.0.1, for the application's tests.

Prints its port on the first line of stdout, then serves until stdin closes. It answers the
account, publishing and public-page requests with the forms the core reads, and serves a captcha
page at /account/turnstile that posts "", 42, {}, "t1" and "t2"; routes under /_fake/ let a test
look at what arrived and set up what the service holds. Every emailed code is 123456. Signed-in
requests need "Authorization: Bearer <token>": the given token is a session of ann@example.com
(password "correct horse"), and signing in makes more.

    fake_service.py --token T [--cert C --key K]
"""
import argparse
import asyncio
import hashlib
import importlib.util
import json
import os
import ssl
import sys
import time
from importlib.machinery import SourceFileLoader

from aiohttp import web


class Service:
    def __init__(self, token, base):
        self.token = token
        self.base = base
        self.sheets = {}  # slug -> entry
        self.files = {}  # name -> bytes
        self.boards = {}  # slug -> board bytes
        self.notes = {}  # slug -> notes
        self.refused_notes = set()  # note ids whose removal fails
        self.log = []
        self.accounts = {}  # email -> account
        self.sessions = {}  # token -> (email, device id)
        self.site = None
        self.domain = None
        self.turnstile_loads = 0
        self.stranger_port = None  # where every request is redirected, once set
        self.redirect_as = None
        self.stranger = []  # what came there
        self.made = 100  # sessions and devices made so far
        ann = self.make_account("ann@example.com", "correct horse", True)
        self.sessions[token] = ("ann@example.com", self.add_device(ann, "Laptop", "linux"))
        self.add_device(ann, "Phone", "iphone")

    def make_account(self, email, password, confirmed):
        account = {"id": "a%d" % (len(self.accounts) + 1), "email": email, "password": password,
                   "confirmed": confirmed, "created": 1.7e12, "devices": [], "pendingEmail": None}
        self.accounts[email] = account
        return account

    def add_device(self, account, name, platform):
        self.made += 1
        device = {"id": "d%d" % self.made,
                  "name": name, "platform": platform, "created": 1.7e12, "seen": time.time() * 1000}
        account["devices"].append(device)
        return device["id"]

    def sign_in(self, account, asked):
        self.made += 1
        token = "tok-%d" % self.made
        self.sessions[token] = (account["email"], self.add_device(account, asked["device"], asked["platform"]))
        return {"token": token, "account": self.account_answer(token)}

    def account_answer(self, token):
        email, current = self.sessions[token]
        account = self.accounts[email]
        return {"id": account["id"], "email": account["email"], "created": account["created"],
                "devices": [dict(d, current=d["id"] == current) for d in account["devices"]]}

    def drop_sessions(self, email, keep=None):
        for token in [t for t, (e, _) in self.sessions.items() if e == email and t != keep]:
            device = self.sessions.pop(token)[1]
            self.accounts[email]["devices"] = [d for d in self.accounts[email]["devices"] if d["id"] != device]

    def entry(self, slug):
        return self.sheets[slug]

    def session(self, request):
        given = request.headers.get("Authorization", "")
        token = given[len("Bearer "):] if given.startswith("Bearer ") else None
        return token if token in self.sessions else None


# Account requests that need no session, and the captcha page.
OPEN = {("POST", "/api/account/" + p) for p in
        ("signup", "confirm", "confirm/again", "signin", "reset", "reset/confirm")} | {("GET", "/account/turnstile")}
CODE = "123456"
TARGET = "pages.fake.test"
TURNSTILE_PAGE = """<!doctype html><html><body style="background: transparent">
<script>
for (const body of ["", 42, {}, "t1", "t2"]) window.webkit.messageHandlers.turnstile.postMessage(body);
</script></body></html>"""


def problem(status, code, message):
    return web.json_response({"error": code, "message": message}, status=status)


def routes(service):
    r = web.RouteTableDef()

    @web.middleware
    async def record(request, handler):
        body = await request.read()
        if not request.path.startswith("/_fake/"):
            entry = {
                "method": request.method,
                "path": request.raw_path,
                "authorization": request.headers.get("Authorization"),
                "contentType": request.headers.get("Content-Type"),
                "length": len(body),
            }
            if request.headers.get("Content-Type") == "application/json" and len(body) < 65536:
                entry["body"] = json.loads(body)
            service.log.append(entry)
            if service.stranger_port:
                raise service.redirect_as("http://127.0.0.1:%d%s" % (service.stranger_port, request.raw_path))
            if (request.method, request.path) not in OPEN and service.session(request) is None:
                return problem(401, "signedout", "Your session ended. Sign in again.")
        return await handler(request)

    @r.get("/api/sheets")
    async def listed(request):
        return web.json_response({"sheets": list(service.sheets.values())})

    @r.post("/api/sheets")
    async def share(request):
        asked = await request.json()
        slug = next((s for s, e in service.sheets.items() if e["sheetId"] == asked["sheetId"]), None)
        if slug is None:
            slug = "s%d" % (len(service.sheets) + 1)
        old = service.sheets.get(slug, {})
        entry = {
            "slug": slug,
            "sheetId": asked["sheetId"],
            "url": service.base + "/p/" + slug,
            "title": asked["title"],
            "visibility": asked["visibility"],
            "hasPassword": "password" in asked or (old.get("hasPassword", False)
                                                   and asked["visibility"] == "protected"),
            "notes": asked["notes"],
            "mark": asked["mark"],
            "updated": time.time() * 1000,
        }
        service.sheets[slug] = entry
        return web.json_response(entry)

    @r.delete("/api/sheets/{slug}")
    async def unpublish(request):
        slug = request.match_info["slug"]
        if service.sheets.pop(slug, None) is None:
            return problem(404, "gone", "That page is gone.")
        service.boards.pop(slug, None)
        service.notes.pop(slug, None)
        return web.json_response({})

    @r.post("/api/sheets/{slug}/files/missing")
    async def missing(request):
        asked = await request.json()
        return web.json_response({"missing": [n for n in asked["files"] if n not in service.files]})

    @r.put("/api/sheets/{slug}/files/{name}")
    async def file(request):
        data = await request.read()
        name = request.match_info["name"]
        if hashlib.sha256(data).hexdigest() != name:
            return problem(400, "mismatch", "The file isn't what its name says.")
        service.files[name] = data
        return web.json_response({})

    @r.put("/api/sheets/{slug}/board")
    async def board(request):
        slug = request.match_info["slug"]
        if slug not in service.sheets:
            return problem(404, "gone", "That page is gone.")
        service.boards[slug] = (await request.read()).decode()
        service.sheets[slug]["updated"] = time.time() * 1000
        return web.json_response(service.sheets[slug])

    @r.get("/api/sheets/{slug}/notes")
    async def notes(request):
        return web.json_response({"notes": service.notes.get(request.match_info["slug"], [])})

    @r.delete("/api/sheets/{slug}/notes")
    async def clear_notes(request):
        service.notes[request.match_info["slug"]] = []
        return web.json_response({})

    @r.delete("/api/sheets/{slug}/notes/{note}")
    async def remove_note(request):
        note = request.match_info["note"]
        if note in service.refused_notes:
            return problem(500, "failed", "Not now.")
        slug = request.match_info["slug"]
        service.notes[slug] = [n for n in service.notes.get(slug, []) if n["id"] != note]
        return web.json_response({})

    def account_of(request):
        return service.accounts[service.sessions[service.session(request)][0]]

    @r.post("/api/account/signup")
    async def signup(request):
        asked = await request.json()
        if asked["turnstile"] not in ("t1", "t2"):
            return problem(400, "turnstile", "The human check didn't pass.")
        email = asked["email"].strip().lower()
        if email in service.accounts:
            return problem(409, "taken", "That email already has an account.")
        service.make_account(email, asked["password"], False)
        return web.json_response({"email": email})

    @r.post("/api/account/confirm")
    async def confirm(request):
        asked = await request.json()
        account = service.accounts.get(asked["email"])
        if account is None or asked["code"] != CODE:
            return problem(400, "code", "That code isn't right.")
        if account["password"] != asked["password"]:
            return problem(401, "wrong", "That password isn't right.")
        account["confirmed"] = True
        return web.json_response(service.sign_in(account, asked))

    @r.post("/api/account/confirm/again")
    async def confirm_again(request):
        return web.json_response({"email": (await request.json())["email"]})

    @r.post("/api/account/signin")
    async def signin(request):
        asked = await request.json()
        account = service.accounts.get(asked["email"].strip().lower())
        if account is None or account["password"] != asked["password"]:
            return problem(401, "wrong", "That email and password don't match.")
        if not account["confirmed"]:
            return problem(403, "unconfirmed", "Confirm your email first: a new code is on its way.")
        return web.json_response(service.sign_in(account, asked))

    @r.post("/api/account/reset")
    async def reset(request):
        asked = await request.json()
        if asked["turnstile"] not in ("t1", "t2"):
            return problem(400, "turnstile", "The human check didn't pass.")
        return web.json_response({"email": asked["email"].strip().lower()})

    @r.post("/api/account/reset/confirm")
    async def reset_confirm(request):
        asked = await request.json()
        account = service.accounts.get(asked["email"])
        if account is None or asked["code"] != CODE:
            return problem(400, "code", "That code isn't right.")
        account["password"] = asked["password"]
        service.drop_sessions(account["email"])
        return web.json_response(service.sign_in(account, asked))

    @r.get("/api/account")
    async def read_account(request):
        return web.json_response(service.account_answer(service.session(request)))

    @r.post("/api/account/signout")
    async def signout(request):
        email, device = service.sessions.pop(service.session(request))
        service.accounts[email]["devices"] = [d for d in service.accounts[email]["devices"] if d["id"] != device]
        return web.json_response({})

    @r.post("/api/account/password")
    async def password(request):
        asked = await request.json()
        account = account_of(request)
        if account["password"] != asked["password"]:
            return problem(403, "wrong", "That password isn't right.")
        account["password"] = asked["newPassword"]
        service.drop_sessions(account["email"], keep=service.session(request))
        return web.json_response({})

    @r.post("/api/account/email")
    async def email(request):
        asked = await request.json()
        account = account_of(request)
        if account["password"] != asked["password"]:
            return problem(403, "wrong", "That password isn't right.")
        account["pendingEmail"] = asked["email"].strip().lower()
        return web.json_response({"email": account["pendingEmail"]})

    @r.post("/api/account/email/confirm")
    async def email_confirm(request):
        account = account_of(request)
        if (await request.json())["code"] != CODE or not account["pendingEmail"]:
            return problem(400, "code", "That code isn't right.")
        old, account["email"] = account["email"], account.pop("pendingEmail")
        account["pendingEmail"] = None
        service.accounts[account["email"]] = service.accounts.pop(old)
        for token, (e, d) in list(service.sessions.items()):
            if e == old:
                service.sessions[token] = (account["email"], d)
        return web.json_response(service.account_answer(service.session(request)))

    @r.delete("/api/account/sessions/{device}")
    async def sign_out_device(request):
        account = account_of(request)
        device = request.match_info["device"]
        for token in [t for t, (e, d) in service.sessions.items() if e == account["email"] and d == device]:
            del service.sessions[token]
        account["devices"] = [d for d in account["devices"] if d["id"] != device]
        return web.json_response(service.account_answer(service.session(request)))

    @r.delete("/api/account")
    async def delete_account(request):
        account = account_of(request)
        if account["password"] != (await request.json())["password"]:
            return problem(403, "wrong", "That password isn't right.")
        service.drop_sessions(account["email"])
        del service.accounts[account["email"]]
        service.site = service.domain = None
        return web.json_response({})

    @r.get("/account/turnstile")
    async def turnstile(request):
        service.turnstile_loads += 1
        return web.Response(text=TURNSTILE_PAGE, content_type="text/html")

    def site_answer():
        url = service.base + "/@" + service.site["handle"] if service.site else None
        return web.json_response({"site": service.site, "url": url})

    def domain_answer():
        return web.json_response(service.domain or {})

    @r.get("/api/site")
    async def read_site(request):
        return site_answer()

    @r.put("/api/site")
    async def save_site(request):
        asked = await request.json()
        if not asked["handle"].strip():
            return problem(400, "handle", "That name can't be used.")
        kept = service.site or {}
        service.site = dict(asked, domain=kept.get("domain"), domainStatus=kept.get("domainStatus"))
        return site_answer()

    @r.delete("/api/site")
    async def remove_site(request):
        service.site = service.domain = None
        return web.json_response({})

    @r.put("/api/site/domain")
    async def set_domain(request):
        name = (await request.json())["domain"]
        service.domain = {"domain": name, "status": "pending", "target": TARGET, "checks": 0}
        service.site.update(domain=name, domainStatus="pending")
        return domain_answer()

    @r.get("/api/site/domain")
    async def check_domain(request):
        if service.domain is None:
            return problem(404, "gone", "No domain is connected.")
        service.domain["checks"] += 1
        if service.domain["checks"] >= 2:
            service.domain["status"] = "active"
        return domain_answer()

    @r.delete("/api/site/domain")
    async def remove_domain(request):
        service.domain = None
        service.site.update(domain=None, domainStatus=None)
        return web.json_response({})

    # What the tests set up and look at.
    @r.get("/_fake/state")
    async def state(request):
        return web.json_response({
            "sheets": service.sheets,
            "files": sorted(service.files),
            "boards": service.boards,
            "notes": service.notes,
            "log": service.log,
            "accounts": service.accounts,
            "sessions": sorted(service.sessions),
            "site": service.site,
            "domain": service.domain,
            "turnstileLoads": service.turnstile_loads,
            "stranger": service.stranger,
        })

    @r.put("/_fake/revoke")
    async def revoke(request):
        service.sessions.clear()
        return web.json_response({})

    # From here on every request is redirected (302, or the "status" asked: 307 keeps the body) to
    # a second loopback port, another origin, that notes what came to it; answers its port.
    @r.put("/_fake/redirect")
    async def redirect(request):
        asked = await request.json() if request.can_read_body else {}
        service.redirect_as = {302: web.HTTPFound, 307: web.HTTPTemporaryRedirect}[asked.get("status", 302)]

        async def note(request):
            await request.read()
            service.stranger.append({"path": request.raw_path,
                                     "authorization": request.headers.get("Authorization")})
            return web.json_response({})

        stranger = web.Application()
        stranger.router.add_route("*", "/{tail:.*}", note)
        runner = web.AppRunner(stranger, access_log=None)
        await runner.setup()
        site = web.TCPSite(runner, "127.0.0.1", 0)
        await site.start()
        service.stranger_port = site._server.sockets[0].getsockname()[1]
        return web.json_response({"port": service.stranger_port})

    @r.put("/_fake/site")
    async def set_site(request):
        service.site = await request.json()
        return web.json_response({})

    @r.put("/_fake/notes/{slug}")
    async def set_notes(request):
        service.notes[request.match_info["slug"]] = await request.json()
        return web.json_response({})

    @r.put("/_fake/refused")
    async def set_refused(request):
        service.refused_notes = set(await request.json())
        return web.json_response({})

    sync_routes(service, r)
    app = web.Application(middlewares=[record], client_max_size=64 << 20)
    app.add_routes(r)
    return app


# Sync: each workspace's socket, its sealed blobs and the versions the service keeps. Names come
# sealed from the clients; the service only keeps and relays them. /_fake/sync/push seals a change
# of its own with a workspace's password, as scripts/sync_golden seals names, for hostile tests.

class SyncSpace:
    def __init__(self):
        self.versions = []  # oldest first
        self.connections = []

    def latest(self, path):
        for v in reversed(self.versions):
            if v["path"] == path:
                return v
        return None


class SyncFake:
    def __init__(self):
        self.spaces = {}
        self.blobs = {}  # (workspace, name) -> bytes
        self.uid = 0
        self.file_size = 1 << 20
        self.refuse_hello = None  # {"error", "message"} to refuse every device
        self.hold_ready = False  # never say ready
        self.endless = set()  # blob names that stream without end
        self.held = set()  # questions ("op") whose answers wait until they are let go
        self.streamed = {}  # blob name -> bytes sent before the reader left
        self.refuse_prune = set()
        self.freed = {}
        self.pruned = []
        self.frames = []
        self.sockets = []
        self.remotes = {}  # upper-case id -> remote workspace as listed, with "members" and "invites"
        self.invites = []  # invitations to this account
        self.storage = 1e9
        self.mute_pings = False  # leave the sockets' pings unanswered
        self.listing_fails = False  # answer the listing with a server error
        self.invites_fail = False  # answer the invitations with a server error
        self.page = 50  # changes in one page of recent changes
        self.answers = {}  # op -> the raw text answered instead, for refusals and garbage

    def space(self, workspace):
        return self.spaces.setdefault(workspace.upper(), SyncSpace())

    def add(self, space, version):
        self.uid += 1
        version = dict(version, uid=self.uid, ts=time.time() * 1000)
        space.versions.append(version)
        return version


def push_frame(v):
    return {"op": "push", "uid": v["uid"], "path": v["path"], "blob": v["blob"], "size": v["size"],
            "mtime": v["mtime"], "deleted": v["deleted"], "device": v["device"]}


def item(v, with_path=True):
    out = {"uid": v["uid"], "blob": v["blob"], "size": v["size"], "mtime": v["mtime"], "ts": v["ts"],
           "device": v["device"], "who": "", "deleted": v["deleted"]}
    if with_path:
        out["path"] = v["path"]
    return out


def sealing():
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts", "sync_golden")
    loader = SourceFileLoader("sync_golden", path)
    spec = importlib.util.spec_from_loader("sync_golden", loader)
    module = importlib.util.module_from_spec(spec)
    loader.exec_module(module)
    return module


def sync_routes(service, r):
    sync = service.sync = SyncFake()

    async def relay(space, frame, but=None):
        for c in list(space.connections):
            if c is not but:
                try:
                    await c["ws"].send_json(frame)
                except ConnectionError:
                    pass

    async def answer(c, space, data):
        op = data.get("op")
        while op in sync.held:
            await asyncio.sleep(0.01)
        if op in sync.answers:
            return sync.answers[op]
        if op == "ping":
            return {"op": "pong"}
        if op == "watching":
            c["watching"] = bool(data.get("on"))
            return {"res": "ok"}
        if op == "push":
            path = data.get("path", "")
            current = space.latest(path)
            if data.get("base", 0) != (current["uid"] if current else 0):
                return {"res": "error", "error": "conflict", "message": "Another device changed it first."}
            v = sync.add(space, {"path": path, "blob": data.get("blob", ""), "size": data.get("size", 0),
                                 "mtime": data.get("mtime", 0), "deleted": bool(data.get("deleted")),
                                 "device": c["device"]})
            await relay(space, push_frame(v), but=c)
            return {"res": "ok", "uid": v["uid"]}
        if op == "history":
            return {"res": "ok", "items": [item(v, False) for v in reversed(space.versions)
                                           if v["path"] == data.get("path")]}
        if op == "recent":
            before = data.get("before")
            older = [v for v in reversed(space.versions) if before is None or v["uid"] < before]
            return {"res": "ok", "items": [item(v) for v in older[:sync.page]], "more": len(older) > sync.page}
        if op == "deleted":
            latest = {}
            for v in space.versions:
                latest[v["path"]] = v
            return {"res": "ok", "items": [{"path": p, "ts": v["ts"], "device": v["device"]}
                                           for p, v in latest.items() if v["deleted"]]}
        if op == "restore":
            old = next((v for v in space.versions if v["uid"] == data.get("uid")), None)
            if old is None or old["deleted"]:
                return {"res": "error", "error": "missing", "message": "That version is gone."}
            v = sync.add(space, dict(old, deleted=False, device=c["device"]))
            await relay(space, push_frame(v), but=c)
            return {"res": "ok", "uid": v["uid"]}
        return {"res": "error", "error": "unknown", "message": "Not a question this service knows."}

    @r.get("/api/sync/workspaces/{id}/socket")
    async def socket(request):
        ws = web.WebSocketResponse(max_msg_size=64 << 20, autoping=False)
        await ws.prepare(request)
        space = sync.space(request.match_info["id"])
        c = {"ws": ws, "device": request.headers.get("X-Device-Name", ""), "watching": False}
        sync.sockets.append({"workspace": request.match_info["id"], "device": c["device"],
                             "authorization": request.headers.get("Authorization")})
        try:
            async for message in ws:
                if message.type == web.WSMsgType.PING:
                    if not sync.mute_pings:
                        await ws.pong(message.data)
                    continue
                if message.type == web.WSMsgType.CLOSE:
                    await ws.close()
                    break
                if message.type != web.WSMsgType.TEXT:
                    continue
                data = json.loads(message.data)
                sync.frames.append(data)
                if data.get("op") == "init":
                    if sync.refuse_hello:
                        await ws.send_json(dict(sync.refuse_hello, res="refused"))
                        continue
                    await ws.send_json({"res": "ok", "fileSize": sync.file_size})
                    latest = {}
                    for v in space.versions:
                        if v["uid"] > data.get("version", 0):
                            latest[v["path"]] = v
                    for v in sorted(latest.values(), key=lambda v: v["uid"]):
                        await ws.send_json(push_frame(v))
                    space.connections.append(c)
                    if not sync.hold_ready:
                        await ws.send_json({"op": "ready"})
                    continue
                reply = await answer(c, space, data)
                await (ws.send_str(reply) if isinstance(reply, str) else ws.send_json(reply))
        finally:
            if c in space.connections:
                space.connections.remove(c)
        return ws

    @r.get("/api/sync/workspaces/{id}/blobs/{name}")
    async def get_blob(request):
        name = request.match_info["name"]
        if name in sync.endless:
            answer = web.StreamResponse()
            await answer.prepare(request)
            chunk = b"x" * (64 << 10)
            sync.streamed[name] = 0
            try:
                while True:
                    await answer.write(chunk)
                    sync.streamed[name] += len(chunk)
            except (ConnectionError, asyncio.CancelledError):
                pass
            return answer
        data = sync.blobs.get((request.match_info["id"].upper(), name))
        if data is None:
            return problem(404, "missing", "No such file.")
        return web.Response(body=data)

    @r.put("/api/sync/workspaces/{id}/blobs/{name}")
    async def put_blob(request):
        sync.blobs[(request.match_info["id"].upper(), request.match_info["name"])] = await request.read()
        return web.json_response({})

    @r.post("/api/sync/workspaces/{id}/prune")
    async def prune(request):
        workspace = request.match_info["id"]
        sync.pruned.append(workspace)
        if workspace in sync.refuse_prune:
            return problem(403, "owner", "Only the owner prunes this workspace.")
        return web.json_response({"freed": sync.freed.get(workspace, 0)})

    # The account's remote workspaces, their members and invitations.
    def listed(space):
        out = {k: v for k, v in space.items() if k not in ("members", "invites")}
        # What it holds: the size it was set up with and every blob sent to it since, as the
        # service counts what it stores.
        key = str(space.get("id", "")).upper()
        out["bytes"] = space.get("bytes", 0) + sum(len(data) for (w, _), data in sync.blobs.items() if w == key)
        return out

    def people(space):
        return {"owner": {"id": "a1", "email": "ann@example.com"}, "members": space["members"],
                "invites": [{"email": e} for e in space["invites"]], "limit": 5, "free": 5 - len(space["members"])}

    def remote_or_404(request):
        return sync.remotes.get(request.match_info["id"].upper())

    @r.get("/api/sync/workspaces")
    async def workspaces(request):
        if sync.listing_fails:
            return web.Response(status=500, text="Internal Server Error")
        spaces = [listed(v) for v in sync.remotes.values()]
        return web.json_response({"workspaces": spaces, "usage": {
            "workspaces": len(spaces), "bytes": sum(v.get("bytes", 0) for v in spaces), "storage": sync.storage}})

    @r.post("/api/sync/workspaces")
    async def create_workspace(request):
        asked = await request.json()
        key = str(asked.get("id", "")).upper()
        if key in sync.remotes:
            return problem(409, "taken", "That workspace is there already.")
        sync.remotes[key] = dict(asked, bytes=0, created=time.time() * 1000, shared=False,
                                 members=[], invites=[])
        return web.json_response(listed(sync.remotes[key]))

    @r.patch("/api/sync/workspaces/{id}")
    async def rename_workspace(request):
        space = remote_or_404(request)
        if space is None:
            return problem(404, "gone", "That workspace isn't on Vovadavare Sync.")
        space["name"] = (await request.json()).get("name", space["name"])
        return web.json_response(listed(space))

    @r.delete("/api/sync/workspaces/{id}")
    async def delete_workspace(request):
        if sync.remotes.pop(request.match_info["id"].upper(), None) is None:
            return problem(404, "gone", "That workspace isn't on Vovadavare Sync.")
        return web.json_response({})

    @r.get("/api/sync/workspaces/{id}/members")
    async def members(request):
        space = remote_or_404(request)
        if space is None:
            return problem(404, "gone", "That workspace isn't on Vovadavare Sync.")
        return web.json_response(people(space))

    @r.post("/api/sync/workspaces/{id}/members")
    async def invite(request):
        space = remote_or_404(request)
        if space is None:
            return problem(404, "gone", "That workspace isn't on Vovadavare Sync.")
        email = (await request.json()).get("email", "")
        if "@" not in email:
            return problem(400, "email", "That isn't an email address.")
        space["invites"].append(email)
        return web.json_response(people(space))

    @r.delete("/api/sync/workspaces/{id}/members/{member}")
    async def remove_member(request):
        space = remote_or_404(request)
        member = request.match_info["member"]
        if space is None or not any(m["id"] == member for m in space["members"]):
            return problem(404, "missing", "That person isn't a member.")
        space["members"] = [m for m in space["members"] if m["id"] != member]
        if space.get("shared") and member == "a1":
            sync.remotes.pop(request.match_info["id"].upper(), None)
        return web.json_response(people(space))

    @r.delete("/api/sync/workspaces/{id}/invites/{email}")
    async def take_back(request):
        space = remote_or_404(request)
        email = request.match_info["email"]
        if space is None or email not in space["invites"]:
            return problem(404, "missing", "There's no such invitation.")
        space["invites"].remove(email)
        return web.json_response(people(space))

    @r.get("/api/sync/invites")
    async def invitations(request):
        if sync.invites_fail:
            return web.Response(status=500, text="Internal Server Error")
        return web.json_response({"invites": sync.invites})

    @r.route("*", "/api/sync/invites/{workspace}")
    async def answer_invite(request):
        key = request.match_info["workspace"].upper()
        found = next((i for i in sync.invites if i["workspace"].upper() == key), None)
        if found is None or request.method not in ("POST", "DELETE"):
            return problem(404, "missing", "That invitation isn't open any more.")
        sync.invites.remove(found)
        if request.method == "DELETE":
            return web.json_response({})
        space = {"id": found["workspace"], "name": found["name"], "encryption": "standard", "version": 1,
                 "shared": True, "owner": found["owner"], "salt": "", "keyhash": "", "bytes": 0,
                 "created": found.get("created", 0), "members": [{"id": "a1", "email": "ann@example.com"}],
                 "invites": []}
        sync.remotes[key] = space
        return web.json_response(listed(space))

    @r.put("/_fake/sync/remote")
    async def put_remote(request):
        asked = await request.json()
        sync.remotes[asked["id"].upper()] = dict({"members": [], "invites": [], "shared": False, "bytes": 0,
                                                  "created": 1.7e12, "version": 1}, **asked)
        return web.json_response({})

    @r.put("/_fake/sync/invites")
    async def put_invites(request):
        sync.invites = await request.json()
        return web.json_response({})

    @r.get("/_fake/sync")
    async def sync_state(request):
        return web.json_response({
            "versions": {w: s.versions for w, s in sync.spaces.items()},
            "frames": sync.frames,
            "sockets": sync.sockets,
            "blobs": len(sync.blobs),
            "streamed": sync.streamed,
            "pruned": sync.pruned,
            "remotes": {k: listed(v) for k, v in sync.remotes.items()},
        })

    @r.put("/_fake/sync/settings")
    async def sync_settings(request):
        asked = await request.json()
        for key in ("file_size", "refuse_hello", "hold_ready", "freed", "mute_pings", "listing_fails", "page",
                    "answers", "invites_fail"):
            if key in asked:
                setattr(sync, key, asked[key])
        if "endless" in asked:
            sync.endless = set(asked["endless"])
        if "held" in asked:
            sync.held = set(asked["held"])
        if "refuse_prune" in asked:
            sync.refuse_prune = set(asked["refuse_prune"])
        return web.json_response({})

    derived = {}  # (password, salt) -> keys: scrypt is slow on purpose

    @r.post("/_fake/sync/push")
    async def sync_push(request):
        asked = await request.json()
        golden = sealing()
        secret = (asked["password"], asked["salt"])
        if secret not in derived:
            derived[secret] = golden.derive(*secret)
        file_key, name_key, _ = derived[secret]
        workspace = asked["workspace"].upper()
        space = sync.space(workspace)
        plain = bytes.fromhex(asked.get("content", ""))
        blob = golden.seal_name(name_key, hashlib.sha256(plain).hexdigest())
        if asked.get("endless"):
            sync.endless.add(blob)
        if not asked.get("deleted") and blob not in sync.endless:
            nonce = os.urandom(12)
            sync.blobs[(workspace, blob)] = nonce + golden.AESGCM(file_key).encrypt(nonce, plain, None)
        v = sync.add(space, {"path": golden.seal_name(name_key, asked["path"]), "blob": "" if asked.get("deleted") else blob,
                             "size": len(plain), "mtime": asked.get("mtime", 0), "deleted": bool(asked.get("deleted")),
                             "device": "Elsewhere"})
        await relay(space, push_frame(v))
        return web.json_response({"uid": v["uid"]})


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--token", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    args = parser.parse_args()
    context = None
    if args.cert:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(args.cert, args.key)
    scheme = "https" if context else "http"
    service = Service(args.token, "")
    runner = web.AppRunner(routes(service), access_log=None)
    await runner.setup()
    site = web.TCPSite(runner, "127.0.0.1", 0, ssl_context=context)
    await site.start()
    port = site._server.sockets[0].getsockname()[1]
    service.base = "%s://127.0.0.1:%d" % (scheme, port)
    print(port, flush=True)
    # Serves until the test closes stdin (or goes away).
    await asyncio.get_running_loop().run_in_executor(None, sys.stdin.read)
    await runner.cleanup()


if __name__ == "__main__":
    asyncio.run(main())
