"""Every public host link previews ask, and the hostile answers they must refuse, as one aiohttp
server on 127.0.0.1 with recorded answers. Prints its port on the first line and notes each
request (path with query and User-Agent) in <folder>/requests.jsonl.

Video ids steer the video site: the first three letters say whether the oEmbed answer ("o"), the
best thumbnail ("m") and the middling one ("q") exist ("n" for missing); a fourth "s" makes the best
thumbnail come late."""
import argparse
import asyncio
import gzip
import json
import struct
import zlib

from aiohttp import web

import loopback


def png(width, height):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body))
    rows = b"".join(b"\x00" + b"\xff\x00\x00" * width for _ in range(height))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b""))


ARXIV = """<?xml version="1.0"?><feed><entry><published>2021-01-04T00:00:00Z</published>
<title>Reading  Pictures</title><summary> Words in pictures. </summary>
<author><name>Ada Lovelace</name></author><author><name>Alan Turing</name></author></entry></feed>"""

CROSSREF = {"message": {"title": ["A Paper"], "author": [{"given": "Ada", "family": "Lovelace"}],
                        "issued": {"date-parts": [[2020, 5]]}, "container-title": ["Journal of Things"],
                        "abstract": "<jats:p>Abstract We show things.</jats:p>"}}

GITHUB = {"full_name": "ada/engine", "stargazers_count": 1234, "language": "C++",
          "description": "An engine", "owner": {"avatar_url": "https://avatars.example/ada.png"}}

TWEET = {"html": "<blockquote><p lang=\"en\">Hello &amp; world</p>&mdash; Ada</blockquote>",
         "author_name": "Ada", "author_url": "https://twitter.com/ada"}

BLUESKY = {"posts": [{"author": {"handle": "ada.bsky.social", "displayName": "Ada",
                                 "avatar": "https://avatars.example/sky.png"},
                      "record": {"text": "Sky words"},
                      "embed": {"images": [{"thumb": "https://avatars.example/thumb.png"}]}}]}

WIKIPEDIA = {"title": "Engine", "description": "A machine", "extract": "An engine is a machine.",
             "thumbnail": {"source": "https://avatars.example/engine.png"}}

