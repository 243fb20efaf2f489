#!/usr/bin/env python3
"""The encrypted files against an independent implementation (cryptography's AESGCM and
plistlib): files written by Tessarin decrypt and decode to the documented schema and values,
and files written here open in Tessarin's stores."""

import datetime
import hashlib
import json
import os
import plistlib
import re
import subprocess
import sys
import tempfile
import uuid

from cryptography.hazmat.primitives.ciphers.aead import AESGCM

BUILD = os.environ.get("TESSARIN_BUILD_DIR", "build/test")
TOOL = os.path.join(BUILD, "tests", "unit_storage")
UUID_RE = re.compile(r"^[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}$")
REFERENCE = datetime.datetime(2001, 1, 1, tzinfo=datetime.timezone.utc)
failures = []


def check(condition, message):
    if not condition:
        failures.append(message)
        print("FAIL:", message)


def run_tool(test, folder, key_file, out):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", TESSARIN_VAULT_TOOL_DIR=folder,
               TESSARIN_VAULT_TOOL_KEY=key_file, TESSARIN_VAULT_TOOL_OUT=out)
    result = subprocess.run([TOOL, f"--gtest_filter=VaultTool.DISABLED_{test}",
                             "--gtest_also_run_disabled_tests"], env=env,
                            capture_output=True, text=True, timeout=120)
    if result.returncode != 0:
        print(result.stdout, result.stderr)
        sys.exit(f"{test} failed")
    with open(out, encoding="utf-8") as f:
        return json.load(f)


def open_file(key, path):
    with open(path, "rb") as f:
        box = f.read()
    check(len(box) >= 28, f"{path}: too short")
    plaintext = AESGCM(key).decrypt(box[:12], box[12:], None)
    check(len(box) == len(plaintext) + 28, f"{path}: not nonce + ciphertext + tag")
    check(plaintext.startswith(b"bplist00"), f"{path}: not a binary property list")
    return plistlib.loads(plaintext)


def seal(key, path, value):
    os.makedirs(os.path.dirname(path), mode=0o700, exist_ok=True)
    nonce = os.urandom(12)
    data = plistlib.dumps(value, fmt=plistlib.FMT_BINARY)
    with open(path, "wb") as f:
        f.write(nonce + AESGCM(key).encrypt(nonce, data, None))


def ms_since_1970(date):
    return round(date.replace(tzinfo=datetime.timezone.utc).timestamp() * 1000)


def written_by_tessarin(work, key, key_file):
    folder = os.path.join(work, "ours")
    expected = run_tool("WriteSample", folder, key_file, os.path.join(work, "ours.json"))

    index = open_file(key, os.path.join(folder, "history", "index.enc"))
    check(isinstance(index, list) and len(index) == 2, "index is a list of two records")
    for record, want in zip(index, expected["records"]):
        check(set(record) == {"id", "kind", "title", "fingerprint", "hasPlainText", "lastUsed"},
              f"record keys: {sorted(record)}")
        check(UUID_RE.match(record["id"]) is not None, f"upper-case UUID: {record['id']}")
        check(record["kind"] in ("text", "richText", "image", "file"), "kind raw value")
        check(isinstance(record["hasPlainText"], bool), "hasPlainText is a boolean")
        check(isinstance(record["lastUsed"], datetime.datetime), "lastUsed is a date")
        for key_name in ("id", "kind", "title", "fingerprint", "hasPlainText"):
            check(record[key_name] == want[key_name], f"{key_name}: {record[key_name]!r} != {want[key_name]!r}")
        check(abs(ms_since_1970(record["lastUsed"]) - want["lastUsedMs"]) <= 1, "lastUsed value")

        content = open_file(key, os.path.join(folder, "history", "items", record["id"] + ".enc"))
        check(set(content) == {"items"}, f"content keys: {sorted(content)}")
        digest = hashlib.sha256()
        for item in content["items"]:
            for representation in item:
                check(set(representation) == {"type", "data"}, "representation keys")
                check(isinstance(representation["data"], bytes), "representation data is data")
                digest.update(representation["type"].encode() + representation["data"])
        check(digest.hexdigest() == record["fingerprint"], "fingerprint is SHA-256 of types and data")

    newest, oldest = index
    check(oldest["title"] == "Hello 中文 🎉" and oldest["kind"] == "text", "text record values")
    check(newest["kind"] == "richText" and newest["title"] == "x", "rich text record values")
    text = open_file(key, os.path.join(folder, "history", "items", oldest["id"] + ".enc"))
    check(text == {"items": [[{"type": "public.utf8-plain-text", "data": "Hello 中文 🎉".encode()}]]},
          f"text content: {text}")
    rich = open_file(key, os.path.join(folder, "history", "items", newest["id"] + ".enc"))
    check(rich["items"][1] == [{"type": "public.png", "data": b"\x89PNG\r\n\x1a\n\x00\xff"}], "binary data kept")

    folders = open_file(key, os.path.join(folder, "snippets.enc"))
    check(len(folders) == 1 and set(folders[0]) == {"id", "title", "isEnabled", "snippets"}, "folder keys")
    check(folders[0]["title"] == "常用 & <1>" and folders[0]["isEnabled"] is True, "folder values")
    snippet = folders[0]["snippets"][0]
    check(set(snippet) == {"id", "title", "content", "isSecret", "isEnabled"}, "snippet keys")
    check(snippet == {"id": expected["folders"][0]["snippets"][0]["id"], "title": "签名",
                      "content": "第一行\n第二行", "isSecret": True, "isEnabled": False},
          f"snippet values: {snippet}")
    check(UUID_RE.match(folders[0]["id"]) is not None, "folder id upper-case")


