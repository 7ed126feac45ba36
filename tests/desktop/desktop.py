"""A real X session for walking the program's roads as a user does.

Each road runs in a Session: its own Xvfb (a free display found by -displayfd), openbox, a private
session bus and fresh HOME and XDG folders in one temporary folder. The program is driven only with
X input (xdotool) and read only from outside: the disk, the window list and the screen's pixels.
Everything started is ended and the folder removed when the road ends, however it ends.

    ctest -L desktop                      every road (build/tests/desktop/desktop-shots/ keeps the pictures,
                                          and with a failure its logs and the stacks of a silent program)
    python3 -B road_x.py KORIMADO SHOTS   one road; KORIMADO_DESKTOP_KEEP=1 also keeps the service logs
"""

import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import traceback

SKIP = 77  # CTest's SKIP_RETURN_CODE for the roads
WATCHDOG_MS = 250  # the program logs a main thread that has not turned for this long
WATCHDOG_FAIL_MS = 1000  # and a stand longer than this fails the road
SCREEN = (1600, 1000)


class RoadFailed(Exception):
    pass


class RoadStalled(RoadFailed):
    """A failure where the program may be stuck: the harness keeps the stacks of its threads."""


class RoadSkipped(Exception):
    pass


def _pipe_line(fd, timeout):
    """The first line written to a pipe, or None after timeout seconds."""
    deadline = time.monotonic() + timeout
    data = b""
    os.set_blocking(fd, False)
    while b"\n" not in data and time.monotonic() < deadline:
        try:
            chunk = os.read(fd, 256)
            if not chunk:
                break
            data += chunk
        except BlockingIOError:
            time.sleep(0.02)
    os.close(fd)
    return data.decode().strip() if b"\n" in data else None