PAGE = ("<html><head><title>Page of {path}</title><meta property=\"og:description\" content=\"About it\">"
        "<meta property=\"og:image\" content=\"https://avatars.example/page.png\"></head><body>Hi</body></html>")


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("folder")
    args = ap.parse_args()

    async def note(request):
        with open(f"{args.folder}/requests.jsonl", "a") as out:
            out.write(json.dumps({"path": request.path_qs, "agent": request.headers.get("User-Agent", ""),
                                  "accept": request.headers.get("Accept", "")}) + "\n")

    @web.middleware
    async def noted(request, handler):
        await note(request)
        return await handler(request)

    def picture(width, height, type="image/png"):
        return web.Response(body=png(width, height), content_type=type)

    async def oembed(request):
        if request.query.get("format") == "json":
            video = request.query.get("url", "").split("v=")[-1]
            if video[:1] != "o":
                return web.Response(status=404)
            return web.json_response({"title": "A Talk", "author_name": "Chan"})
        return web.json_response(TWEET)

    async def thumbnail(request):
        video, name = request.match_info["id"], request.match_info["name"]
        if name == "maxresdefault":
            if video[3:4] == "s":
                await asyncio.sleep(0.5)
            return picture(8, 6, "image/jpeg") if video[1:2] == "m" else web.Response(status=404)
        return picture(4, 3, "image/jpeg") if video[2:3] == "q" else web.Response(status=404)

    async def arxiv(request):
        if request.query.get("id_list") == "2101.99999":
            return web.Response(text="<feed></feed>", content_type="application/atom+xml")
        return web.Response(text=ARXIV, content_type="application/atom+xml")

    async def crossref(request):
        if "missing" in request.path:
            return web.Response(status=404)
        return web.json_response(CROSSREF)

    async def github(request):
        return web.json_response(GITHUB)

    async def handle(request):
        return web.json_response({"did": "did:plc:ada"})

    async def posts(request):
        uri = request.query.get("uris", "")
        if uri != "at://did:plc:ada/app.bsky.feed.post/3kpost":
            return web.Response(status=404)
        return web.json_response(BLUESKY)

    async def summary(request):
        return web.json_response(WIKIPEDIA)

    async def avatar(request):
        return picture(5, 5)

    async def status(request):
        return web.Response(status=int(request.match_info["code"]), text="x")

    async def typed(request):
        response = web.StreamResponse()
        if "type" in request.query:
            response.headers["Content-Type"] = request.query["type"]
        response.content_length = 5
        await response.prepare(request)
        await response.write(b"hello")
        await response.write_eof()
        return response

    async def sized(request):
        count = int(request.match_info["n"])
        body = b"a" * count
        if request.query.get("length") == "no":
            response = web.StreamResponse(headers={"Content-Type": request.query.get("type", "text/plain")})
            response.enable_chunked_encoding()
            await response.prepare(request)
            try:
                for at in range(0, count, 10000):
                    await response.write(body[at:at + 10000])
                await response.write_eof()
            except (ConnectionResetError, ConnectionError, RuntimeError):
                # The reader hung up: note how much it had been sent.
                with open(f"{args.folder}/cut.txt", "w") as out:
                    out.write(str(at))
            return response
        return web.Response(body=body, content_type=request.query.get("type", "text/plain"))

    async def agent(request):
        return web.Response(text=request.headers.get("User-Agent", ""))

    async def redirect(request):
        n = int(request.match_info["n"])
        if n == 0:
            return web.Response(text="arrived")
        raise web.HTTPFound(f"/redirect/{n - 1}")

    async def to_file(request):
        return web.Response(status=302, headers={"Location": "file:///etc/passwd"})

    async def to_ftp(request):
        return web.Response(status=302, headers={"Location": "ftp://127.0.0.1/a.png"})

    async def lie(request):
        # Announces 1 KB, then goes on sending 300 MB past it.
        response = web.StreamResponse(headers={"Content-Type": request.query.get("type", "application/pdf")})
        response.content_length = 1024
        await response.prepare(request)
        transport = request.transport
        chunk = b"z" * 65536
        for _ in range(300 * 1024 * 1024 // len(chunk)):
            if transport is None or transport.is_closing():
                break
            transport.write(chunk)
            while transport.get_write_buffer_size() > 1 << 20 and not transport.is_closing():
                await asyncio.sleep(0.001)
        return response

    async def endless(request):
        # Endless to any reader with a limit: 256 MB, four times the largest the app takes (a
        # picture's 64 MB). A reader that hung up unnoticed must not keep the one loop busy that
        # every later request waits on.
        response = web.StreamResponse(headers={"Content-Type": request.query.get("type", "text/html")})
        response.enable_chunked_encoding()
        await response.prepare(request)
        chunk = b"<p>more</p>" * 1000
        try:
            for _ in range((256 << 20) // len(chunk)):
                if request.transport is None or request.transport.is_closing():
                    break
                await response.write(chunk)
                await asyncio.sleep(0)
        except (ConnectionResetError, ConnectionError, RuntimeError):
            pass
        return response

    def squeeze():
        packer = zlib.compressobj(1, zlib.DEFLATED, 31)
        zeros = b"\0" * (1 << 20)
        return b"".join(packer.compress(zeros) for _ in range(300)) + packer.flush()

    squeezed = []

    async def bomb(request):
        # A small answer that inflates to 300 MB of zeros, squeezed once and beside the loop: on
        # the loop it held every other request for seconds on a busy machine.
        if not squeezed:
            squeezed.append(asyncio.get_running_loop().run_in_executor(None, squeeze))
        body = await squeezed[0]
        response = web.StreamResponse(headers={"Content-Type": request.query.get("type", "text/html"),
                                               "Content-Encoding": "gzip"})
        response.enable_chunked_encoding()
        await response.prepare(request)
        try:
            for at in range(0, len(body), 16384):
                await response.write(body[at:at + 16384])
            await response.write_eof()
        except (ConnectionResetError, ConnectionError, RuntimeError):
            pass
        return response

    async def gz(request):
        return web.Response(body=gzip.compress(b"hello"),
                            headers={"Content-Encoding": "gzip", "Content-Type": "text/plain"})

    async def named(request):
        count = int(request.query.get("n", "8"))
        headers = {"Content-Type": request.query.get("type", "application/pdf")}
        if "name" in request.query:
            headers["Content-Disposition"] = request.query["name"]
        body = (b"%PDF-1.4\n" + b"x" * count)[:count]
        if request.query.get("length") == "no":
            response = web.StreamResponse(headers=headers)
            response.enable_chunked_encoding()
            await response.prepare(request)
            for at in range(0, count, 100000):
                await response.write(body[at:at + 100000])
                await asyncio.sleep(0.01)
            await response.write_eof()
            return response
        return web.Response(body=body, headers=headers)

    async def page(request):
        if request.path.startswith("/gone"):
            return web.Response(status=404)
        if request.path.endswith(".png"):
            return web.Response(text=PAGE.format(path="a picture"), content_type="text/html")
        return web.Response(text=PAGE.format(path=request.path), content_type="text/html")

    app = web.Application(middlewares=[noted])
    app.router.add_get("/oembed", oembed)
    app.router.add_get("/vi/{id}/{name}.jpg", thumbnail)
    app.router.add_get("/api/query", arxiv)
    app.router.add_get("/works/{doi:.*}", crossref)
    app.router.add_get("/repos/{owner}/{repo}", github)
    app.router.add_get("/xrpc/com.atproto.identity.resolveHandle", handle)
    app.router.add_get("/xrpc/app.bsky.feed.getPosts", posts)
    app.router.add_get("/api/rest_v1/page/summary/{title}", summary)
    app.router.add_get("/avatar/{name}", avatar)
    app.router.add_get("/ada.png", avatar)
    app.router.add_get("/sky.png", avatar)
    app.router.add_get("/thumb.png", avatar)
    app.router.add_get("/engine.png", avatar)
    app.router.add_get("/page.png", avatar)
    app.router.add_get("/status/{code}", status)
    app.router.add_get("/typed", typed)
    app.router.add_get("/bytes/{n}", sized)
    app.router.add_get("/agent", agent)
    app.router.add_get("/redirect/{n}", redirect)
    app.router.add_get("/to-file", to_file)
    app.router.add_get("/to-ftp", to_ftp)
    app.router.add_get("/lie", lie)
    app.router.add_get("/lie.pdf", lie)
    app.router.add_get("/endless", endless)
    app.router.add_get("/bomb", bomb)
    app.router.add_get("/gz", gz)
    app.router.add_get("/named/{file:.*}", named)
    app.router.add_get("/{any:.*}", page)

    loopback.serve_forever(app)


if __name__ == "__main__":
    main()
