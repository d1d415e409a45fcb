#!/usr/bin/env python3
"""kvtool sha1 against sha1sum on the same 256 MiB file, in the same run.

Usage: bench/core/sha1_vs_sha1sum.py [path/to/kvtool]   (default build/bin/kvtool)
Compares the best of several runs of each, in CPU seconds (user + system of
the child), so other load on the machine disturbs the figures little.
"""
import os
import resource
import subprocess
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
KVTOOL = sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "build", "bin", "kvtool")
ROUNDS = int(os.environ.get("ROUNDS", "5"))
SIZE = 256 * 1024 * 1024


def cpu_seconds(cmd):
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    out = subprocess.run(cmd, check=True, stdout=subprocess.PIPE).stdout
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime), out


def main():
    with tempfile.NamedTemporaryFile(prefix="kvsha1bench") as f:
        chunk = os.urandom(1 << 20)
        for _ in range(SIZE // len(chunk)):
            f.write(chunk[::-1] if _ % 2 else chunk)
        f.flush()
        ours = subprocess.run([KVTOOL, "sha1", f.name], check=True, stdout=subprocess.PIPE).stdout.split()[0]
        theirs = subprocess.run(["sha1sum", f.name], check=True, stdout=subprocess.PIPE).stdout.split()[0]
        if ours != theirs:
            sys.exit(f"digests differ: {ours} vs {theirs}")
        k = s = float("inf")
        for _ in range(ROUNDS):  # alternate so both see the same machine load
            k = min(k, cpu_seconds([KVTOOL, "sha1", f.name])[0])
            s = min(s, cpu_seconds(["sha1sum", f.name])[0])
    mib = SIZE / (1 << 20)
    print(f"256 MiB, best of {ROUNDS} (CPU seconds): kvtool sha1 {k:.3f} s ({mib / k:.0f} MiB/s), "
          f"sha1sum {s:.3f} s ({mib / s:.0f} MiB/s)")
    print(f"sha1sum / kvtool sha1 = {s / k:.2f}x (goal: >= 1)")


if __name__ == "__main__":
    main()
