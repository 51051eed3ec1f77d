"""A stand-in for the telemetry service on 127.0.0.1: takes POST /batch/, keeps each body, one a
line, in <folder>/bodies.jsonl after checking it with json.tool, and answers 200. Prints its port
on the first line. With --tls CERT KEY it speaks https."""
import argparse
import ssl
import subprocess
import sys

from aiohttp import web

import loopback


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("folder")
    ap.add_argument("--tls", nargs=2)
    args = ap.parse_args()

    async def batch(request):
        body = await request.read()
        check = subprocess.run([sys.executable, "-m", "json.tool"], input=body, capture_output=True)
        if check.returncode != 0 or b"\n" in body:
            return web.Response(status=400, text="not one JSON text")
        with open(f"{args.folder}/bodies.jsonl", "ab") as out:
            out.write(body + b"\n")
        return web.json_response({"status": 1})

    app = web.Application()
    app.router.add_post("/batch/", batch)
    context = None
    if args.tls:
        context = ssl.create_default_context(ssl.Purpose.CLIENT_AUTH)
        context.load_cert_chain(*args.tls)

    loopback.serve_forever(app, context)


if __name__ == "__main__":
    main()