class Program:
    """One start of the program under test, in its own process group."""

    def __init__(self, session, args, log_name, binary=None, cwd=None, prefix=None, env=None):
        self.session = session
        # Only the program writes its log; the harness reads it by name (log.name), whenever.
        self.log = open(os.path.join(session.root, log_name), "wb")
        try:
            prefix = session.user_prefix() if prefix is None else prefix
            self.process = subprocess.Popen(prefix + [binary or session.binary] + list(args),
                                            env=env or session.env, stdout=self.log, stderr=subprocess.STDOUT,
                                            stdin=subprocess.DEVNULL, cwd=cwd or session.home,
                                            start_new_session=True)
        finally:
            self.log.close()
        self.pid = self.process.pid

    def running(self):
        return self.process.poll() is None

    def wait_end(self, timeout):
        """The exit status, or None when it still runs after timeout seconds."""
        try:
            return self.process.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            return None

    def kill(self, sig=signal.SIGKILL):
        if self.running():
            os.kill(self.pid, sig)

    def end_group(self):
        # The web engine's helpers share the group; they outlive a killed main process otherwise.
        try:
            os.killpg(self.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        try:
            self.process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            pass

    def output(self):
        try:
            with open(self.log.name, "rb") as f:
                return f.read().decode(errors="replace")
        except OSError:
            return ""

    def stacks(self, timeout=90):
        """Every thread's stack, from gdb attached for a moment; a text saying why not otherwise."""
        if not self.running():
            return f"(the program had ended, status {self.process.returncode})"
        return stacks_of(self.pid, timeout)


def stacks_of(pid, timeout=90):
    """Every thread's stack of a running process, from gdb attached for a moment."""
    if not shutil.which("gdb"):
        return "(gdb is not installed: no stacks)"
    try:
        result = subprocess.run(["gdb", "-p", str(pid), "-batch", "-nx", "-ex", "set pagination off",
                                 "-ex", "thread apply all bt"], capture_output=True, timeout=timeout,
                                stdin=subprocess.DEVNULL)
    except subprocess.TimeoutExpired:
        return f"(gdb did not finish in {timeout} s)"
    return result.stdout.decode(errors="replace") + result.stderr.decode(errors="replace")


class Session:
    def __init__(self, name, limit, user=None, screen=SCREEN, scale=None):
        self.name = name
        self.screen_size = screen  # the display's size in pixels
        self.scale = scale  # QT_SCALE_FACTOR for the program, or None
        self.limit = limit
        self.user = user  # (uid, gid) to run the bus and the program as, or None
        self.binary = os.path.abspath(os.environ.get("KORIMADO_BINARY") or sys.argv[1])
        self.shots = os.environ.get("KORIMADO_DESKTOP_SHOTS") or (sys.argv[2] if len(sys.argv) > 2 else None)
        if self.shots:
            self.shots = os.path.join(self.shots, name)
            shutil.rmtree(self.shots, ignore_errors=True)
            os.makedirs(self.shots)
        self.services = []
        self.programs = []
        self.shot_count = 0
        self.root = None

    # -- the session itself -------------------------------------------------------------------

    def __enter__(self):
        for tool in ("Xvfb", "openbox", "xdotool", "import", "convert", "dbus-daemon"):
            if not shutil.which(tool):
                raise RoadSkipped(f"{tool} is not installed (scripts/install-deps installs it)")
        if not os.access(self.binary, os.X_OK):
            raise RoadFailed(f"no program at {self.binary}")
        signal.signal(signal.SIGALRM, self._out_of_time)
        signal.signal(signal.SIGTERM, self._terminated)
        signal.alarm(self.limit)
        try:
            self._start_session()
        except BaseException:
            self.stop()  # a with block whose entry fails never reaches its exit
            raise
        return self

    def _start_session(self):
        self.root = tempfile.mkdtemp(prefix=f"korimado-desktop-{self.name}-")
        os.chmod(self.root, 0o755)
        for sub in ("home", "config", "data", "cache", "run", "tmp"):
            os.makedirs(os.path.join(self.root, sub))
        os.chmod(os.path.join(self.root, "run"), 0o700)
        os.chmod(os.path.join(self.root, "tmp"), 0o1777)
        self.home = os.path.join(self.root, "home")
        self._start_display()
        self.env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "DISPLAY": self.display, "HOME": self.home,
            "XDG_CONFIG_HOME": os.path.join(self.root, "config"), "XDG_DATA_HOME": os.path.join(self.root, "data"),
            "XDG_CACHE_HOME": os.path.join(self.root, "cache"), "XDG_RUNTIME_DIR": os.path.join(self.root, "run"),
            "TMPDIR": os.path.join(self.root, "tmp"), "LANG": "C.UTF-8", "QT_QPA_PLATFORM": "xcb",
            "QTWEBENGINE_CHROMIUM_FLAGS": "--no-sandbox", "QTWEBENGINE_DISABLE_SANDBOX": "1",
            # The program reports each stand of its main thread; one too long fails the road.
            "KORIMADO_WATCHDOG_MS": os.environ.get("KORIMADO_WATCHDOG_MS", str(WATCHDOG_MS)),
        }
        if self.scale:
            self.env["QT_SCALE_FACTOR"] = str(self.scale)
        if self.user:
            subprocess.run(["chown", "-R", f"{self.user[0]}:{self.user[1]}", self.root], check=True)
        self._start_service(["openbox"], "openbox.log")
        # A window mapped while the window manager is still taking the screen over is left
        # unmanaged and never shown: the program starts once the manager manages a window.
        deadline = time.monotonic() + 30
        while not window_manager_ready(self.display):
            if time.monotonic() > deadline:
                raise RoadFailed("openbox did not manage a window in 30 s")
            time.sleep(0.05)
        self._start_bus()

    def __exit__(self, kind, value, trace):
        signal.alarm(0)
        # The cleanup below must not be cut short by a late alarm or ctest's own end.
        signal.signal(signal.SIGTERM, signal.SIG_IGN)
        stand = None
        try:
            stand = self.watchdog_verdict() if kind is None else None
            if stand or (kind is not None and not issubclass(kind, RoadSkipped)):
                self._keep_failure(value)
        except Exception as problem:  # the road's own failure is the one to report
            print(f"keeping the failure failed: {problem!r}", file=sys.stderr)
        finally:
            self.stop()
        if stand:
            raise RoadFailed(stand)
        return False

    def watchdog_verdict(self):
        """Prints the longest stand of a main thread the watchdog logged; names one over the limit."""
        stands = []
        for program in self.programs:
            stands += counted_stands(watchdog_stands(program.output()))
        if not stands:
            return None
        longest = max(stands, key=lambda stand: stand[0])
        print(f"{self.name}: longest main-thread stand {longest[0]} ms (its work, or a fifth of its length)")
        limit = int(os.environ.get("KORIMADO_WATCHDOG_FAIL_MS", WATCHDOG_FAIL_MS))
        if longest[0] <= limit:
            return None
        return f"the main thread stood {longest[0]} ms, over {limit} ms:\n{longest[1]}"

    def _keep_failure(self, error):
        """Everything that explains a failure, kept beside its pictures: a picture of the screen, the
        stacks of programs that may be stuck, and every log."""
        try:
            self.shot("failure")
        except Exception as problem:  # the message of the road counts more than its picture
            print(f"no picture of the failure: {problem}", file=sys.stderr)
        if isinstance(error, RoadStalled):
            for program in self.programs:
                if not program.running():
                    continue
                stacks = program.stacks()
                name = os.path.basename(program.log.name).replace(".log", "")
                self._keep_text(f"stacks-{name}.txt", stacks)
                print(f"--- stacks of {name} (pid {program.pid}), main thread ---\n{main_thread(stacks)}",
                      file=sys.stderr)
            # A window the program made may be waiting on the window manager or the server.
            tree = self._ask("xwininfo", "-root", "-tree") or "(xwininfo gave nothing)"
            for wid in re.findall(r"^\s+(0x[0-9a-f]+) \"(?!Openbox)[^\"]+\": \(\"", tree, re.M):
                tree += f"\n--- {wid} ---\n" + (self._ask("xwininfo", "-id", wid, "-stats", "-wm") or "")
                tree += self._ask("xprop", "-id", wid) or ""
            self._keep_text("windows.txt", tree)
            for service in self.services:
                command = os.path.basename(service.args[len(self.user_prefix()) if service.args[0] == "setpriv" else 0])
                if service.poll() is None and command in ("openbox", "Xvfb"):
                    self._keep_text(f"stacks-{command}.txt", stacks_of(service.pid))
        for program in self.programs:
            tail = program.output()[-3000:]
            name = os.path.basename(program.log.name)
            print(f"--- {name} ---\n{tail}" if tail.strip() else f"--- {name}: empty ---", file=sys.stderr)
        if self.root and self.shots:
            for log in os.listdir(self.root):
                if log.endswith(".log"):
                    shutil.copy(os.path.join(self.root, log), self.shots)
        if self.shots:
            print(f"pictures, logs and stacks kept in {self.shots}", file=sys.stderr)

    def _keep_text(self, name, text):
        folder = self.shots or self.root
        if folder:
            with open(os.path.join(folder, name), "w") as f:
                f.write(text)

    def stop(self):
        try:
            if getattr(self, "keyboard", None):
                self.keyboard.close()
                self.keyboard = None
        finally:
            try:
                for program in self.programs:
                    program.end_group()
                self.programs = []
            finally:
                self._stop_services()

    def _stop_services(self):
        # Asked first: a killed Xvfb leaves its lock and socket in /tmp.
        for process in reversed(self.services):
            for sig in (signal.SIGTERM, signal.SIGKILL):
                try:
                    os.killpg(process.pid, sig)
                except ProcessLookupError:
                    break
                try:
                    process.wait(timeout=5)
                    break
                except subprocess.TimeoutExpired:
                    pass
            try:
                os.killpg(process.pid, signal.SIGKILL)  # what the group left behind
            except ProcessLookupError:
                pass
        self.services = []
        for hook in getattr(self, "stop_hooks", []):
            hook()
        self.stop_hooks = []
        if self.root and os.environ.get("KORIMADO_DESKTOP_KEEP") and self.shots:
            for log in os.listdir(self.root):
                if log.endswith(".log"):
                    shutil.copy(os.path.join(self.root, log), self.shots)
        if self.root:
            shutil.rmtree(self.root, ignore_errors=True)
            self.root = None

    def _out_of_time(self, *_):
        raise RoadStalled(f"the road took longer than its limit of {self.limit} s")

    def _terminated(self, *_):
        raise RoadFailed("terminated")

    def user_prefix(self):
        if not self.user:
            return []
        return ["setpriv", f"--reuid={self.user[0]}", f"--regid={self.user[1]}", "--clear-groups"]

    def _start_service(self, command, log, pass_fds=(), as_user=True):
        out = open(os.path.join(self.root, log), "wb")
        prefix = self.user_prefix() if as_user else []
        process = subprocess.Popen(prefix + command, env=getattr(self, "env", None), stdout=out,
                                   stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL, pass_fds=pass_fds,
                                   start_new_session=True)
        out.close()
        self.services.append(process)
        return process

    def _start_display(self):
        read, write = os.pipe()
        self._start_service(["Xvfb", "-displayfd", str(write), "-screen", "0", f"{self.screen_size[0]}x{self.screen_size[1]}x24",
                             "-nolisten", "tcp", "-noreset"], "xvfb.log", pass_fds=(write,), as_user=False)
        os.close(write)
        number = _pipe_line(read, 20)
        if not number:
            raise RoadFailed("Xvfb did not start")
        self.display = f":{number}"

    def _start_bus(self):
        read, write = os.pipe()
        if self.user:
            os.set_inheritable(write, True)
        self._start_service(["dbus-daemon", "--session", "--nofork", f"--print-address={write}",
                             f"--address=unix:dir={self.env['XDG_RUNTIME_DIR']}"], "bus.log", pass_fds=(write,))
        os.close(write)
        address = _pipe_line(read, 20)
        if not address:
            raise RoadFailed("the session bus did not start")
        self.env["DBUS_SESSION_BUS_ADDRESS"] = address

    # -- files ---------------------------------------------------------------------------------

    def path(self, *parts):
        return os.path.join(self.home, *parts)

    def write(self, relative, data):
        path = self.path(relative)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data if isinstance(data, bytes) else data.encode())
        if self.user:
            os.chown(path, *self.user)
            os.chown(os.path.dirname(path), *self.user)
        return path

    def read(self, relative):
        with open(self.path(relative), "rb") as f:
            return f.read()

    def wait_file(self, relative, check, timeout=10, what="the file"):
        """Waits until check(bytes) holds for the file; returns its bytes."""
        deadline = time.monotonic() + timeout
        data = None
        while time.monotonic() < deadline:
            try:
                data = self.read(relative)
                if check(data):
                    return data
            except FileNotFoundError:
                data = None
            time.sleep(0.1)
        raise RoadFailed(f"{what} ({relative}) never came to hold what it should; it holds {data!r}")

    def expect_file(self, relative, expected, timeout=10):
        return self.wait_file(relative, lambda data: data == expected, timeout, f"expected {expected!r}")

    def wait_autosave(self, typed, timeout=70):
        """Waits until the autosave tick, seen from outside, wrote the typed text to the program's
        data folder: into a file under its own name, not a temporary still being written (a kill
        then leaves nothing to restore)."""
        deadline = time.monotonic() + timeout
        while not any(typed.encode() in data for path, data in self.files_under("data").items()
                      if not os.path.basename(path).startswith(".korimado-")):
            if time.monotonic() > deadline:
                raise RoadFailed(f"no autosave was written in {timeout} s: {sorted(self.files_under('data'))}")
            time.sleep(0.5)

    def files_under(self, top):
        """Every file under a folder of the session, with its bytes."""
        found = {}
        for folder, _, names in os.walk(os.path.join(self.root, top)):
            for name in names:
                path = os.path.join(folder, name)
                try:
                    with open(path, "rb") as f:
                        found[path] = f.read()
                except OSError:
                    pass
        return found

    # -- the program ----------------------------------------------------------------------------

    def start(self, *args, log=None, cwd=None):
        program = Program(self, args, log or f"korimado-{len(self.programs) + 1}.log", cwd=cwd)
        self.programs.append(program)
        return program

    def start_as(self, user, *args, groups=(), extra_env=None):
        """A start of the program as another user (uid, gid), also in groups, on the same display, with
        a home, folders and a bus of its own: the session's are its own user's."""
        uid, gid = user
        env = self._user_envs.get(user) if hasattr(self, "_user_envs") else None
        if env is None:
            base = os.path.join(self.root, "users", f"{uid}")
            env = dict(self.env)
            for sub, variable in (("home", "HOME"), ("config", "XDG_CONFIG_HOME"), ("data", "XDG_DATA_HOME"),
                                  ("cache", "XDG_CACHE_HOME"), ("run", "XDG_RUNTIME_DIR"), ("tmp", "TMPDIR")):
                os.makedirs(os.path.join(base, sub), mode=0o700)
                os.chown(os.path.join(base, sub), uid, gid)
                env[variable] = os.path.join(base, sub)
            os.chmod(os.path.join(self.root, "users"), 0o755)
            os.chmod(base, 0o755)
            read, write = os.pipe()
            os.set_inheritable(write, True)
            bus = subprocess.Popen(self._prefix_for(user) + [
                "dbus-daemon", "--session", "--nofork", f"--print-address={write}",
                f"--address=unix:dir={env['XDG_RUNTIME_DIR']}"], env=env, stdout=subprocess.DEVNULL,
                stderr=subprocess.DEVNULL, stdin=subprocess.DEVNULL, pass_fds=(write,), start_new_session=True)
            self.services.append(bus)
            os.close(write)
            address = _pipe_line(read, 20)
            if not address:
                raise RoadFailed(f"the bus of user {uid} did not start")
            env["DBUS_SESSION_BUS_ADDRESS"] = address
            self._user_envs = getattr(self, "_user_envs", {})
            self._user_envs[user] = env
        env = dict(env, **(extra_env or {}))
        program = Program(self, args, f"korimado-{len(self.programs) + 1}-uid{uid}.log",
                          prefix=self._prefix_for(user, groups), env=env)
        self.programs.append(program)
        return program

    def _prefix_for(self, user, groups=()):
        if user[0] == 0:
            return []
        return ["setpriv", f"--reuid={user[0]}", f"--regid={user[1]}",
                f"--groups={','.join(map(str, groups))}" if groups else "--clear-groups"]

    def start_other(self, binary, *args, log):
        """Another program under the same display and bus, ended with the session."""
        program = Program(self, args, log, binary)
        self.programs.append(program)
        return program

    def run(self, *command, timeout=10, check=True):
        """A command's output. One that hangs fails the road (check) or counts as failed (not check)."""
        try:
            result = subprocess.run(self.user_prefix() + list(command), env=self.env, capture_output=True,
                                    timeout=timeout, stdin=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            if check:
                raise RoadStalled(f"{' '.join(command)} did not return in {timeout} s")
            return ""
        if check and result.returncode != 0:
            raise RoadFailed(f"{command[0]} failed: {result.stderr.decode(errors='replace').strip()}")
        return result.stdout.decode(errors="replace")

    def event(self, *args, timeout=30):
        """Sends one event with the scripting client, as a script run from a terminal of this
        session does; returns its reply (JSON text). A failed send fails the road with its message."""
        client = os.environ.get("KORIMADO_EVENT") or os.path.join(os.path.dirname(self.binary), "korimado-event")
        if not os.access(client, os.X_OK):
            raise RoadFailed(f"no scripting client at {client}")
        result = subprocess.run(self.user_prefix() + [client, "--timeout", str(timeout), *args], env=self.env,
                                capture_output=True, timeout=timeout + 10)
        if result.returncode != 0:
            raise RoadFailed(f"korimado-event {' '.join(args)} failed ({result.returncode}): "
                             f"{(result.stderr or result.stdout).decode(errors='replace').strip()}")
        return result.stdout.decode(errors="replace").strip()

    # -- windows -------------------------------------------------------------------------------

    def windows(self, pattern=None):
        """The visible windows, optionally only those whose name matches (a regular expression)."""
        # Dialogs name themselves only in _NET_WM_NAME, which a search by name misses: by class too.
        # A query that hangs finds nothing: the wait that asked reaches its own limit and message.
        ids = []
        for field in ("--name", "--class"):
            found = self._ask("xdotool", "search", "--onlyvisible", field, ".")
            ids += [wid for wid in (found or "").split() if wid not in ids]
        shown = []
        for wid in ids:
            title = self.title(wid)
            if title is not None and (pattern is None or re.search(pattern, title)):
                shown.append(wid)
        return shown

    def title(self, wid):
        found = self._ask("xdotool", "getwindowname", wid)
        return found.rstrip("\n") if found is not None else None

    def _ask(self, *command, timeout=10):
        """A query's output, or None when it failed or hung."""
        try:
            result = subprocess.run(command, env=self.env, capture_output=True, timeout=timeout,
                                    stdin=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            return None
        return result.stdout.decode(errors="replace") if result.returncode == 0 else None

    def titles(self):
        return [self.title(w) for w in self.windows()]

    def wait_window(self, pattern, timeout=45, what=None):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            found = self.windows(pattern)
            if found:
                return found[-1]
            if self.programs and not any(p.running() for p in self.programs):
                codes = [p.process.returncode for p in self.programs]
                raise RoadFailed(f"the program ended (status {codes}) before a window {what or pattern!r} showed")
            time.sleep(0.2)
        states = ["running" if p.running() else f"ended {p.process.returncode}" for p in self.programs]
        raise RoadStalled(f"no window {what or pattern!r} appeared in {timeout} s; windows: {self.titles()}; "
                          f"programs: {states}")

    def wait_dialog(self, title=None, known=(), kind=None, timeout=10, what="the dialog"):
        """A shown window not among known (ids) whose title matches title and whose kinds
        (_NET_WM_WINDOW_TYPE) include kind, both regular expressions: the question, panel or list
        waited for, not whatever window came. A failure names every window that came meanwhile."""
        if title is None and kind is None:
            raise ValueError("a dialog is known by its title or its kind")
        deadline = time.monotonic() + timeout
        seen = {}  # id: (title, kinds) of each window that came, matching or not
        while True:
            for wid in self.windows():
                if wid in known:
                    continue
                if wid not in seen or seen[wid][0] != self.title(wid):
                    seen[wid] = (self.title(wid), self.window_type(wid) if kind else None)
                name, kinds = seen[wid]
                if (title is None or re.search(title, name or "")) \
                        and (kind is None or any(re.fullmatch(kind, k) for k in kinds)):
                    time.sleep(0.3)  # mapped is not yet drawn
                    return wid
            if time.monotonic() > deadline:
                break
            time.sleep(0.2)
        came = [f"{name!r}" + (f" ({', '.join(kinds) or 'no kind'})" if kinds is not None else "")
                for name, kinds in seen.values()]
        wanted = " ".join(part for part in (f"titled {title!r}" if title else "", f"of kind {kind}" if kind else "") if part)
        raise RoadFailed(f"{what} ({wanted}) did not appear in {timeout} s; came meanwhile: "
                         f"{', '.join(came) or 'no window'}; windows: {self.titles()}")

    def wait_gone(self, wid, timeout=10, what="the window"):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if wid not in self.windows():
                return
            time.sleep(0.2)
        raise RoadFailed(f"{what} was still shown after {timeout} s")

    def wait_no_window(self, pattern, timeout=10, what=None):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if not self.windows(pattern):
                return
            time.sleep(0.2)
        raise RoadFailed(f"window {what or pattern!r} still shown after {timeout} s; windows: {self.titles()}")

    def wait_title(self, wid, check, timeout=10, what="the title"):
        deadline = time.monotonic() + timeout
        title = None
        while time.monotonic() < deadline:
            title = self.title(wid)
            if title is not None and check(title):
                return title
            time.sleep(0.1)
        raise RoadFailed(f"{what} never came; the window's title is {title!r}")

    def window_type(self, wid):
        """The kinds the window says it is (_NET_WM_WINDOW_TYPE), such as ['DIALOG']."""
        found = self.run("xprop", "-id", wid, "_NET_WM_WINDOW_TYPE", check=False)
        return re.findall(r"_NET_WM_WINDOW_TYPE_(\w+)", found)

    def window_pid(self, wid):
        """The process that owns a window, or None for a window that does not say."""
        found = self.run("xdotool", "getwindowpid", wid, check=False).strip()
        return int(found) if found.isdigit() else None

    def place(self, wid, x=0, y=0, width=1200, height=800):
        """Gives the window a known place and size, and the focus."""
        self.run("xdotool", "windowsize", "--sync", wid, str(width), str(height))
        self.run("xdotool", "windowmove", "--sync", wid, str(x), str(y), check=False)
        self.activate(wid)
        time.sleep(0.3)

    def activate(self, wid):
        self.run("xdotool", "windowactivate", "--sync", wid, timeout=10, check=False)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            if self.run("xdotool", "getactivewindow", check=False).strip() == wid:
                return
            time.sleep(0.1)
        raise RoadFailed(f"window {self.title(wid)!r} never got the focus")

    def geometry(self, wid):
        """The window's inside (x, y, width, height) on the screen."""
        values = {}
        for line in self.run("xdotool", "getwindowgeometry", "--shell", wid).splitlines():
            key, _, value = line.partition("=")
            values[key] = int(value) if value.lstrip("-").isdigit() else value
        return values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]

    # -- input ---------------------------------------------------------------------------------

    def key(self, *keys, delay=60):
        self.run("xdotool", "key", "--clearmodifiers", "--delay", str(delay), *keys)
        time.sleep(0.15)

    def type(self, text, delay=40):
        if not text.isascii():
            return self._type_unmapped(text)
        self.run("xdotool", "type", "--clearmodifiers", "--delay", str(delay), text, timeout=60)
        time.sleep(0.2)

    def _type_unmapped(self, text):
        # xdotool binds a character outside the keyboard map to a spare key and unbinds it at once,
        # often before the program has read the key: characters go missing or come twice. Here
        # every character keeps a spare key of its own for the whole session.
        if not getattr(self, "keyboard", None):
            self.keyboard = Keyboard(self.display)
        self.keyboard.type(text)

    def click(self, x, y, button=1):
        self.run("xdotool", "mousemove", "--sync", str(x), str(y), "click", str(button))
        time.sleep(0.2)

    def drag(self, start, end, steps=12):
        """Presses the left button at start, moves to end in steps and lets go there."""
        self.run("xdotool", "mousemove", "--sync", str(start[0]), str(start[1]), "mousedown", "1")
        time.sleep(0.3)
        for i in range(1, steps + 1):
            x = start[0] + (end[0] - start[0]) * i // steps
            y = start[1] + (end[1] - start[1]) * i // steps
            self.run("xdotool", "mousemove", str(x), str(y))
            time.sleep(0.05)
        time.sleep(0.4)  # the target answers the last position before the button is let go
        self.run("xdotool", "mouseup", "1")
        time.sleep(0.3)

    def command(self, name):
        """Runs a menu command by (a part of) its name from the quick actions (Ctrl+K), as a user who
        knows the name does."""
        front = self.run("xdotool", "getactivewindow", check=False).strip()
        self.key("ctrl+k")
        panel = self.wait_window("^クイックアクション$", what="the quick actions")
        self.activate(panel)
        self.type(name)
        time.sleep(0.3)
        self.shot("quick-actions")
        self.key("Return")
        time.sleep(0.3)
        return front

    # -- the clipboard -------------------------------------------------------------------------

    def clipboard(self):
        """The clipboard's text as another program reads it ("" when nobody holds one)."""
        return self.run("xclip", "-o", "-selection", "clipboard", check=False)

    def copied(self, *keys, timeout=10, what="the copied text"):
        """The text the keys put on the clipboard. The harness holds the clipboard with a mark of
        its own first, so that only a copy made now passes, not one left from before."""
        xclip = shutil.which("xclip")
        if not xclip:
            raise RoadSkipped("xclip is not installed (scripts/install-deps installs it)")
        mark = f"korimado-desktop-mark-{time.monotonic_ns()}"
        path = os.path.join(self.root, "clipboard-mark.txt")
        with open(path, "w") as f:
            f.write(mark)
        # -quiet keeps it in front: it ends when the program takes the clipboard, or with the session.
        self._start_service([xclip, "-quiet", "-selection", "clipboard", "-i", path], "xclip.log")
        deadline = time.monotonic() + timeout
        while self.clipboard() != mark:
            if time.monotonic() > deadline:
                raise RoadFailed(f"the harness could not take the clipboard in {timeout} s")
            time.sleep(0.1)
        self.key(*keys)
        deadline = time.monotonic() + timeout
        while True:
            text = self.clipboard()
            if text and text != mark:
                return text
            if time.monotonic() > deadline:
                raise RoadFailed(f"{what} never reached the clipboard after {'+'.join(keys)}")
            time.sleep(0.1)

    # -- the screen ----------------------------------------------------------------------------

    def shot(self, name):
        """A picture of the whole screen, kept among the road's pictures; returns it as a Picture."""
        self.shot_count += 1
        folder = self.shots or self.root
        if not folder:
            return None
        path = os.path.join(folder, f"{self.shot_count:02d}-{name}.png")
        try:
            result = subprocess.run(["import", "-window", "root", path], env=getattr(self, "env", None),
                                    capture_output=True, timeout=30, stdin=subprocess.DEVNULL)
            if result.returncode != 0:
                return None
            raw = subprocess.run(["convert", path, "-depth", "8", "rgb:-"], capture_output=True, timeout=30,
                                 stdin=subprocess.DEVNULL).stdout
        except subprocess.TimeoutExpired:
            raise RoadStalled(f"the picture {name!r} could not be taken in 30 s")
        return Picture(raw, self.screen_size[0], self.screen_size[1])

    def screen(self):
        """The screen's pixels now, kept nowhere: for waits that look again and again."""
        try:
            result = subprocess.run(["import", "-window", "root", "-depth", "8", "rgb:-"], env=self.env,
                                    capture_output=True, timeout=30, stdin=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            return None
        if result.returncode != 0 or len(result.stdout) != self.screen_size[0] * self.screen_size[1] * 3:
            return None
        return Picture(result.stdout, self.screen_size[0], self.screen_size[1])

    def wait_marks(self, is_mark, inside=None, outside=None, least=20, timeout=20, what="the marks"):
        """Waits until every box of inside (name: (x, y, width, height)) holds at least least pixels
        is_mark(colour) holds for, and every box of outside none; keeps that picture as what
        (returned). A failure gives the count in every box, and where the stray ones lie."""
        inside, outside = inside or {}, outside or {}
        deadline = time.monotonic() + timeout
        picture = None
        while True:
            now = self.screen()
            if now is not None:
                picture = now
                if all(picture.count(box, is_mark) >= least for box in inside.values()) \
                        and not any(picture.count(box, is_mark) for box in outside.values()):
                    self.shot(re.sub(r"[^\w-]+", "-", what).strip("-")[:40] or "marks")
                    return picture
            if time.monotonic() > deadline:
                break
            time.sleep(0.4)
        self.shot(re.sub(r"[^\w-]+", "-", what).strip("-")[:40] or "marks")
        if picture is None:
            raise RoadFailed(f"{what}: no picture of the screen could be taken")

        def counted(box):
            columns = picture.columns_where(box, is_mark)
            return f"{picture.count(box, is_mark)}" + (f" at x {columns[0]}–{columns[-1]}" if columns else "")
        raise RoadFailed(f"{what}: after {timeout} s, inside (each wants {least} or more): "
                         f"{ {name: counted(box) for name, box in inside.items()} }; outside (each wants none): "
                         f"{ {name: counted(box) for name, box in outside.items()} }")

    def wait_screen(self, check, timeout=15, what="the screen", seen=None):
        """Waits until check(picture) holds for the screen; keeps that picture as what (returned).
        A failure keeps the screen as it last stood and says seen(picture) of it, when given."""
        deadline = time.monotonic() + timeout
        name = re.sub(r"[^\w-]+", "-", what).strip("-")[:40] or "screen"
        picture = None
        while True:
            now = self.screen()
            if now is not None:
                picture = now
                if check(picture):
                    self.shot(name)
                    return picture
            if time.monotonic() > deadline:
                self.shot(f"{name}-not-shown")
                said = f"; {seen(picture)}" if seen and picture is not None else ""
                raise RoadFailed(f"{what} did not show in {timeout} s{said} (the screen as it stood: "
                                 f"{self.shot_count:02d}-{name}-not-shown.png)")
            time.sleep(0.2)


def window_manager_ready(display, patience=2.0):
    """Whether a window manager manages a window mapped now: a probe window is mapped and waited for
    until the manager has given it WM_STATE (or patience runs out), then destroyed. openbox announces
    itself before it takes map requests and drops one that comes in between."""
    import ctypes
    import ctypes.util
    x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XDefaultRootWindow.restype = ctypes.c_ulong
    x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
    x11.XCreateSimpleWindow.restype = ctypes.c_ulong
    x11.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                        ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
    x11.XMapWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
    x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
    x11.XGetWindowProperty.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                       ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                       ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                       ctypes.POINTER(ctypes.c_ulong), ctypes.POINTER(ctypes.c_void_p)]
    x11.XFree.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    connection = x11.XOpenDisplay(display.encode())
    if not connection:
        return False

    def has(window, name):
        atom = x11.XInternAtom(connection, name, 1)
        if not atom:
            return False
        kind, size = ctypes.c_ulong(), ctypes.c_int()
        count, left, data = ctypes.c_ulong(), ctypes.c_ulong(), ctypes.c_void_p()
        status = x11.XGetWindowProperty(connection, window, atom, 0, 1, 0, 0, ctypes.byref(kind), ctypes.byref(size),
                                        ctypes.byref(count), ctypes.byref(left), ctypes.byref(data))
        if data:
            x11.XFree(data)
        return status == 0 and count.value > 0

    try:
        root = x11.XDefaultRootWindow(connection)
        if not has(root, b"_NET_SUPPORTING_WM_CHECK"):
            return False
        probe = x11.XCreateSimpleWindow(connection, root, 0, 0, 1, 1, 0, 0, 0)
        x11.XMapWindow(connection, probe)
        x11.XSync(connection, 0)
        deadline = time.monotonic() + patience
        managed = False
        while not managed and time.monotonic() < deadline:
            managed = has(probe, b"WM_STATE")
            if not managed:
                time.sleep(0.02)
        x11.XDestroyWindow(connection, probe)
        x11.XSync(connection, 0)
        return managed
    finally:
        x11.XCloseDisplay(connection)


class Keyboard:
    """Keys through XTEST, with spare key codes bound to the characters the keyboard map lacks."""

    def __init__(self, display):
        import ctypes
        import ctypes.util
        self.c = ctypes
        self.x11 = ctypes.CDLL(ctypes.util.find_library("X11") or "libX11.so.6")
        self.xtst = ctypes.CDLL(ctypes.util.find_library("Xtst") or "libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XGetKeyboardMapping.restype = ctypes.POINTER(ctypes.c_ulong)
        self.x11.XGetKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int,
                                                 ctypes.POINTER(ctypes.c_int)]
        self.x11.XChangeKeyboardMapping.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int,
                                                    ctypes.POINTER(ctypes.c_ulong), ctypes.c_int]
        self.x11.XDisplayKeycodes.argtypes = [ctypes.c_void_p, ctypes.POINTER(ctypes.c_int),
                                              ctypes.POINTER(ctypes.c_int)]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XFree.argtypes = [ctypes.c_void_p]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
        self.display = self.x11.XOpenDisplay(display.encode())
        if not self.display:
            raise RoadFailed("cannot open the display for typing")
        self.codes = {}
        self.spare = None

    def close(self):
        self.x11.XCloseDisplay(self.display)

    def _bind(self, code, keysym):
        symbols = (self.c.c_ulong * 2)(keysym, keysym)
        self.x11.XChangeKeyboardMapping(self.display, code, 2, symbols, 1)

    def _spare_codes(self):
        low, high, per = self.c.c_int(), self.c.c_int(), self.c.c_int()
        self.x11.XDisplayKeycodes(self.display, self.c.byref(low), self.c.byref(high))
        count = high.value - low.value + 1
        table = self.x11.XGetKeyboardMapping(self.display, low.value, count, self.c.byref(per))
        spare = [low.value + i for i in range(count)
                 if all(table[i * per.value + j] == 0 for j in range(per.value))]
        self.x11.XFree(table)
        return spare

    def type(self, text):
        if self.spare is None:
            self.spare = self._spare_codes()
        fresh = [c for c in dict.fromkeys(text) if c not in self.codes]
        if len(fresh) > len(self.spare):
            raise RoadFailed("the keyboard map has too few spare keys for the text")
        for character in fresh:
            code = self.spare.pop(0)
            point = ord(character)
            self._bind(code, point if point < 0x100 else 0x01000000 | point)
            self.codes[character] = code
        self.x11.XSync(self.display, 0)
        if fresh:
            time.sleep(0.5)  # the program reads the new map before the keys
        for character in text:
            self.xtst.XTestFakeKeyEvent(self.display, self.codes[character], 1, 0)
            self.xtst.XTestFakeKeyEvent(self.display, self.codes[character], 0, 0)
            self.x11.XSync(self.display, 0)
            time.sleep(0.05)
        time.sleep(0.2)


