"""Writes hand-made zip archives that lie about themselves into the folder given as the argument,
one file per case, named after the case. The zip test knows what each must fail with."""

import os
import struct
import sys
import zlib


def entry(name, data, method=0, **lies):
    packed = zlib.compress(data, 9)[2:-4] if method == 8 else data
    e = dict(name=name.encode() if isinstance(name, str) else name, packed=packed, method=method,
             crc=zlib.crc32(data), csize=len(packed), usize=len(data), flags=0, offset=None)
    e.update(lies)
    return e


def archive(entries, comment=b"", shared_offset=False, directory_offset=None):
    out = bytearray()
    for e in entries:
        if shared_offset and e is not entries[0]:
            e["offset"] = entries[0]["offset"]
            continue
        if e["offset"] is None:
            e["offset"] = len(out)
        out += struct.pack("<IHHHHHIIIHH", 0x04034B50, 20, e["flags"], e["method"], 0, 0, e["crc"],
                           len(e["packed"]), len(e["packed"]), len(e["name"]), 0)
        out += e["name"] + e["packed"]
    start = len(out)
    for e in entries:
        out += struct.pack("<IHHHHHHIIIHHHHHII", 0x02014B50, 20, 20, e["flags"], e["method"], 0, 0,
                           e["crc"], e["csize"], e["usize"], len(e["name"]), 0, 0, 0, 0, 0, e["offset"])
        out += e["name"]
    size = len(out) - start
    out += struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), size,
                       start if directory_offset is None else directory_offset, len(comment))
    return bytes(out + comment)


def main(folder):
    text = b"a sticker pack's worth of text " * 40
    big = bytes(1 << 20)
    cases = {
        "parent": archive([entry("../evil.txt", text)]),
        "parent_inside": archive([entry("stickers/../../evil.txt", text)]),
        "parent_backslash": archive([entry("stickers\\..\\..\\evil.txt", text)]),
        "absolute": archive([entry("/etc/evil", text)]),
        "absolute_backslash": archive([entry("\\evil", text)]),
        "drive": archive([entry("C:evil.txt", text)]),
        "nul": archive([entry(b"ok.png\x00.txt", text)]),
        "encrypted": archive([entry("secret.txt", text, flags=1)]),
        "crc": archive([entry("bent.txt", text, crc=zlib.crc32(text) ^ 1)]),
        "crc_deflated": archive([entry("bent.txt", text, method=8, crc=zlib.crc32(text) ^ 1)]),
        "method12": archive([entry("a.txt", text, method=12)]),
        "stored_sizes_differ": archive([entry("a.txt", text, usize=len(text) + 1)]),
        "declares_4gib": archive([entry("huge.bin", text, method=8, usize=0xFFFFFFFF)]),
        "packed_4gib": archive([entry("huge.bin", text, method=8, csize=0xFFFFFFFF)]),
        "declares_65mib": archive([entry("big.bin", big, method=8, usize=65 << 20)]),
        "declares_more": archive([entry("short.txt", text, method=8, usize=len(text) + 1)]),
        "declares_less": archive([entry("long.txt", text, method=8, usize=len(text) - 1)]),
        "total_over": archive([entry("part%d.bin" % i, big, method=8, usize=60 << 20) for i in range(5)]),
        "shared_data": archive([entry("bomb%d.bin" % i, big, method=8) for i in range(200)],
                               shared_offset=True),
        "into_directory": archive([entry("a.txt", text, csize=len(text) + 30)]),
        "directory_elsewhere": archive([entry("a.txt", text)], directory_offset=7),
        "local_header_missing": archive([entry("a.txt", text, offset=5)]),
    }
    for name, data in cases.items():
        with open(os.path.join(folder, name + ".zip"), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv[1])
