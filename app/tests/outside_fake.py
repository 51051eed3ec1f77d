"""Readwise, the Zotero web API, and the Zotero desktop application's local server and connector,
as one aiohttp server on 127.0.0.1 that answers what the test queued. Prints its port on the first
line.

PUT /_fake/answers {"METHOD /path": [answer, ...]} queues answers for a route (the path without its
query); each request takes the first. An answer is {"status", "headers", and one of "text", "json",
"zeros" (that many bytes, streamed)}. A route with nothing queued answers 404. GET /_fake/log lists
every other request: method, path, raw query, the headers that matter and the body."""
import asyncio
import json

from aiohttp import web

import loopback

WATCHED = ("Authorization", "Content-Type", "Zotero-API-Version", "Zotero-API-Key",
           "X-Zotero-Connector-API-Version")


def main():
    answers = {}
    log = []

    async def queue(request):
        for route, items in (await request.json()).items():
            answers.setdefault(route, []).extend(items)
        return web.json_response({})

    async def read_log(request):
        return web.json_response({"log": log})

    async def clear(request):
        log.clear()
        answers.clear()
        return web.json_response({})

    async def serve(request):
        body = await request.read()
        log.append({"method": request.method, "path": request.rel_url.raw_path, "query": request.rel_url.raw_query_string,
                    "headers": {name: request.headers[name] for name in WATCHED if name in request.headers},
                    "body": body.decode("utf-8", "replace")})
        queued = answers.get(request.method + " " + request.path)
        if not queued:
            return web.json_response({"detail": "nothing queued"}, status=404)
        answer = queued.pop(0)
        status = answer.get("status", 200)
        headers = answer.get("headers", {})
        if "zeros" in answer:
            response = web.StreamResponse(status=status, headers=headers)
            response.content_length = answer["zeros"]
            await response.prepare(request)
            left = answer["zeros"]
            chunk = bytes(1 << 20)
            try:
                while left > 0:
                    await response.write(chunk[:min(left, len(chunk))])
                    left -= min(left, len(chunk))
            except (ConnectionResetError, asyncio.CancelledError):
                pass
            return response
        if "json" in answer:
            return web.Response(status=status, headers=headers, text=json.dumps(answer["json"]),
                                content_type="application/json")
        return web.Response(status=status, headers=headers, body=answer.get("text", "").encode("utf-8"))

    app = web.Application(client_max_size=1 << 24)
    app.router.add_put("/_fake/answers", queue)
    app.router.add_get("/_fake/log", read_log)
    app.router.add_delete("/_fake/log", clear)
    app.router.add_route("*", "/{tail:.*}", serve)
    loopback.serve_forever(app)


if __name__ == "__main__":
    main()
