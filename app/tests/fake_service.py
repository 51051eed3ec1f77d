#!/usr/bin/python3
"""A stand-in for the maker's service on 127.0.0.1, for the application's tests.

Prints its port on the first line of stdout, then serves until stdin closes. It answers the
publishing requests with the forms the core reads; routes under /_fake/ let a test look at what
arrived and set up what the service holds. Requests need "Authorization: Bearer <token>".

    fake_service.py --token T [--cert C --key K]
"""
import argparse
import asyncio
import hashlib
import json
import ssl
import sys
import time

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

    def entry(self, slug):
        return self.sheets[slug]

    def authorised(self, request):
        return request.headers.get("Authorization") == "Bearer " + self.token


def problem(status, code, message):
    return web.json_response({"error": code, "message": message}, status=status)


def routes(service):
    r = web.RouteTableDef()

    @web.middleware
    async def record(request, handler):
        body = await request.read()
        if not request.path.startswith("/_fake/"):
            service.log.append({
                "method": request.method,
                "path": request.raw_path,
                "authorization": request.headers.get("Authorization"),
                "contentType": request.headers.get("Content-Type"),
                "length": len(body),
            })
            if not service.authorised(request):
                return problem(401, "signedout", "Sign in first.")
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

    # What the tests set up and look at.
    @r.get("/_fake/state")
    async def state(request):
        return web.json_response({
            "sheets": service.sheets,
            "files": sorted(service.files),
            "boards": service.boards,
            "notes": service.notes,
            "log": service.log,
        })

    @r.put("/_fake/notes/{slug}")
    async def set_notes(request):
        service.notes[request.match_info["slug"]] = await request.json()
        return web.json_response({})

    @r.put("/_fake/refused")
    async def set_refused(request):
        service.refused_notes = set(await request.json())
        return web.json_response({})

    app = web.Application(middlewares=[record], client_max_size=64 << 20)
    app.add_routes(r)
    return app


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
