#!/usr/bin/env python3
"""Runs clang-tidy on each file given, as the compile database of BUILD compiles it, and keeps
each clean result under a key made of everything that decides it: the text that clang's
preprocessor makes of the file (every header it includes, with the database's flags), those flags,
the configuration (.clang-tidy) and the tool's version. A file whose key is kept is not parsed
again, so a second lint with nothing changed costs its preprocessing alone; a changed header
changes the key of every file that includes it. Findings are printed and never kept.

Paths under ROOT are written relative to it in a key, so that another clone at another path
finds the same keys. The cache is in KIB_TIDY_CACHE_DIR, else ~/.cache/kib/clang-tidy.

Usage: tidy-cached.py ROOT BUILD [--extra-arg=ARG ...] FILE...
Exits 1 when clang-tidy found a problem in any file, 2 when it could not run.
"""
import concurrent.futures
import hashlib
import json
import os
import pathlib
import shlex
import subprocess
import sys


def preprocessed(entry, extra, root):
    """The text clang's preprocessor makes of the entry's file, with its paths under `root`
    written relative to it."""
    words = shlex.split(entry["command"]) if "command" in entry else list(entry["arguments"])
    args = []
    skip = False
    for word in words[1:]:
        if skip:
            skip = False
            continue
        if word == "-o":
            skip = True
            continue
        if word == "-c":
            continue
        args.append(word)
    done = subprocess.run(
        ["clang++", "-E", "-P", *extra, *args],
        cwd=entry["directory"],
        capture_output=True,
        check=False,
    )
    if done.returncode != 0:
        return None, None
    return done.stdout.replace(root.encode(), b"."), " ".join(args).replace(root, ".")


def key_of(path, entries, extra, root, fixed):
    digest = hashlib.sha256(fixed)
    digest.update(os.path.relpath(path, root).encode() + b"\0")
    for entry in entries:
        text, flags = preprocessed(entry, extra, root)
        if text is None:
            return None  # linted every time: clang-tidy says what stops clang
        digest.update(flags.encode() + b"\0")
        digest.update(hashlib.sha256(text).digest())
    return digest.hexdigest()


def main():
    root = os.path.realpath(sys.argv[1])
    build = sys.argv[2]
    extra = [arg[len("--extra-arg="):] for arg in sys.argv[3:] if arg.startswith("--extra-arg=")]
    files = [os.path.realpath(arg) for arg in sys.argv[3:] if not arg.startswith("--extra-arg=")]
    cache = pathlib.Path(
        os.environ.get("KIB_TIDY_CACHE_DIR")
        or pathlib.Path.home() / ".cache" / "kib" / "clang-tidy")
    cache.mkdir(parents=True, exist_ok=True)

    with open(os.path.join(build, "compile_commands.json"), encoding="utf-8") as database:
        commands = json.load(database)
    by_file = {}
    for entry in commands:
        by_file.setdefault(os.path.realpath(os.path.join(entry["directory"], entry["file"])),
                           []).append(entry)
    version = subprocess.run(["clang-tidy", "--version"], capture_output=True, check=True).stdout
    config = pathlib.Path(root, ".clang-tidy").read_bytes()
    fixed = hashlib.sha256(version + b"\0" + config + b"\0" +
                           "\0".join(extra).encode()).digest()

    def lint(path):
        entries = by_file.get(path)
        if not entries:
            return path, 2, f"tidy-cached: {path} is not in {build}/compile_commands.json\n", False
        key = key_of(path, entries, extra, root, fixed)
        if key is not None and (cache / key).exists():
            return path, 0, "", True
        done = subprocess.run(
            ["clang-tidy", "-p", build, "-quiet", *[f"--extra-arg={arg}" for arg in extra], path],
            capture_output=True,
            text=True,
            check=False,
        )
        findings = done.returncode != 0 or "warning:" in done.stdout or "error:" in done.stdout
        if not findings and key is not None:
            (cache / key).touch()
        return path, 1 if findings else 0, done.stdout + done.stderr if findings else "", False

    status = 0
    kept = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=os.cpu_count() or 1) as pool:
        for path, code, output, was_kept in pool.map(lint, files):
            kept += was_kept
            if code:
                sys.stdout.write(output)
                status = max(status, code)
    print(f"tidy-cached: {len(files)} files, {kept} clean before and unchanged", file=sys.stderr)
    return status


if __name__ == "__main__":
    sys.exit(main())
