#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into corpus/<target>/: a few valid inputs of
each kind, made here so that they can be made again. Inputs a run found (crashes that were
mended) are kept beside them under their own names; this script never removes a file.
The signed seeds need the secret half of the test key in the minisign and player-manifest
targets (kTestKey), which is not kept: to sign new ones, make a key pair
(minisign -G -W -p fuzz.pub -s fuzz.key), put its public key into both targets and pass
--minisign-key fuzz.key; without it the signed seeds are left as they are.
"""
import argparse
import base64
import json
import os
import plistlib
import re
import sqlite3
import struct
import subprocess
import tempfile
import zipfile
import io

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
PART = b"\n--part--\n"


def seed(target, name, data):
    folder = os.path.join(HERE, "corpus", target)
    os.makedirs(folder, exist_ok=True)
    if isinstance(data, str):
        data = data.encode()
    with open(os.path.join(folder, name), "wb") as out:
        out.write(data)


def parts(*items):
    return PART.join(i.encode() if isinstance(i, str) else i for i in items)


def package_ids():
    text = open(os.path.join(ROOT, "core/src/saves/release.hpp")).read()
    return re.findall(r'\{Release::\w+, "([^"]+)", "\w+"\}', text)


# protobuf wire form
def varint(n):
    out = bytearray()
    while True:
        b = n & 0x7F
        n >>= 7
        if n:
            out.append(b | 0x80)
        else:
            out.append(b)
            return bytes(out)


def pb_varint(number, value):
    return varint(number << 3) + varint(value)


def pb_bytes(number, payload):
    return varint((number << 3) | 2) + varint(len(payload)) + payload


# HTTP/2 frames
def frame(kind, flags, stream, payload):
    return struct.pack(">I", len(payload))[1:] + bytes([kind, flags]) + struct.pack(">I", stream) + payload


def literal(name, value):
    return b"\x00" + bytes([len(name)]) + name.encode() + bytes([len(value)]) + value.encode()


def grpc_message(payload, compressed=0):
    return bytes([compressed]) + struct.pack(">I", len(payload)) + payload


def network():
    for name, text in {
        "object": '{"a":[1,2.5,-0,1E2,"x\\u00e9"],"b":{"c":null,"d":true}}',
        "repeated_key": '{"k":1,"k":2}',
        "deep": "[" * 20 + "]" * 20,
        "numbers": "[123456789012345678901234567890,1.10,-1e-7]",
    }.items():
        seed("json", name, text)

    settings = frame(4, 0, 0, b"")
    ack = frame(4, 1, 0, b"")
    head = frame(1, 4, 1, b"\x88" + literal("content-type", "application/grpc"))
    body = frame(0, 0, 1, grpc_message(pb_bytes(1, pb_varint(2, 7))))
    trailers = frame(1, 5, 1, literal("grpc-status", "0") + literal("grpc-message", "ok"))
    seed("http2_session", "reply", settings + ack + head + body + trailers)
    seed("http2_session", "reply_in_pieces", parts(settings + ack, head + body[:7], body[7:] + trailers))
    seed("http2_session", "trailers_only", settings + frame(1, 5, 1, b"\x88" + literal("grpc-status", "5")))
    seed("http2_session", "interim_head", settings + frame(1, 4, 1, b"\x08\x03100") + head + body + trailers)
    seed("http2_session", "reset", settings + head + frame(3, 0, 1, struct.pack(">I", 2)))
    seed("http2_session", "goaway", settings + frame(7, 0, 0, struct.pack(">II", 0, 0)))

    seed("grpc_reply", "ok", "content-type: application/grpc\ngrpc-status: 0\n\n".encode() + grpc_message(b"\x08\x01"))
    seed("grpc_reply", "error", "grpc-status: 13\ngrpc-message: bad%20thing%E2%80\n\n")
    seed("grpc_reply", "compressed", "grpc-status: +0\n\n".encode() + grpc_message(b"abc", 1))

    player = (pb_bytes(2, pb_varint(2, 101) + pb_varint(3, 5)) + pb_bytes(3, pb_varint(2, 201)) +
              pb_bytes(8, pb_varint(1, 3)) + pb_bytes(12, pb_varint(1, 4) + pb_varint(2, 9)) +
              pb_bytes(13, pb_varint(1, 4)) +
              pb_bytes(24, pb_bytes(1, pb_varint(1, 76) + pb_varint(2, 1) + pb_varint(3, 2) + pb_varint(4, 30))))
    seed("game_replies", "player_data", b"\x00" + pb_bytes(1, player))
    seed("game_replies", "mission_counters", b"\x01" + pb_bytes(1, player))
    prize = pb_varint(1, 5001) + pb_varint(2, 1)
    batch = pb_varint(1, 1) + pb_varint(2, 1700000000) + pb_bytes(3, prize) + pb_varint(4, 10)
    seed("game_replies", "history_batches", b"\x02" + pb_bytes(2, batch) + pb_bytes(2, batch))
    seed("game_replies", "history_legacy", b"\x02" + pb_bytes(1, pb_varint(1, 7) + pb_varint(3, 0)))
    seed("game_replies", "prize", b"\x03" + prize)
    seed("game_replies", "legacy_prize", b"\x04" + pb_varint(1, 9) + pb_varint(3, 1))
    seed("read_proto_field", "nested", pb_bytes(1, player) + pb_varint(5, 2**63) + b"\x0d\x01\x02\x03\x04")

    seed("http_response", "plain", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhello")
    seed("http_response", "chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;ext=1\r\nhello\r\n0\r\nX: y\r\n\r\n")
    seed("http_response", "redirect", "HTTP/1.1 302 Found\r\nLocation: /next?a=1\r\n\r\n")
    seed("http_response", "not_found", "HTTP/1.1 404 Not Found\r\nConnection: close\r\n\r\n<html></html>")

    seed("proxy_head", "connect", "CONNECT api.example.com:443 HTTP/1.1\r\nHost: api.example.com:443\r\n\r\n")
    seed("proxy_head", "connect_ipv6", "CONNECT [::1]:8443 HTTP/1.1\r\n\r\n")
    seed("proxy_head", "forward", "GET http://example.com:8080/path?q=1 HTTP/1.1\r\nHost: example.com\r\n\r\n")
    seed("proxy_head", "origin_form", "GET / HTTP/1.1\r\nHost: x\r\n\r\n")

    seed("doh_answer", "two", '{"Status":0,"Answer":[{"type":1,"data":"1.2.3.4"},{"type":1,"data":"5.6.7.8"}]}')
    seed("doh_answer", "alias", '{"Answer":[{"type":5,"data":"alias.test."},{"type":1.0,"data":"9.9.9.9"}]}')

    for name, value in {"plain": "proxy.example:3128", "scheme": " http://user:pw@proxy.example:8080/ ",
                        "ipv6": "[::1]:+3128", "no_port": "proxy.example"}.items():
        seed("proxy_value", name, value)

    catalog = {"schema": "velmora-story-offline-v2", "server": "jp", "common": "common.json", "root_sha": "ab" * 32,
               "packages": [{"id": "c1", "title": {"en": "One", "ja": "一"}, "manifest": "c1.json", "bytes": 10,
                             "episodes": [{"id": "e1", "title": "Ep", "manifest": "e1.json", "bytes": 4}],
                             "group": {"en": "G"}, "groupId": "g1", "thumbnail": "t.png", "missing_media": 0}]}
    documents = {
        "manifest": (0, {"schema": "velmora-story-offline-v2", "resources": {"a.png": {"sha256": "cd" * 32, "selector": None}},
                         "objects": {"cd" * 32: {"bytes": 3, "mediaType": "image/png"}}}),
        "catalog": (1, catalog),
        "catalog_array": (1, ["velmora-story-offline-v2", "intl", "common.json", None, []]),
        "package": (2, catalog["packages"][0]),
        "episode": (3, ["e2", {"en": "Two"}, None, None, 7]),
        "title": (4, {"en": "Hello", "ja": "こんにちは", "zh-Hant": "你好"}),
        "pointer": (5, {"schema": "velmora-story-offline-v2", "server": "jp", "releaseId": "r-0123456789abcdef0123",
                        "sha256": "ef" * 32}),
        "maps": (6, {"cd" * 32: [3, "image/png"]}),
        "chapter": (7, {"server": "jp", "release_id": "r-0123456789abcdef0123", "package": catalog["packages"][0],
                        "resources": {}, "objects": {}}),
        "player": (8, {"schema": "velmora-story-player-v2", "version": "2.1.0", "sha256": "b" * 64, "bytes": 4096}),
    }
    for name, (kind, value) in documents.items():
        seed("offline_documents", name, bytes([kind]) + json.dumps(value, ensure_ascii=False).encode())

    update = {"schema": "velmora-update-v1", "version": "0.4.4-beta.2+build.5", "notes": "Fixes",
              "pub_date": "2025-01-31T12:00:00Z",
              "platforms": {"linux-x86_64": {"url": "https://example.com/velmora.AppImage", "signature": "c2ln",
                                             "format": "appimage"},
                            "windows-x86_64": {"url": "https://example.com/x.msi", "signature": "x"}}}
    seed("update_manifest", "manifest", json.dumps(update))
    seed("update_manifest", "version", "v1.0.0-alpha.1")


def signed(args):
    key = args.minisign_key
    if not key:
        return
    pub = open(os.path.splitext(key)[0] + ".pub").read()
    seed("player_manifest", "key", b"\x00" + pub.splitlines()[1].encode())
    with tempfile.TemporaryDirectory() as tmp:
        def sign(data, legacy=False):
            path = os.path.join(tmp, "data")
            open(path, "wb").write(data)
            command = ["minisign", "-S", "-s", key, "-m", path, "-t", "timestamp:1"]
            if legacy:
                command.append("-l")
            subprocess.run(command, check=True, capture_output=True, input=b"")
            return open(path + ".minisig", "rb").read()
        record = json.dumps({"schema": "velmora-story-player-v2", "version": "2.1.0", "sha256": "b" * 64,
                             "bytes": 4096}).encode()
        signature = sign(record)
        document = json.dumps({"manifest": base64.b64encode(record).decode(),
                               "signature": base64.b64encode(signature).decode()})
        seed("player_manifest", "signed", b"\x01" + document.encode())
        seed("minisign", "prehashed", parts(pub, b"hello\n", sign(b"hello\n")))
        seed("minisign", "legacy", parts(pub, b"hello\n", sign(b"hello\n", legacy=True)))
        seed("minisign", "base64_forms", parts(base64.b64encode(pub.encode()), b"hello\n",
                                              base64.b64encode(sign(b"hello\n"))))


def keybag_entry(tag, value):
    return tag.encode() + struct.pack(">I", len(value)) + value


def files():
    info = plistlib.dumps({"Device Name": "Phone", "Product Type": "iPhone14,2",
                           "Last Backup Date": __import__("datetime").datetime(2024, 5, 1, 12, 0, 0)})
    manifest = plistlib.dumps({"IsEncrypted": False, "Lockdown": {"DeviceName": "Phone", "ProductType": "iPhone14,2"},
                               "Date": __import__("datetime").datetime(2024, 5, 1)}, fmt=plistlib.FMT_BINARY)
    seed("property_list", "binary", manifest)
    seed("property_list", "xml", info)
    seed("property_list", "nested", plistlib.dumps({"a": [1, 2**63, b"\x00\x01", {"b": "ü", "c": 1.5}], "t": True,
                                                    "u": plistlib.UID(3)}, fmt=plistlib.FMT_BINARY))
    seed("backup_summary", "summary", parts(manifest, info))
    seed("backup_summary", "lockdown_only", parts(manifest, b""))

    keybag = (keybag_entry("VERS", struct.pack(">I", 3)) + keybag_entry("UUID", b"\x01" * 16) +
              keybag_entry("DPSL", b"\xd1" * 20) + keybag_entry("DPIC", struct.pack(">I", 3)) +
              keybag_entry("SALT", b"\x5a" * 20) + keybag_entry("ITER", struct.pack(">I", 2)) +
              keybag_entry("UUID", b"\x02" * 16) + keybag_entry("CLAS", struct.pack(">I", 3)) +
              keybag_entry("WRAP", struct.pack(">I", 3)) + keybag_entry("WPKY", b"\x11" * 40))
    seed("keybag", "keybag", keybag)
    seed("keybag", "no_dpsl", keybag.replace(b"DPSL", b"XPSL"))

    def record(size, protection, modified, key=None):
        root = {"Size": size, "ProtectionClass": protection, "LastModified": modified}
        objects = ["$null", root]
        if key is not None:
            root["EncryptionKey"] = plistlib.UID(2)
            objects.append({"NS.data": key})
        return plistlib.dumps({"$objects": objects, "$top": {"root": plistlib.UID(1)}, "$archiver": "NSKeyedArchiver"},
                              fmt=plistlib.FMT_BINARY)
    seed("backup_file_record", "record", parts(record(12, 3, 1700000000, b"\x03\0\0\0" + b"\x22" * 40), b"\x10" * 32))
    seed("backup_file_record", "plain", parts(record(5, 0, 1), b"short"))

    save = json.dumps({"_certification": {"_playerId": "51234567890", "_authorizationKey": "k"},
                       "_player": {"_name": "Mika"}}).encode()
    cache = json.dumps({"_player": {"_name": "Mika", "_memberCards": [{"_masterId": 10}]}}).encode()
    ids = package_ids()
    with tempfile.TemporaryDirectory() as tmp:
        db_path = os.path.join(tmp, "Manifest.db")
        db = sqlite3.connect(db_path)
        db.execute("CREATE TABLE Files (fileID TEXT PRIMARY KEY, domain TEXT, relativePath TEXT, flags INTEGER, file BLOB)")
        db.execute("INSERT INTO Files VALUES (?,?,?,?,?)",
                   ("ab" + "0" * 38, "AppDomain-" + ids[-1], "Documents/save.json", 1, record(len(save), 0, 1700000000)))
        db.execute("INSERT INTO Files VALUES (?,?,?,?,?)",
                   ("cd" + "0" * 38, "AppDomain-" + ids[0], "Library/Caches/x.json", 1, None))
        db.commit()
        db.close()
        database = open(db_path, "rb").read()
    seed("backup_read", "unencrypted", parts(manifest, info, database, save))
    encrypted = plistlib.dumps({"IsEncrypted": True, "BackupKeyBag": keybag, "ManifestKey": b"\x03\0\0\0" + b"\x33" * 40},
                               fmt=plistlib.FMT_BINARY)
    seed("backup_read", "encrypted", parts(encrypted, info, b"\x00" * 64, b"\x00" * 32))

    account = {"schema": "velmora-account-v1", "profileId": "51234567890", "name": "Mika", "release": ids[-1],
               "documents": {"cache": {"modifiedAt": "2024-05-01T12:34:56.789Z", "data": json.loads(cache)},
                             "persist": {"modifiedAt": None, "data": json.loads(save)}}}
    export = dict(account, schema="velmora-game-save-v1")
    for hint, name in ((2, "persist"), (0, "cache")):
        seed("save_document", name, bytes([hint]) + (save if name == "persist" else cache))
    seed("save_document", "account", b"\x03" + json.dumps(account).encode())
    seed("save_document", "export", b"\x01" + json.dumps(export).encode())

    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        archive.writestr("files/save.json", save)
        archive.writestr("files/cache.json", cache)
        archive.writestr("Library/skipped.json", save)
        archive.writestr("files/", b"")
    seed("zip_saves", "saves", buffer.getvalue())
    seed("save_document", "zip", b"\x02" + buffer.getvalue())
    seed("save_folder", "tree", parts("files/save.json\n" + save.decode(), "files/cache.json\n" + cache.decode(),
                                      "Library/x.json\n" + save.decode(), "a/b/c/d/e/f/g/h/deep.json\n" + save.decode(),
                                      b"zipped/s.zip\n" + buffer.getvalue()))

    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_DEFLATED) as archive:
        for name in ("index.html", "player.js", "player.css", "assets/a.png"):
            archive.writestr(name, "x" * 20)
        archive.writestr("assets/", b"")
    seed("player_archive", "player", buffer.getvalue())
    buffer = io.BytesIO()
    with zipfile.ZipFile(buffer, "w", zipfile.ZIP_STORED) as archive:
        archive.writestr("index.html", "x")
        archive.writestr("../escape.js", "x")
    seed("player_archive", "escape", buffer.getvalue())

    player = {"schema": "velmora-story-player-v2", "version": "2.1.0", "sha256": "b" * 64, "bytes": 4096}
    package = {"id": "c1", "title": "One", "manifest": "c1.json", "bytes": 10, "episodes": []}
    library = {"active": player, "previous": None, "pending": None, "rejected": None,
               "chapters": {"jp/c1": {"server": "jp", "release_id": "r-0123456789abcdef0123", "package": package,
                                      "resources": {"a": {"sha256": "cd" * 32, "selector": "x"}},
                                      "objects": {"cd" * 32: {"bytes": 3, "mediaType": "application/json"}}}},
               "catalogs": {},
               "queue": [{"server": "jp", "chapter": "c2", "episode": "e1", "title": "T", "state": "downloading",
                          "error": None, "update": False}],
               "queue_paused": False}
    seed("library_file", "library", json.dumps(library))
    seed("library_file", "empty", "{}")

    seed("preferences", "object", '{"locale":"ja","theme":{"dark":true}}')
    seed("preferences", "not_object", "[1,2]")

    seed("account_files", "accounts", parts("0jp-51234567890.json\n" + json.dumps(account),
                                            "1jp-51234567890.json\n" + json.dumps(dict(account, name="Old")),
                                            "2other.json\n" + json.dumps(dict(account, profileId="7")),
                                            "3damaged.json\n{", "1notes.txt\nhello"))


def peers():
    for name, args in {
        "args": {"key": "jp-1", "serial": "emulator-5554", "path": "../../.profile", "password": "", "release": "jp",
                 "name": "sa\\ve\u0007.json"},
        "offline_items": {"items": [{"server": "jp", "chapter": "c1", "episode": "e1", "title": "T"},
                                    ["intl", "c2", None, None]]},
        "release_package": {"release": package_ids()[0]},
    }.items():
        seed("bridge_args", name, json.dumps(args))

    seed("page_urls", "site", parts("https://velmora.app/jp/home?x=1", "saveImportOwner", "s"))
    seed("page_urls", "site_port", parts("https://cn.velmora.app:443/", "offlinePlay", "s"))
    seed("page_urls", "local", parts("velmora://localhost/index.html", "offlineStatus", "s"))
    seed("page_urls", "sign_in", parts("http://127.0.0.1:4000/auth?state=abc&code=1", "signIn", "abc"))
    seed("page_urls", "userinfo", parts("https://user@velmora.app/", "plugin:opener|open_url", ""))

    seed("ipc_envelope", "echo", '{"cmd":"echo","payload":{"a":[1]},"key":"@key@"}')
    seed("ipc_envelope", "unknown", '{"cmd":"other","payload":null,"key":"@key@"}')
    seed("ipc_envelope", "wrong_key", '{"cmd":"echo","key":"nope"}')

    seed("sign_in_listener", "callback", "GET /auth?state=fuzz-state-1&code=1 HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n")
    seed("sign_in_listener", "wrong_state", "GET /auth?state=other HTTP/1.1\r\n\r\n")
    seed("sign_in_listener", "post", "POST /auth HTTP/1.1\r\nContent-Length: 3\r\n\r\nabc")
    seed("sign_in_listener", "not_found", "GET /favicon.ico HTTP/1.1\r\n\r\n")

    seed("hand_off", "hand_off", json.dumps({"args": ["/usr/bin/velmora", "velmora://auth?state=1"], "cwd": "/home/u",
                                             "activation_token": "t"}))
    seed("hand_off", "bare", '{"args":[]}')

    seed("adb_output", "devices", "List of devices attached\r\nemulator-5554 device product:x model:Pixel_7 device:y\n"
                                  "0123 unauthorized\n")
    seed("adb_output", "packages", "package:com.example.one\npackage: com.example.two \n")
    seed("adb_output", "folders", "0123456789abcdef/\n0123456789ABCDEF0123/\nnot/\n")
    seed("adb_output", "stat", "4096 1700000000\n")


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--minisign-key", help="secret key file of the test key, for the signed seeds")
    args = parser.parse_args()
    network()
    signed(args)
    files()
    peers()


if __name__ == "__main__":
    main()
