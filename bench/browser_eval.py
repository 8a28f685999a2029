#!/usr/bin/env python3
"""Opens a page in headless Chromium (every name lookup refused), waits for the promise the page
keeps in window.result, and prints its value. Talks to the browser over --remote-debugging-pipe,
so the page runs in real time (a --virtual-time-budget would run its timers in virtual time and
spoil what the page measures).

    bench/browser_eval.py CHROMIUM file:///path/page.html [TIMEOUT_SECONDS]
"""
import json
import os
import subprocess
import sys
import tempfile


def main():
    browser, url = sys.argv[1], sys.argv[2]
    timeout = float(sys.argv[3]) if len(sys.argv) > 3 else 300
    to_browser_r, to_browser_w = os.pipe()
    from_browser_r, from_browser_w = os.pipe()
    profile = tempfile.mkdtemp(prefix="quelmark-browser-")

    def fds():
        os.dup2(to_browser_r, 3)
        os.dup2(from_browser_w, 4)

    proc = subprocess.Popen(
        [browser, "--headless", "--no-sandbox", "--disable-gpu", "--no-first-run",
         "--allow-file-access-from-files", "--host-resolver-rules=MAP * ~NOTFOUND",
         "--user-data-dir=" + profile, "--remote-debugging-pipe", "about:blank"],
        pass_fds=(3, 4), preexec_fn=fds, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(to_browser_r)
    os.close(from_browser_w)
    out = os.fdopen(to_browser_w, "wb", buffering=0)
    inp = os.fdopen(from_browser_r, "rb", buffering=0)
    pending = b""
    next_id = [0]

    def call(method, params=None, session=None):
        nonlocal pending
        next_id[0] += 1
        message = {"id": next_id[0], "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        out.write(json.dumps(message).encode() + b"\0")
        while True:
            while b"\0" not in pending:
                chunk = inp.read(65536)
                if not chunk:
                    raise SystemExit("the browser went away")
                pending += chunk
            raw, pending = pending.split(b"\0", 1)
            reply = json.loads(raw)
            if reply.get("id") == next_id[0]:
                if "error" in reply:
                    raise SystemExit(str(reply["error"]))
                return reply["result"]

    try:
        target = call("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = call("Target.attachToTarget", {"targetId": target, "flatten": True})["sessionId"]
        call("Page.navigate", {"url": url}, session)
        expression = ("(async () => { while (!window.result) await new Promise(r => setTimeout(r, 20));"
                      " return await window.result; })()")
        result = call("Runtime.evaluate", {"expression": expression, "awaitPromise": True,
                                           "returnByValue": True, "timeout": int(timeout * 1000)}, session)
        print(result["result"].get("value"))
    finally:
        proc.kill()
        proc.wait()
        subprocess.run(["rm", "-rf", profile])


main()
