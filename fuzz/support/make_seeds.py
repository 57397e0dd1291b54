#!/usr/bin/env python3
"""Writes the seed inputs of the storage, codec and channel fuzz targets into
fuzz/corpus/<target>/, from the values the unit tests use as fixtures.
Run by hand when a target's input layout changes; the seeds are committed."""
import hashlib
import os
import struct
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "corpus")


def write(target, name, data):
    folder = os.path.join(ROOT, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


# The standard codec: one type byte, then the payload; typed values aligned
# to their size from the start of the message.
def size(n):
    if n < 254:
        return bytes([n])
    if n <= 0xFFFF:
        return b"\xfe" + struct.pack("<H", n)
    return b"\xff" + struct.pack("<I", n)


def value(v, out):
    if v is None:
        out += b"\x00"
    elif v is True:
        out += b"\x01"
    elif v is False:
        out += b"\x02"
    elif isinstance(v, int):
        out += (b"\x03" + struct.pack("<i", v)) if -2**31 <= v < 2**31 else (b"\x04" + struct.pack("<q", v))
    elif isinstance(v, float):
        out += b"\x06"
        out += b"\x00" * (-len(out) % 8)
        out += struct.pack("<d", v)
    elif isinstance(v, str):
        raw = v.encode()
        out += b"\x07" + size(len(raw)) + raw
    elif isinstance(v, bytes):
        out += b"\x08" + size(len(v)) + v
    elif isinstance(v, list):
        out += b"\x0c" + size(len(v))
        for item in v:
            value(item, out)
    elif isinstance(v, dict):
        out += b"\x0d" + size(len(v))
        for key, item in v.items():
            value(key, out)
            value(item, out)
    else:
        raise TypeError(v)
    return out


def call(method, arguments=None):
    out = bytearray()
    value(method, out)
    value(arguments, out)
    return bytes(out)


def session(*messages):
    return b"".join(struct.pack(">H", len(m)) + m for m in messages)


RUN_ID = "0f8fad5b-d9cb-469f-a165-70867728950e"
GRANT = "3b241101-e2bb-4255-8caf-4136c566a962"
LINK = "https://invite.zolmen.app/r/" + GRANT + "#" + "A" * 21 + "b-_" + "9" * 19


def codec_seeds():
    t = "standard_method_codec"
    write(t, "acquire", call("acquireLiveKitAudio", {"runId": RUN_ID}))
    write(t, "no_arguments", call("getInitialLink"))
    write(t, "nested", call("m", [1, 2**40, 1.5, "text", b"\x01\x02", [None, True, False], {"k": {"n": -3}}]))
    typed = bytearray()
    value("typed", typed)
    typed += b"\x09" + size(2) + b"\x00" * (-(len(typed) + 2) % 4) + struct.pack("<ii", 7, -7)
    write(t, "typed_list", bytes(typed))
    write(t, "success_envelope", b"\x00" + bytes(value({"audioOwner": "none"}, bytearray())))
    write(t, "error_envelope", b"\x01" + bytes(value("invalid_arguments", bytearray())) +
          bytes(value("Invalid media ownership request.", bytearray())) + b"\x00")


def channel_seeds():
    t = "media_ownership_channel"
    write(t, "acquire_release", session(call("acquireLiveKitAudio", {"runId": RUN_ID}),
                                        call("releaseLiveKitAudio", {"runId": RUN_ID, "roomDisconnected": True})))
    write(t, "malformed", session(call("acquireLiveKitAudio", {"runId": RUN_ID.upper()}),
                                  call("releaseLiveKitAudio", {"runId": RUN_ID, "roomDisconnected": False}),
                                  call("startMediaProjectionForeground"), call("unknown"), b"\x07"))
    t = "private_room_access_link_channel"
    write(t, "valid_link_acknowledged",
          b"\x01" + bytes(range(1, 77)) +
          session(call("getInitialLink"), call("acknowledgeLink", {"grantId": GRANT}), call("getInitialLink")))
    write(t, "text_link", b"\x02" + bytes([len(LINK)]) + LINK.encode() +
          session(call("getInitialLink"), call("acknowledgeLink", {"grantId": GRANT}),
                  call("acknowledgeLink", {"grantId": GRANT.upper()}), call("acknowledgeLink", 5)))
    write(t, "no_link", b"\x00" + session(call("getInitialLink"), call("acknowledgeLink", {"grantId": GRANT})))
    t = "access_link"
    write(t, "one_valid", b"\x00".join([b"--flag", LINK.encode(), b"other"]))
    write(t, "two_links", b"\x00".join([LINK.encode(), b"HTTPS://JOIN.ZOLMEN.APP/R/x"]))
    write(t, "international", "https://xn--e1admegc.xn--p1ai/r/abc".encode())


def filled(n, seed):
    return bytes((seed + i) & 0xFF for i in range(n))


STORE_ID = filled(32, 0x20)


def inner_record(state=filled(5, 3) + b"\n", cache=filled(10, 9), counters=(7, 40, 41)):
    body = b"ZLMMRC03" + struct.pack("<I", 3) + STORE_ID + struct.pack("<qqq", *counters)
    body += filled(32, 1) + filled(32, 101)
    body += struct.pack("<I", len(state)) + state + struct.pack("<I", len(cache)) + cache
    return body + hashlib.sha256(state).digest() + hashlib.sha256(cache).digest()


def outer_record(wrapped=filled(256, 7), protected=filled(300, 11)):
    body = b"ZLMMRW03" + struct.pack("<I", 3) + STORE_ID + struct.pack("<II", len(wrapped), len(protected))
    body += wrapped + protected
    return body + hashlib.sha256(body).digest()


def storage_seeds():
    store_text = STORE_ID.hex().encode()
    t = "storage_request_args"
    for name, op, p, payload in [("open_or_create", 1, (0, 0, 5), b""), ("commit", 2, (1, 5, 5), b"state\n"),
                                 ("put_cache", 3, (1, 0, 0), b"cache"), ("wipe", 5, (0, 0, 0), b"")]:
        write(t, name, bytes([op]) + struct.pack(">qqq", *p) + b"\x00" + bytes([len(store_text)]) + store_text + payload)
    t = "storage_outer_record"
    write(t, "sealed", b"\x00" + outer_record())
    write(t, "digest_fixed", b"\x01" + outer_record()[:-32] + b"\x00" * 32)
    write(t, "seal_and_change", b"\x02" + STORE_ID + struct.pack(">HI", 255, 77) + b"\x10" + filled(300, 5))
    t = "storage_inner_record"
    write(t, "record", b"\x00" + inner_record())
    write(t, "empty_payloads", b"\x01" + inner_record(b"", b""))
    write(t, "fields", b"\x02" + STORE_ID + struct.pack(">qqq", 7, 40, 41) + b"\x02" + filled(32, 1) + b"\x02" +
          filled(32, 101) + struct.pack(">H", 6) + filled(6, 3) + b"\x01" + struct.pack(">I", 10) + filled(10, 9))
    t = "storage_result_layout"
    write(t, "record", b"\x05state\x05cache\x01" + inner_record())
    write(t, "negative_origin", b"\x00\x00\x02" + inner_record(counters=(1, -3, 4)))


if __name__ == "__main__":
    codec_seeds()
    channel_seeds()
    storage_seeds()
    sys.exit(0)
