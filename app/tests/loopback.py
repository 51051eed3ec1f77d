"""Serves an aiohttp application on a free loopback port and prints the port for the test."""

import asyncio
import sys

from aiohttp import web


def serve_forever(app, context=None):
    """Serves until standard input closes, so a fake ends with the test that started it."""

    async def serve():
        runner = web.AppRunner(app)
        await runner.setup()
        site = web.TCPSite(runner, "127.0.0.1", 0, ssl_context=context)
        await site.start()
        print(site._server.sockets[0].getsockname()[1], flush=True)
        await asyncio.get_running_loop().run_in_executor(None, sys.stdin.read)
        await runner.cleanup()

    asyncio.run(serve())
