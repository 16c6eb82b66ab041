"""A running program whose output is collected line by line."""

import re
import subprocess
import threading

from rig.wait import PATIENCE


class Process:
    """Standard output and standard error both end up in `lines`."""

    def __init__(self, command, **options):
        self.command = [str(word) for word in command]
        self.lines = []
        self._seen = 0
        self._ended = False
        self._changed = threading.Condition()
        self.popen = subprocess.Popen(
            self.command, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, **options
        )
        self._reader = threading.Thread(target=self._read, daemon=True)
        self._reader.start()
        threading.Thread(target=self._watch, daemon=True).start()

    def _read(self):
        for line in self.popen.stdout:
            with self._changed:
                self.lines.append(line.decode(errors="replace").rstrip("\r\n"))
                self._changed.notify_all()

    def _watch(self):
        self.popen.wait()
        # Something that the program started may keep the pipe open.
        self._reader.join(1)
        with self._changed:
            self._ended = True
            self._changed.notify_all()

    @property
    def output(self):
        return "\n".join(self.lines)

    @property
    def running(self):
        return self.popen.poll() is None

    def send(self, line):
        self.popen.stdin.write(f"{line}\n".encode())
        self.popen.stdin.flush()

    def expect(self, pattern, timeout=PATIENCE):
        """Waits for the next line that matches, passing over the others, and returns the match."""
        match = None

        def found():
            nonlocal match
            while not match and self._seen < len(self.lines):
                match = re.search(pattern, self.lines[self._seen])
                self._seen += 1
            return match or self._ended

        with self._changed:
            self._changed.wait_for(found, timeout)
        assert match, f"no line matches {pattern!r} (exit code {self.popen.poll()}); the last were {self.lines[-5:]}"
        return match

    def wait(self, timeout=PATIENCE):
        """Closes standard input, waits for the end and returns the exit code."""
        self.popen.stdin.close()
        with self._changed:
            assert self._changed.wait_for(lambda: self._ended, timeout), f"{self.command} did not end"
        return self.popen.returncode

    def kill(self):
        self.popen.kill()
        self.popen.wait()
