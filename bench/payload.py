"""Writes a Write tool call's hook payload of about SIZE bytes whose content is KIND, JSON-escaped
as a host escapes it, to standard output:

  dense  source code dense with escapes: x = "a\\tb\\\\c"; over and over, every byte of every
         block beside a backslash or an escaped quote
  mixed  in turns, C++ source with a few escapes a line, prose, and minified JSON (its quotes
         all escaped)

Usage: python3 bench/payload.py ROOT KIND SIZE [AGENT]
"""

import glob
import json
import os
import sys

root, kind, size = sys.argv[1], sys.argv[2], int(sys.argv[3])
agent = sys.argv[4] if len(sys.argv) > 4 else None


def turns():
    if kind == "dense":
        return ['x = "a\\tb\\\\c"; ']
    sources = sorted(glob.glob(os.path.join(root, "src", "*", "*.cpp")))
    prose = sorted(glob.glob(os.path.join(root, "docs", "*.md")))
    with open(os.path.join(root, "CMakePresets.json")) as file:
        minified = json.dumps(json.load(file), separators=(",", ":"))
    parts = []
    for source, text in zip(sources, prose * len(sources)):
        with open(source) as file:
            parts.append("".join(file.readlines()[:60]))
        with open(text) as file:
            parts.append(" ".join(file.read().split("\n\n")[:6]))
        parts.append(minified)
    return parts


payload = {"session_id": "3f1c2a9e-5b7d-4e21-9c0a-8d6f1e2b3a4c"}
if agent:
    payload["agent_id"] = agent
payload.update({"cwd": "/home/dev/src/app", "hook_event_name": "PreToolUse", "tool_name": "Write",
                "tool_input": {"file_path": "/home/dev/src/app/main.cpp", "content": ""}})
frame = json.dumps(payload, separators=(",", ":"))
room = size - len(frame)
content = []
filled = 0
while filled < room:
    for part in turns():
        escaped = json.dumps(part)[1:-1]
        if filled + len(escaped) > room:
            break
        content.append(escaped)
        filled += len(escaped)
    else:
        continue
    break
content.append(" " * (room - filled))  # to the size exactly
sys.stdout.write(frame.replace('"content":""', '"content":"' + "".join(content) + '"'))