class Picture:
    """The screen's pixels as RGB triples."""

    def __init__(self, raw, width, height):
        if len(raw) != width * height * 3:
            raise RoadFailed("a screen grab had the wrong size")
        self.raw, self.width, self.height = raw, width, height

    def pixel(self, x, y):
        i = (y * self.width + x) * 3
        return tuple(self.raw[i:i + 3])

    def colours(self, box):
        """Counts of each colour in the box (x, y, width, height)."""
        x, y, w, h = box
        counts = {}
        for row in range(y, y + h):
            line = self.raw[(row * self.width + x) * 3:(row * self.width + x + w) * 3]
            for i in range(0, len(line), 3):
                colour = line[i:i + 3]
                counts[colour] = counts.get(colour, 0) + 1
        return counts

    def count(self, box, is_mark):
        """How many pixels of the box is_mark(colour) holds for."""
        return sum(n for colour, n in self.colours(box).items() if is_mark(tuple(colour)))

    def columns_where(self, box, is_mark):
        """The columns (screen x) of the box that hold a pixel is_mark(colour) holds for."""
        x, y, w, h = box
        found = set()
        for row in range(y, y + h):
            line = self.raw[(row * self.width + x) * 3:(row * self.width + x + w) * 3]
            for i in range(0, len(line), 3):
                if is_mark(tuple(line[i:i + 3])):
                    found.add(x + i // 3)
        return sorted(found)

    def words(self, box, count):
        """The count words of a line (x, y, width, height): its inked columns split at the count - 1
        widest blank runs between them (the spaces, in a proportional font or a fixed one), as boxes
        of the line's height; fewer when the line holds fewer runs of ink."""
        x, y, w, h = box
        pieces = runs(self.columns_with_ink(box))
        gaps = sorted(range(1, len(pieces)), key=lambda i: (pieces[i - 1][1] - pieces[i][0], i))[:count - 1]
        found, first = [], 0
        for cut in sorted(gaps) + [len(pieces)]:
            found.append((pieces[first][0], y, pieces[cut - 1][1] - pieces[first][0] + 1, h))
            first = cut
        return found if pieces else []

    def background(self, box):
        counts = self.colours(box)
        return tuple(max(counts, key=counts.get))

    def ink(self, box, background=None, tolerance=40):
        """How many pixels of the box stand apart from its background (its commonest colour)."""
        counts = self.colours(box)
        ground = background or tuple(max(counts, key=counts.get))
        return sum(n for colour, n in counts.items()
                   if sum(abs(a - b) for a, b in zip(colour, ground)) > tolerance)

    def differing(self, other, box, tolerance=40):
        """How many pixels of the box differ from the same pixels of another picture."""
        return sum(self._row_differences(other, box, row, tolerance) for row in range(box[1], box[1] + box[3]))

    def differing_rows(self, other, box, tolerance=40, least=1):
        """The rows (screen y) of the box where at least least pixels differ from another picture."""
        return [row for row in range(box[1], box[1] + box[3])
                if self._row_differences(other, box, row, tolerance) >= least]

    def _row_differences(self, other, box, row, tolerance):
        start, end = (row * self.width + box[0]) * 3, (row * self.width + box[0] + box[2]) * 3
        mine, theirs = self.raw[start:end], other.raw[start:end]
        return sum(1 for i in range(0, len(mine), 3)
                   if abs(mine[i] - theirs[i]) + abs(mine[i + 1] - theirs[i + 1]) + abs(mine[i + 2] - theirs[i + 2])
                   > tolerance)

    def columns_with_ink(self, box, background=None, tolerance=40):
        """The columns (screen x) of the box that hold a pixel apart from the background."""
        x, y, w, h = box
        ground = background or self.background(box)
        found = set()
        for row in range(y, y + h):
            line = self.raw[(row * self.width + x) * 3:(row * self.width + x + w) * 3]
            for i in range(0, len(line), 3):
                if sum(abs(line[i + k] - ground[k]) for k in range(3)) > tolerance:
                    found.add(x + i // 3)
        return sorted(found)

    def rows_with_ink(self, box, background=None, tolerance=40):
        """The rows (screen y) of the box that hold a pixel apart from the background."""
        x, y, w, h = box
        ground = background or self.background(box)
        rows = []
        for row in range(y, y + h):
            line = self.raw[(row * self.width + x) * 3:(row * self.width + x + w) * 3]
            for i in range(0, len(line), 3):
                if sum(abs(line[i + k] - ground[k]) for k in range(3)) > tolerance:
                    rows.append(row)
                    break
        return rows


def underline_red(colour):
    """The red of a spelling underline, drawn smoothed over the page."""
    return colour[0] > 120 and colour[0] - colour[1] > 50 and colour[0] - colour[2] > 50


def lines(picture, box, gap=3):
    """The text lines of a pane (x, y, width, height) as the rows holding ink: [(first, last), ...]."""
    return runs(picture.rows_with_ink(box), gap)


def watchdog_stands(log):
    """The stands a program's watchdog logged: (ms, its report with the stack that came with it, the
    ms of it the main thread worked, or None for a stand that had not ended when it was logged)."""
    stands = []
    lines = log.splitlines()
    for i, line in enumerate(lines):
        found = re.search(r"korimado watchdog: the main thread (?:has not turned for|turned again after) (\d+) ms"
                          r"(?:, (\d+) ms of it working)?", line)
        if not found:
            continue
        report = [line]
        for more in lines[i + 1:]:
            if not more.startswith("  #"):
                break
            report.append(more)
        if len(report) == 1:
            # The end of a stand: the stack is that of the last report before it.
            for earlier in reversed(stands):
                if len(earlier[1].splitlines()) > 1:
                    report = [line] + earlier[1].splitlines()[1:]
                    break
        working = int(found.group(2)) if found.group(2) is not None else None
        stands.append((int(found.group(1)), "\n".join(report), working))
    return stands


def counted_stands(stands):
    """What a stand weighs against the limit. A stand that ended weighs the main thread's own work in
    it, or a fifth of its length when that is more: on a loaded machine a turn of the loop also waits
    for a processor and for the X server, which the program cannot shorten, while a long wait for a
    lock or a file still counts. A stand still open at the end of the log weighs its whole length."""
    counted = []
    for position, (ms, report, working) in enumerate(stands):
        if working is not None:
            counted.append((max(working, ms // 5), report))
        elif all(later[2] is None for later in stands[position + 1:]):
            counted.append((ms, report))
    return counted


def runs(rows, gap=1):
    """Groups sorted row numbers into runs of neighbours: [(first, last), ...]."""
    found = []
    for row in rows:
        if found and row - found[-1][1] <= gap:
            found[-1] = (found[-1][0], row)
        else:
            found.append((row, row))
    return found


def main_thread(stacks):
    """The first thread's part of gdb's stacks (the program's main thread), or the whole text."""
    found = re.search(r"^Thread 1 .*?(?=^Thread \d|\Z)", stacks, re.M | re.S)
    return (found.group(0) if found else stacks)[-6000:]


def _where(trace):
    """Where in the road script a failure happened: 'road_x.py line N: code'."""
    for frame in reversed(traceback.extract_tb(trace)):
        if os.path.basename(frame.filename).startswith("road_"):
            return f"{os.path.basename(frame.filename)} line {frame.lineno}: {frame.line}"
    return None


def road(name, limit, user=None, screen=SCREEN, scale=None):
    """Runs a road's function in a fresh session; exits 0, 1 (failed) or SKIP."""
    def wrap(function):
        try:
            with Session(name, limit, user, screen, scale) as session:
                function(session)
        except RoadSkipped as skipped:
            print(f"{name}: skipped: {skipped}")
            sys.exit(SKIP)
        except RoadFailed as failed:
            where = _where(failed.__traceback__)
            print(f"{name}: FAILED: {failed}" + (f" (at {where})" if where else ""), file=sys.stderr)
            sys.exit(1)
        except Exception as error:
            # Not a road's own check: the message still names the road and the step.
            traceback.print_exc()
            where = _where(error.__traceback__)
            print(f"{name}: FAILED: {type(error).__name__}: {error}" + (f" (at {where})" if where else ""),
                  file=sys.stderr)
            sys.exit(1)
        print(f"{name}: passed")
        sys.exit(0)
    return wrap
