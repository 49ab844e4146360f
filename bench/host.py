"""The cost of a hook call as the host itself sees it: one print-mode session of CALLS tool
calls, one after the other, against the scripted model endpoint of the host suite, with two
plugins whose PreToolUse hooks the host runs side by side on each call: kib through its launcher
(the record current: the steady call) and the floor program, which only drains its input. The
host's debug log times each hook; this prints the medians and quartiles of both, in ms.

Usage: python3 bench/host.py ROOT PLUGIN FLOOR CALLS
"""

import json
import os
import re
import statistics
import subprocess
import sys
import tempfile

root, plugin, floor, calls = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
sys.path.insert(0, os.path.join(root, "tests", "host"))
from endpoint import Endpoint  # noqa: E402

found = subprocess.run([os.path.join(root, "scripts", "npm-tool"), "claude-code"],
                       capture_output=True, text=True)
host = os.path.join(found.stdout.strip(), "node_modules", "@anthropic-ai", "claude-code-linux-x64",
                    "claude")
if found.returncode != 0 or not os.path.isfile(host):
    print("no host here")
    sys.exit(0)

with tempfile.TemporaryDirectory() as work:
    drain = os.path.join(work, "drain")
    os.makedirs(os.path.join(drain, "hooks"))
    os.makedirs(os.path.join(drain, ".claude-plugin"))
    with open(os.path.join(drain, ".claude-plugin", "plugin.json"), "w") as file:
        json.dump({"name": "drain", "version": "1.0.0"}, file)
    with open(os.path.join(drain, "hooks", "hooks.json"), "w") as file:
        json.dump({"hooks": {"PreToolUse": [{"matcher": "*", "hooks": [
            {"type": "command", "command": floor, "args": ["hook-check"]}]}]}}, file)
    home = os.path.join(work, "home")
    os.makedirs(os.path.join(home, ".zem"))
    with open(os.path.join(home, ".zem", "last-seen-version.json"), "w") as file:
        version = subprocess.run([os.path.join(plugin, "libexec", "linux-x86_64", "kib"),
                                  "--version"], capture_output=True, text=True).stdout.split()[1]
        json.dump({"version": version}, file)
    turns = [[{"tool": "Bash", "input": {"command": "true", "description": "call %d" % i}}]
             for i in range(calls)] + [[{"text": "done"}]]
    endpoint = Endpoint({"kib-bench": turns})
    debug = os.path.join(work, "debug.txt")
    env = {"PATH": "/usr/bin:/bin", "HOME": home, "ANTHROPIC_BASE_URL": endpoint.url,
           "ANTHROPIC_API_KEY": "kib-bench", "CLAUDE_CODE_DISABLE_NONESSENTIAL_TRAFFIC": "1"}
    subprocess.run([host, "-p", "kib-bench", "--output-format", "json", "--plugin-dir", plugin,
                    "--plugin-dir", drain, "--allowedTools", "Bash", "--debug-file", debug],
                   env=env, cwd=work, capture_output=True, timeout=600, stdin=subprocess.DEVNULL)
    endpoint.close()
    times = {"zem": [], "drain": []}
    with open(debug, errors="replace") as file:
        for line in file:
            hit = re.search(r"PreToolUse:Bash \[.*\] \(plugin (\w+)@\S+\) finished with status 0 "
                            r"\((\d+)ms\)", line)
            if hit and hit.group(1) in times:
                times[hit.group(1)].append(int(hit.group(2)))
    for name in ("drain", "zem"):
        quartiles = statistics.quantiles(times[name], n=4) if len(times[name]) > 1 else [0, 0, 0]
        print("%s %d %.1f %.1f %.1f" % (name, len(times[name]), quartiles[0], quartiles[1],
                                        quartiles[2]))
