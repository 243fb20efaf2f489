"""Capture latency and idle CPU of the running program, with 300 history entries.

Run by capture.sh inside a headless session. For each way of watching the clipboard (its own
change events; the 0.5 s poll of the previous design, `--poll-clipboard`) it starts the
program on a seeded history, copies texts with xclip as another program would and times
each copy until history/index.enc is rewritten, then counts the CPU ticks (utime + stime of
/proc/PID/stat) the program spends in 60 idle seconds. Targets for the change events:
p50 <= 50 ms, p99 <= 150 ms, at most 1 tick.
"""
import os
import random
import subprocess
import sys
import time

program, seeder = sys.argv[1], sys.argv[2]
copies = int(os.environ.get("CAPTURE_COPIES", "60"))
idle_seconds = int(os.environ.get("IDLE_SECONDS", "60"))
data = os.path.join(os.environ["XDG_DATA_HOME"], "Tessarin")
index = os.path.join(data, "history", "index.enc")


def stamp():
    try:
        s = os.stat(index)
        return (s.st_ino, s.st_mtime_ns, s.st_size)
    except FileNotFoundError:
        return None


def ticks(pid):
    with open(f"/proc/{pid}/stat") as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])  # utime, stime


def percentile(values, p):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(p / 100 * (len(ordered) - 1))))]


def measure(extra_args):
    proc = subprocess.Popen([program, *extra_args], stderr=subprocess.DEVNULL)
    try:
        time.sleep(4)  # start-up work is neither capture nor idle time
        latencies = []
        servers = []
        for i in range(copies):
            before = stamp()
            text = f"bench copy {i} {random.random()}".encode()
            xclip = subprocess.Popen(["xclip", "-verbose", "-selection", "clipboard", "-i"],
                                     stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                     stderr=subprocess.PIPE)
            xclip.stdin.write(text)
            xclip.stdin.close()
            servers.append(xclip)
            # The copy is made once xclip owns the selection, which it says just after.
            for line in xclip.stderr:
                if line.startswith(b"Waiting for selection requests"):
                    break
            start = time.monotonic()
            while stamp() == before:
                if time.monotonic() - start > 5:
                    raise SystemExit(f"capture: copy {i} never reached {index}")
                time.sleep(0.0005)
            latencies.append((time.monotonic() - start) * 1000)
            # Copies at random moments, as a user makes them.
            time.sleep(random.uniform(0.15, 0.45))
        for s in servers:
            s.kill()
            s.wait()
        time.sleep(3)
        before = ticks(proc.pid)
        time.sleep(idle_seconds)
        idle = ticks(proc.pid) - before
        if proc.poll() is not None:
            raise SystemExit("capture: the program exited")
        return latencies, idle
    finally:
        proc.terminate()
        proc.wait()


results = {}
for name, args in (("change events", []), ("0.5 s poll (previous design)", ["--poll-clipboard"])):
    subprocess.run([seeder, "--seed", data], check=True, stdout=subprocess.DEVNULL)
    results[name] = measure(args)

print(f"capture: {copies} texts copied by xclip with 300 history entries, copy -> "
      f"history/index.enc rewritten; CPU ticks in {idle_seconds} idle seconds")
print(f"  {'watching by':<30} {'p50 ms':>8} {'p99 ms':>8} {'max ms':>8} {'idle ticks':>11}")
for name, (latencies, idle) in results.items():
    print(f"  {name:<30} {percentile(latencies, 50):8.1f} {percentile(latencies, 99):8.1f} "
          f"{max(latencies):8.1f} {idle:11d}")
latencies, idle = results["change events"]
met = percentile(latencies, 50) <= 50 and percentile(latencies, 99) <= 150 and idle <= 1
print(f"  targets p50 <= 50 ms, p99 <= 150 ms, idle <= 1 tick: {'met' if met else 'NOT met'}")