def awkward_strings(work, key, key_file):
    folder = os.path.join(work, "awkward")
    expected = run_tool("WriteAwkwardStrings", folder, key_file, os.path.join(work, "awkward.json"))
    strings = expected["strings"]
    check(any("\0" in s for s in strings), "the table holds texts with U+0000")
    folders = open_file(key, os.path.join(folder, "snippets.enc"))
    check([f["title"] for f in folders] == strings, "folder titles read back exactly")
    for f, s in zip(folders, strings):
        check([(x["title"], x["content"]) for x in f["snippets"]] == [(s, s)],
              f"snippet title and content read back exactly ({len(s)} characters)")
    index = open_file(key, os.path.join(folder, "history", "index.enc"))
    check([r["title"] for r in index] == [r["title"] for r in expected["records"]],
          "history titles read back exactly")
    check(index[-1]["title"] == strings[0], "a short history title keeps its U+0000")
    for record, s in zip(index, reversed(strings)):
        content = open_file(key, os.path.join(folder, "history", "items", record["id"] + ".enc"))
        check(content["items"][0][0]["data"] == s.encode("utf-8", "surrogatepass"),
              "history text kept")


def written_here(work, key, key_file):
    folder = os.path.join(work, "theirs")
    ids = [str(uuid.uuid4()).upper() for _ in range(2)]
    used = [datetime.datetime(2026, 5, 4, 3, 2, 1, 250000), datetime.datetime(1999, 12, 31, 23, 59, 58)]
    contents = [
        {"items": [[{"type": "public.utf8-plain-text", "data": "来自 Python".encode()}]]},
        {"items": [[{"type": "public.file-url", "data": b"file:///tmp/a%20b.txt"}],
                   [{"type": "public.file-url", "data": b"file:///tmp/c.txt"}]]},
    ]
    records = []
    for i, content in enumerate(contents):
        seal(key, os.path.join(folder, "history", "items", ids[i] + ".enc"), content)
        digest = hashlib.sha256(b"".join(r["type"].encode() + r["data"]
                                          for item in content["items"] for r in item)).hexdigest()
        records.append({"id": ids[i], "kind": ["text", "file"][i], "title": ["来自 Python", "a b.txt, c.txt"][i],
                        "fingerprint": digest, "hasPlainText": i == 0, "lastUsed": used[i]})
    seal(key, os.path.join(folder, "history", "index.enc"), records)
    folder_id, snippet_id = str(uuid.uuid4()).upper(), str(uuid.uuid4()).upper()
    seal(key, os.path.join(folder, "snippets.enc"), [
        {"id": folder_id, "title": "Py\0文件夹", "isEnabled": False,
         "snippets": [{"id": snippet_id, "title": "t <&>\0", "content": "c\r\n🎉\0" + "z" * 70000,
                       "isSecret": True, "isEnabled": True}]}])

    seen = run_tool("ReadSample", folder, key_file, os.path.join(work, "theirs.json"))
    check(len(seen["records"]) == 2, f"records read: {seen['records']}")
    for record, got in zip(records, seen["records"]):
        for key_name in ("id", "kind", "title", "fingerprint", "hasPlainText"):
            check(got[key_name] == record[key_name], f"read {key_name}: {got[key_name]!r} != {record[key_name]!r}")
        check(got["lastUsedMs"] == ms_since_1970(record["lastUsed"]), f"read lastUsed {got['lastUsedMs']}")
    for content, got in zip(contents, seen["contents"]):
        check(got == [[[r["type"], r["data"].hex()] for r in item] for item in content["items"]],
              f"read content {got}")
    check(seen["folders"] == [{"id": folder_id, "title": "Py\0文件夹", "isEnabled": False,
                                "snippets": [{"id": snippet_id, "title": "t <&>\0",
                                              "content": "c\r\n🎉\0" + "z" * 70000,
                                              "isSecret": True, "isEnabled": True}]}],
          f"read folders {seen['folders']}")


def main():
    with tempfile.TemporaryDirectory(prefix="tessarin-interop-") as work:
        key = os.urandom(32)
        key_file = os.path.join(work, "key")
        with open(key_file, "wb") as f:
            f.write(key)
        written_by_tessarin(work, key, key_file)
        awkward_strings(work, key, key_file)
        written_here(work, key, key_file)
    if failures:
        sys.exit(f"{len(failures)} interop checks failed")
    print("vault interop: all checks passed")


if __name__ == "__main__":
    main()
