"""The program's own log, followed as it is written, for the moments a test waits for.

The program appends one JSON object per line to quillmarsh-log.jsonl and,
past a size, renames the file to quillmarsh-log.jsonl.1 and starts a new
one; a line cut short by a kill is skipped. Every wait is bounded and ends
early when the program ends.
"""

import collections
import json
import os
import time

POLL_SECONDS = 0.02


class ProgramLog:
    def __init__(self, path):
        self.path = path
        self.offset = 0
        self.inode = None
        self.error_counts = collections.Counter()

    def entries(self):
        """The entries written since the last call."""
        try:
            inode = os.stat(self.path).st_ino
        except FileNotFoundError:
            return []
        found = []
        if self.inode is not None and inode != self.inode:
            # Renamed aside: its rest is in the ".1" file, and the new file starts from nothing.
            found += self._read(self.path + ".1", everything=True)
            self.offset = 0
        self.inode = inode
        found += self._read(self.path, everything=False)
        for entry in found:
            if entry.get("level") in ("error", "fault"):
                self.error_counts[f"{entry.get('category')}: {entry.get('message')}"] += 1
        return found

    def _read(self, path, everything):
        try:
            with open(path, "rb") as file:
                file.seek(self.offset)
                data = file.read()
        except FileNotFoundError:
            return []
        end = len(data) if everything else data.rfind(b"\n") + 1
        self.offset += end
        found = []
        for line in data[:end].splitlines():
            try:
                entry = json.loads(line)
            except ValueError:
                continue
            if isinstance(entry, dict):
                found.append(entry)
        return found

    def skip(self):
        """Reads past everything written so far."""
        self.entries()

    def seen(self, start):
        """How many entries since the last read start with `start`."""
        return sum(1 for entry in self.entries() if str(entry.get("message", "")).startswith(start))

    def wait_for(self, app, starts, timeout, required=True):
        """The message of the first new entry that starts with one of `starts`; None (or a failure) at the limit."""
        starts = (starts,) if isinstance(starts, str) else tuple(starts)
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for entry in self.entries():
                message = str(entry.get("message", ""))
                if message.startswith(starts):
                    return message
            if not app.running():
                raise AssertionError(f"the program ended with {app.popen.returncode}:\n{app.log()}")
            time.sleep(POLL_SECONDS)
        if required:
            raise AssertionError(f"the program did not log {starts} within {timeout} s")
        return None

    def count_until(self, app, starts, target, timeout):
        """Counts new entries that start with one of `starts` until there are `target` or the time is up."""
        starts = tuple(starts)
        deadline = time.monotonic() + timeout
        count = 0
        while count < target and time.monotonic() < deadline:
            count += sum(1 for entry in self.entries() if str(entry.get("message", "")).startswith(starts))
            if not app.running():
                raise AssertionError(f"the program ended with {app.popen.returncode}:\n{app.log()}")
            time.sleep(POLL_SECONDS)
        return count

    def errors(self, most=40):
        """The program's error lines read so far, the most frequent first, with how often each came."""
        self.entries()
        lines = [f"  {count:5d} x {message}" for message, count in self.error_counts.most_common(most)]
        return "\n".join(lines) or "  (none)"
