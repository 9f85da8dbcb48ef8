"""A private desktop for driving the real Quillmarsh program from a test.

A virtual X display (Xvfb), the fake remote services, and the program itself
with its own data and config folders, its accessibility bridge on and the
fake browser as its web browser. Controls are found through AT-SPI by their
accessible name and role, and used with the mouse and the keyboard through
the X server's test extension, as a user does. A test that only types (the
owner's password) can do without AT-SPI. The Secret Service and the session
bus come from the caller (tests/support/with-private-secret-service).

Every wait is bounded; every process started here is killed when the test
process ends, however it ends.
"""

import base64
import contextlib
import ctypes
import glob
import json
import os
import pwd
import shutil
import signal
import subprocess
import tempfile
import time
import types
import unittest

SKIP = 77

# The owner's login password as the program's PAM check sees it here.
OWNER_PASSWORD = "quillmarsh-e2e-owner"

# The bounds written in the tests suit an idle machine; every wait allows this
# many times as long, so that a loaded machine (a small CI machine, the soak
# run) only makes a passing test slower. An instrumented build, several times
# slower again, sets a larger factor through QM_E2E_BOUND_FACTOR.
BOUND_FACTOR = float(os.environ.get("QM_E2E_BOUND_FACTOR", "4"))

# What the program logs once its start-up has unlocked it, at every start.
UNLOCKED_LINE = "Application unlocked successfully"


class Unavailable(Exception):
    """What the desktop needs is missing here: the test skips."""


def _die_with_parent():
    # PR_SET_PDEATHSIG: a killed test leaves no display or program behind.
    ctypes.CDLL("libc.so.6", use_errno=True).prctl(1, signal.SIGKILL)


def _import_atspi():
    try:
        import gi

        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi, GLib

        return Atspi, GLib
    except (ImportError, ValueError) as error:
        raise Unavailable(f"AT-SPI for Python is not installed ({error})") from error


def _import_xlib():
    try:
        from Xlib import XK, X, display, error
        from Xlib.ext import xtest
        from Xlib.protocol import event

        return types.SimpleNamespace(X=X, XK=XK, display=display, error=error, event=event, xtest=xtest)
    except ImportError as error:
        raise Unavailable(f"python3-xlib is not installed ({error})") from error


def wait_until(what, probe, timeout, interval=0.1, pump=None):
    """Calls `probe` until it returns something true and returns that."""
    timeout *= BOUND_FACTOR
    deadline = time.monotonic() + timeout
    while True:
        if pump:
            pump()
        result = probe()
        if result:
            return result
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(interval)


class Process:
    """A child process with its output in a log file."""

    def __init__(self, name, command, env, folder, stdout=None, pass_fds=()):
        self.name = name
        self.log_path = os.path.join(folder, f"{name}.log")
        self._log = open(self.log_path, "ab")
        self.popen = subprocess.Popen(
            command,
            env=env,
            stdin=subprocess.DEVNULL,
            stdout=stdout if stdout is not None else self._log,
            stderr=self._log,
            preexec_fn=_die_with_parent,
            pass_fds=pass_fds,
        )

    @property
    def pid(self):
        return self.popen.pid

    def running(self):
        return self.popen.poll() is None

    def wait(self, timeout):
        try:
            return self.popen.wait(timeout=timeout)
        except subprocess.TimeoutExpired as error:
            raise AssertionError(f"{self.name} did not end within {timeout} s") from error

    def stop(self):
        try:
            if self.running():
                self.popen.kill()
                self.popen.wait(timeout=10)
        finally:
            if self.popen.stdout:
                self.popen.stdout.close()
            self._log.close()

    def log(self):
        with open(self.log_path, encoding="utf-8", errors="replace") as file:
            return file.read()


class AdoptedProcess:
    """A program that a process of ours started detached, to be watched and ended like our own.

    Its output goes where its parent's went, so its log is there too.
    """

    def __init__(self, name, pid):
        self.name = name
        self.pid = pid
        self.popen = types.SimpleNamespace(returncode=None)

    def running(self):
        try:
            with open(f"/proc/{self.pid}/stat", encoding="utf-8") as stat:
                return stat.read().rsplit(")", 1)[1].split()[0] != "Z"
        except (FileNotFoundError, IndexError):
            return False

    def wait(self, timeout):
        wait_until(f"{self.name} to end", lambda: not self.running(), timeout)
        return 0

    def stop(self):
        if self.running():
            os.kill(self.pid, signal.SIGKILL)

    def log(self):
        return ""


class Desktop:
    @staticmethod
    def check_available(accessibility=True, tools=()):
        """Raises Unavailable when this machine cannot host the desktop or lacks one of `tools`."""
        if accessibility:
            _import_atspi()
        _import_xlib()
        _pam_matrix()
        try:
            import cryptography.hazmat.primitives.ciphers.aead  # noqa: F401
        except ImportError as error:
            raise Unavailable(f"python3-cryptography is not installed ({error})") from error
        for tool in ("Xvfb", "secret-tool", *tools):
            if not _which(tool):
                raise Unavailable(f"{tool} is not installed")
        if os.environ.get("QM_SECRET_SERVICE_UNAVAILABLE"):
            raise Unavailable(os.environ["QM_SECRET_SERVICE_UNAVAILABLE"])

    def __init__(
        self,
        quillmarsh,
        fake_services,
        accessibility=True,
        fake_services_arguments=(),
        first_run=False,
        environment=None,
    ):
        """Without `accessibility`, no control can be found: the keyboard and the keyring still work.

        Without `first_run`, the profile has been through the first-run window
        already, so the program opens on its main window. `environment` changes
        the program's environment last: a value of None removes the variable.
        """
        self.first_run = first_run
        self.environment = dict(environment or {})
        self.Atspi, self.GLib = _import_atspi() if accessibility else (None, None)
        self.xlib = _import_xlib()
        self.quillmarsh = quillmarsh
        self.fake_services = fake_services
        self.fake_services_arguments = list(fake_services_arguments)
        self.folder = tempfile.mkdtemp(prefix="quillmarsh-e2e-")
        self.processes = []
        self.display = None
        self.services_environment = {}
        self.app = None
        self.final_logs = ""

    # -- set-up and tear-down -------------------------------------------------

    def start(self):
        self._start_display()
        self._start_fake_services()
        if not self.first_run:
            self._complete_first_run()
        if self.Atspi:
            self.Atspi.init()

    def close(self):
        try:
            for process in reversed(self.processes):
                process.stop()
            # Kept for the failure report; the folder goes.
            self.final_logs = self.logs()
        finally:
            shutil.rmtree(self.folder, ignore_errors=True)

    def logs(self):
        return "\n".join(f"--- {p.name} ---\n{p.log()}" for p in self.processes)

    def _start_display(self):
        # -noreset: an X server resets when its last client leaves, and
        # refuses the connections made meanwhile; the program's restarts
        # would meet that.
        read_end, write_end = os.pipe()
        xvfb = Process(
            "xvfb",
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1400x1000x24", "-nolisten", "tcp", "-noreset"],
            dict(os.environ),
            self.folder,
            pass_fds=(write_end,),
        )
        self.processes.append(xvfb)
        os.close(write_end)
        os.set_blocking(read_end, False)
        received = []
        number = wait_until("the virtual display", lambda: _read_line(read_end, received), timeout=15)
        os.close(read_end)
        self.display = f":{number.strip()}"

    def _start_fake_services(self):
        services = Process(
            "fake-services",
            [self.fake_services, *self.fake_services_arguments],
            dict(os.environ),
            self.folder,
            stdout=subprocess.PIPE,
        )
        self.processes.append(services)
        os.set_blocking(services.popen.stdout.fileno(), False)
        output = []

        def complete():
            chunk = services.popen.stdout.read()
            if chunk:
                output.append(chunk.decode())
            if not services.running():
                raise AssertionError(f"the fake services ended: {services.log()}")
            return "".join(output).rstrip().endswith("Ctrl-C.")

        wait_until("the fake services", complete, timeout=15)
        for line in "".join(output).splitlines():
            if line.startswith("export "):
                name, value = line[len("export ") :].split("=", 1)
                self.services_environment[name] = value.strip("'")

    # -- the program ----------------------------------------------------------

    def program_environment(self):
        env = dict(os.environ)
        env.update(self.services_environment)
        data = os.path.join(self.folder, "home")
        runtime = os.path.join(self.folder, "runtime")
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        env.update(
            {
                "DISPLAY": self.display,
                "QT_QPA_PLATFORM": "xcb",
                "QT_LINUX_ACCESSIBILITY_ALWAYS_ON": "1",
                "QT_ACCESSIBILITY": "1",
                "XDG_DATA_HOME": os.path.join(data, "data"),
                "XDG_CONFIG_HOME": os.path.join(data, "config"),
                "XDG_CACHE_HOME": os.path.join(data, "cache"),
                "XDG_RUNTIME_DIR": runtime,
            }
        )
        env.update(self._owner_check())
        self._choose_browser(env)
        self._choose_user_folders(env)
        # Qt's own file dialog, which the tests drive, whatever desktop the
        # machine runs: a desktop's name would bring in its own dialog.
        for name in ("QT_QPA_PLATFORMTHEME", "XDG_CURRENT_DESKTOP", "DESKTOP_SESSION", "KDE_FULL_SESSION",
                     "GNOME_DESKTOP_SESSION_ID"):
            env.pop(name, None)
        for name, value in self.environment.items():
            if value is None:
                env.pop(name, None)
            else:
                env[name] = value
        return env

    def settings_path(self):
        return os.path.join(self.folder, "home", "config", "Quillmarsh", "preferences.json")

    def _complete_first_run(self):
        path = self.settings_path()
        os.makedirs(os.path.dirname(path), exist_ok=True)
        document = {"version": 1, "values": {"hasCompletedOnboarding": {"type": "bool", "value": True}}}
        with open(path, "w", encoding="utf-8") as file:
            json.dump(document, file)

    def _choose_browser(self, env):
        """Makes the fake browser the desktop's web browser.

        Qt opens pages with xdg-open where it is installed, and with $BROWSER
        (which the fake services name) where it is not; xdg-open asks the
        desktop's default for the scheme, which is set here as a user's
        settings would set it.
        """
        applications = os.path.join(env["XDG_DATA_HOME"], "applications")
        os.makedirs(applications, exist_ok=True)
        os.makedirs(env["XDG_CONFIG_HOME"], exist_ok=True)
        with open(os.path.join(applications, "fake-browser.desktop"), "w", encoding="utf-8") as file:
            file.write(
                "[Desktop Entry]\nType=Application\nName=Fake browser\n"
                f"Exec={env['BROWSER']} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n"
            )
        with open(os.path.join(env["XDG_CONFIG_HOME"], "mimeapps.list"), "w", encoding="utf-8") as file:
            file.write(
                "[Default Applications]\n"
                "x-scheme-handler/http=fake-browser.desktop\nx-scheme-handler/https=fake-browser.desktop\n"
            )

    def documents_folder(self):
        return os.path.join(self.folder, "home", "Documents")

    def _choose_user_folders(self, env):
        """The user's Documents and Downloads folders, inside the test's folder, as the desktop's
        user-dirs.dirs names them: what the program saves by default stays there."""
        downloads = os.path.join(self.folder, "home", "Downloads")
        for folder in (self.documents_folder(), downloads):
            os.makedirs(folder, exist_ok=True)
        with open(os.path.join(env["XDG_CONFIG_HOME"], "user-dirs.dirs"), "w", encoding="utf-8") as file:
            file.write(f'XDG_DOCUMENTS_DIR="{self.documents_folder()}"\nXDG_DOWNLOAD_DIR="{downloads}"\n')

    def _owner_check(self):
        """The program's check of the owner's login password, against OWNER_PASSWORD.

        The program runs its real PAM conversation, over a service file of
        ours whose pam_matrix module knows the password, so the test needs
        neither the user's password nor root.
        """
        module = _pam_matrix()
        folder = os.path.join(self.folder, "pam")
        os.makedirs(folder, exist_ok=True)
        passwords = os.path.join(folder, "passdb")
        with open(passwords, "w", encoding="utf-8") as file:
            file.write(f"{pwd.getpwuid(os.getuid()).pw_name}:{OWNER_PASSWORD}:login\n")
        with open(os.path.join(folder, "login"), "w", encoding="utf-8") as file:
            for kind in ("auth", "account"):
                file.write(f"{kind} required {module} passdb={passwords}\n")
        return {"QUILLMARSH_PAM_CONFIG_DIR": folder}

    def start_program(self, name="quillmarsh"):
        self.app = Process(name, [self.quillmarsh], self.program_environment(), self.folder)
        self.processes.append(self.app)
        return self.app

    def adopt_restarted_program(self, timeout=120):
        """Waits for the program to end and start itself again, and returns the new start.

        The new start is found by its executable and the private runtime folder
        of this desktop, which only this test's programs have.
        """
        previous = self.app
        status = previous.wait(timeout)
        runtime = os.path.join(self.folder, "runtime").encode()
        executable = os.path.realpath(self.quillmarsh)

        def restarted():
            for entry in os.listdir("/proc"):
                if not entry.isdigit() or int(entry) == previous.pid:
                    continue
                try:
                    if os.path.realpath(f"/proc/{entry}/exe") != executable:
                        continue
                    with open(f"/proc/{entry}/environ", "rb") as environ:
                        if b"\0XDG_RUNTIME_DIR=" + runtime + b"\0" not in b"\0" + environ.read() + b"\0":
                            continue
                except OSError:
                    continue
                return AdoptedProcess("quillmarsh-restarted", int(entry))
            return None

        self.app = wait_until("the program to start again", restarted, 60)
        self.processes.append(self.app)
        return status

    def quit_program(self, timeout=20):
        """Closes the program's windows as the window manager's close button does.

        Clicks again every few seconds while the program runs: a close that
        arrives while a window is still being mapped can be lost, and a user
        would click once more. Returns the program's exit status.
        """
        timeout *= BOUND_FACTOR
        deadline = time.monotonic() + timeout
        while True:
            self._close_windows()
            try:
                return self.app.wait(min(3, max(0.1, deadline - time.monotonic())))
            except AssertionError:
                if time.monotonic() >= deadline:
                    raise AssertionError(f"the program did not quit within {timeout} s") from None

    @contextlib.contextmanager
    def _x_connection(self):
        connection = self.xlib.display.Display(self.display)
        try:
            yield connection
            connection.sync()
        finally:
            connection.close()

    def close_window(self, window_title, timeout=20):
        """Closes the program window with this title as the window manager's close button does,
        and waits until it is gone: also where it takes another title meanwhile, as a message
        window stepping on to the next message does."""
        closing = set()

        def closed():
            with self._x_connection() as connection:
                windows = self._program_windows(connection)
                titled = [w for w in windows if w.id in closing or self._name_of(w) == window_title]
                if titled:
                    self._close_windows(titled)
                    closing.update(window.id for window in titled)
                return not titled

        wait_until(f"the window {window_title!r} to close", closed, timeout, 0.5)

    def _close_windows(self, windows=None):
        X = self.xlib.X
        with self._x_connection() as connection:
            protocols = connection.intern_atom("WM_PROTOCOLS")
            delete = connection.intern_atom("WM_DELETE_WINDOW")
            for window in windows if windows is not None else self._program_windows(connection):
                message = self.xlib.event.ClientMessage(
                    window=window, client_type=protocols, data=(32, [delete, X.CurrentTime, 0, 0, 0])
                )
                window.send_event(message)

    def wait_for_window(self, title, timeout=30):
        """Waits until the program shows a window with this title."""

        def probe():
            if not self.app.running():
                raise AssertionError(f"the program ended with {self.app.popen.returncode}:\n{self.app.log()}")
            with self._x_connection() as connection:
                return any(self._name_of(window) == title for window in self._program_windows(connection))

        wait_until(f"the program's window {title!r}", probe, timeout, interval=0.2)

    def window_property(self, title, name):
        """The value of the X property `name` of the program window with this title; None where it has none."""
        with self._x_connection() as connection:
            windows = [w for w in self._program_windows(connection) if self._name_of(w) == title]
            if not windows:
                raise AssertionError(f"the program shows no window {title!r}")
            found = windows[0].get_full_property(connection.intern_atom(name), self.xlib.X.AnyPropertyType)
            return None if found is None else found.value

    def shortcut(self, *keys, window_title="Quillmarsh"):
        """Presses `keys` (X key names, e.g. "Control_L", "comma") together in a program window.

        The window gets the keyboard focus first, as a click on it would give.
        """
        X, XK, xtest = self.xlib.X, self.xlib.XK, self.xlib.xtest
        with self._x_connection() as connection:
            self._focus(connection, window_title)
            codes = [connection.keysym_to_keycode(XK.string_to_keysym(key)) for key in keys]
            if 0 in codes:
                raise AssertionError(f"no key code for one of {keys}")
            for code in codes:
                xtest.fake_input(connection, X.KeyPress, code)
            for code in reversed(codes):
                xtest.fake_input(connection, X.KeyRelease, code)

    def _focus(self, connection, window_title):
        """Gives the program window with this title the keyboard focus, as a window manager does."""
        shown = self._program_windows(connection)
        windows = [w for w in shown if self._name_of(w) == window_title]
        if not windows:
            names = [self._name_of(w) for w in shown]
            raise AssertionError(f"the program shows no window {window_title!r}, only {names!r}")
        connection.set_input_focus(windows[0], self.xlib.X.RevertToParent, self.xlib.X.CurrentTime)

    def _program_windows(self, connection):
        X = self.xlib.X
        pid_atom = connection.intern_atom("_NET_WM_PID")
        windows = []
        for window in connection.screen().root.query_tree().children:
            # A window may go between the listing and the questions.
            try:
                pid = window.get_full_property(pid_atom, X.AnyPropertyType)
                if pid and pid.value[0] == self.app.pid and window.get_attributes().map_state == X.IsViewable:
                    windows.append(window)
            except self.xlib.error.XError:
                continue
        return windows

    def _name_of(self, window):
        """The window's title; None once it is gone. A title Latin-1 cannot hold ("Quillmarsh › Tasks") comes
        only in UTF-8, the title the window manager shows."""
        try:
            name = window.get_wm_name()
            if isinstance(name, str) and name:
                return name
            display = window.display
            title = window.get_full_property(display.get_atom("_NET_WM_NAME"), display.get_atom("UTF8_STRING"))
            return title.value.decode("utf-8", "replace") if title is not None else name
        except self.xlib.error.XError:
            return None

    # -- accessibility --------------------------------------------------------

    def _pump(self):
        context = self.GLib.MainContext.default()
        while context.iteration(False):
            pass

    def application(self, timeout=30):
        """The program's accessible application, once its bridge is up."""

        def probe():
            if not self.app.running():
                raise AssertionError(f"the program ended with {self.app.popen.returncode}:\n{self.app.log()}")
            desktop = self.Atspi.get_desktop(0)
            for index in range(desktop.get_child_count()):
                child = desktop.get_child_at_index(index)
                if child is not None and _safe(child.get_process_id) == self.app.pid:
                    return child
            return None

        return wait_until("the program's accessibility bridge", probe, timeout, pump=self._pump)

    def find(self, name, role=None, timeout=20, root=None):
        """The first showing accessible with this name (any when None) and role name, depth first."""

        def probe():
            top = root or self.application()
            return self._search(top, name, role)

        try:
            return wait_until(f"{role or 'control'} {name!r}", probe, timeout, interval=0.2, pump=self._pump)
        except AssertionError as error:
            raise AssertionError(f"{error}\nThe program shows:\n{self.tree()}") from None

    def _search(self, node, name, role):
        return self._search_each(node, [(name, role)])[0]

    def _search_each(self, root, wanted):
        """For each (name, role) in `wanted`, the first showing accessible with that name (any
        when None) and role name, depth first: one walk over the tree for all of them. An entry
        (name, role, False) takes one that does not show too, e.g. scrolled out of its window."""
        found = [None] * len(wanted)
        for node in self._walk(root):
            name, role = _safe(node.get_name), None
            for index, (want_name, want_role, *showing) in enumerate(wanted):
                if found[index] is not None or want_name not in (None, name):
                    continue
                role = role or _safe(node.get_role_name)
                if want_role in (None, role) and (showing == [False] or self._showing(node)):
                    found[index] = node
            if None not in found:
                break
        return found

    def _walk(self, node, depth=0):
        """The controls under `node`, itself first, depth first. A hidden control's
        controls are hidden too: each question is a round trip to a program that
        may be busy, so they are not asked about."""
        if node is None or depth > 60:
            return
        yield node
        count = _safe(node.get_child_count) or 0
        if count and not self._has_state(node, self.Atspi.StateType.VISIBLE):
            return
        for index in range(count):
            yield from self._walk(_safe(lambda: node.get_child_at_index(index)), depth + 1)

    def _showing(self, node):
        return self._has_state(node, self.Atspi.StateType.SHOWING)

    def _has_state(self, node, state):
        states = _safe(node.get_state_set)
        return states is None or states.contains(state)

    def find_starting(self, prefix, role, timeout=20):
        """The first showing accessible of this role whose name starts with `prefix`."""

        def search(root):
            for node in self._walk(root):
                name = _safe(node.get_name) or ""
                if name.startswith(prefix) and _safe(node.get_role_name) == role and self._showing(node):
                    return node
            return None

        try:
            return wait_until(f"{role} {prefix!r}…", lambda: search(self.application()), timeout, 0.2, self._pump)
        except AssertionError as error:
            raise AssertionError(f"{error}\nThe program shows:\n{self.tree()}") from None

    def click(self, name, role="push button", timeout=20, root=None):
        """Clicks the middle of the control with the mouse, as a user does.

        Not the accessible press action: with Qt 6.4 it does not open the
        add-account sheet from the settings page, where a click does.
        """
        control = self.find(name, role, timeout, root)
        try:
            self.press(control)
        except self.GLib.GError:
            # The screen was made anew between finding the control and
            # pressing it: press the one it shows now, as a user would.
            control = self.find(name, role, timeout, root)
            self.press(control)
        return control

    def press(self, node, button=1, holding=()):
        """Clicks the middle of the control with the mouse: the left button, or 3 for the right one,
        with the keys `holding` (X key names, e.g. "Control_L") held down meanwhile."""
        x, y = self._middle(node)
        X, XK, xtest = self.xlib.X, self.xlib.XK, self.xlib.xtest
        with self._x_connection() as connection:
            codes = [connection.keysym_to_keycode(XK.string_to_keysym(key)) for key in holding]
            if 0 in codes:
                raise AssertionError(f"no key code for one of {holding}")
            xtest.fake_input(connection, X.MotionNotify, x=x, y=y)
            for code in codes:
                xtest.fake_input(connection, X.KeyPress, code)
            xtest.fake_input(connection, X.ButtonPress, button)
            xtest.fake_input(connection, X.ButtonRelease, button)
            for code in reversed(codes):
                xtest.fake_input(connection, X.KeyRelease, code)

    def hover(self, node):
        """Moves the mouse over the middle of the control, as a user pointing at it does."""
        self._move_pointer(*self._middle(node))

    def point_at(self, locate, what, shows, timeout=20):
        """Keeps the mouse over the control that `locate()` finds until `shows(control)` answers
        something, and returns that.

        One motion may not be enough: a window closing over the control may
        take it, the control may move from under the pointer, or the program
        may make it anew (then it is found again). The pointer goes to the
        control's middle again, a pixel aside each other time (a motion to
        where it already is moves nothing), until `what` shows.
        """
        state = {"control": locate(), "aside": 0}

        def probe():
            found = shows(state["control"])
            if not found:
                try:
                    x, y = self._middle(state["control"])
                except (self.GLib.GError, AssertionError):
                    state["control"] = locate()
                    x, y = self._middle(state["control"])
                self._move_pointer(x + state["aside"], y)
                state["aside"] = 1 - state["aside"]
            return found

        return wait_until(what, probe, timeout, 0.3, self._pump)

    def _move_pointer(self, x, y):
        with self._x_connection() as connection:
            self.xlib.xtest.fake_input(connection, self.xlib.X.MotionNotify, x=x, y=y)

    def _middle(self, node):
        left, top, right, bottom = self._visible_area(node)
        if right <= left or bottom <= top:
            raise AssertionError(f"{_safe(node.get_role_name)} {_safe(node.get_name)!r} is not in view")
        return (left + right) // 2, (top + bottom) // 2

    def wheel(self, node, steps):
        """Turns the mouse wheel over the middle of the control: down for positive steps, up for negative."""
        left, top, right, bottom = self._visible_area(node)
        if right <= left or bottom <= top:
            raise AssertionError(f"{_safe(node.get_name)!r} is not in view")
        X, xtest = self.xlib.X, self.xlib.xtest
        button = 5 if steps > 0 else 4
        with self._x_connection() as connection:
            xtest.fake_input(connection, X.MotionNotify, x=(left + right) // 2, y=(top + bottom) // 2)
            for _ in range(abs(steps)):
                xtest.fake_input(connection, X.ButtonPress, button)
                xtest.fake_input(connection, X.ButtonRelease, button)

    def _visible_area(self, node):
        """The part of the control on the screen that no scrolled-away edge of its containers hides."""
        screen = self.Atspi.CoordType.SCREEN
        extents = node.get_extents(screen)
        left, top = extents.x, extents.y
        right, bottom = left + extents.width, top + extents.height
        parent = _safe(node.get_parent)
        while parent is not None and _safe(parent.get_role_name) != "application":
            box = _safe(lambda: parent.get_extents(screen))
            if box is not None and box.width > 0 and box.height > 0:
                left, top = max(left, box.x), max(top, box.y)
                right, bottom = min(right, box.x + box.width), min(bottom, box.y + box.height)
            parent = _safe(parent.get_parent)
        return left, top, right, bottom

    def wait_until_unlocked(self, timeout=60):
        """Waits until the program's start-up has unlocked it. Until then, and until its accounts are
        back, the main window shows the lock screen and the settings do not open."""
        if not isinstance(self.app, Process):
            return
        wait_until("the program to unlock", lambda: UNLOCKED_LINE in self.app.log(), timeout, 0.2, self._pump)

    def add_account(self, provider, address):
        """Connects the fake account of `provider` from the main window and waits for its address."""
        self.wait_until_unlocked()
        # On a loaded machine a click can meet the window before it takes input;
        # the user clicks once more when no sheet comes.
        for attempt in range(3):
            self.click("Add Account")
            try:
                self.find(provider, "check box", timeout=10)
                break
            except AssertionError:
                if attempt == 2:
                    raise
        self.click(provider, "check box")
        self.click("Connect")
        self.find(address, None, timeout=30)

    def open_settings_page(self, page, timeout=10):
        """Opens the settings window with its shortcut, as a user does, on the page of this tab.

        The shortcut works once start-up has unlocked the program and brought its accounts back; the
        user presses it again while it does not.
        """
        for attempt in range(6):
            self.shortcut("Control_L", "comma")
            try:
                self.find("Settings", "frame", timeout=timeout if attempt == 5 else 5)
                break
            except AssertionError:
                if attempt == 5:
                    raise
        self.click(page, "page tab")

    def scroll_to(self, name, role, over, steps=2, window=None):
        """The control, once the page has come to rest with it in view: the wheel turns over whichever
        of the controls named in `over` shows, toward the control, at first `steps` notches at a time
        (down for positive steps where the control is not there yet). With `window` only that window's
        controls are looked through, fewer questions to a busy program.

        A turn of the wheel glides on for a while, and on a loaded machine further than it should: the
        page is looked at again once it rests, and each time the glide has carried the control past the
        view the turns back are half as long, down to one notch, whose glide is shorter than the page.
        """
        root = self.find(window, "frame", timeout=30) if window else self.application()
        turning = {"notches": abs(steps), "down": None}
        resting_at = {}

        def in_view(node):
            if node is None:
                return False
            left, top, right, bottom = self._visible_area(node)
            return right > left and bottom > top

        def at_rest(node, key):
            # Turning again before a glide ends piles the turns up: the page
            # is looked at twice, one probe apart, and must not have moved.
            top = node.get_extents(self.Atspi.CoordType.SCREEN).y
            resting = resting_at.get(key) == top
            resting_at[key] = top
            return resting

        def turn(found, shown):
            if found is None:
                down = steps > 0
            else:
                down = found.get_extents(self.Atspi.CoordType.SCREEN).y >= self._visible_area(shown)[1]
            if turning["down"] is not None and down != turning["down"]:
                turning["notches"] = max(1, turning["notches"] // 2)
            turning["down"] = down
            self.wheel(shown, turning["notches"] if down else -turning["notches"])

        def probe():
            # The control also where it does not show, beyond the window's
            # edge: where it lies says which way to turn.
            found, *anchors = self._search_each(root, [(name, role, False)] + [(anchor, None) for anchor in over])
            # A press on a page still gliding only stops it: the control is
            # handed out once it has come to rest in view.
            if in_view(found):
                return found if at_rest(found, name) else None
            for anchor, shown in zip(over, anchors):
                if in_view(shown):
                    if at_rest(found or shown, name if found else anchor):
                        turn(found, shown)
                    break
            return None

        try:
            return wait_until(f"{role} {name!r} in view", probe, 20, 0.3, self._pump)
        except AssertionError as error:
            raise AssertionError(f"{error}\nThe window shows:\n{self.tree(root, places=True)}") from None

    def type_into(self, name, text, role="text", timeout=20, then_return=True):
        """Clicks into the field and types `text` on the keyboard, then Return unless told not to."""
        field = self.click(name, role, timeout)
        self.type_text(text + ("\n" if then_return else ""), self.window_title(field))

    def window_title(self, node, timeout=20):
        """The name of the frame (the program window) that holds `node`.

        Each step up is a question to the program, which AT-SPI stops waiting
        for after 0.8 s: a loaded machine's program answers later now and
        then, and the walk is made again rather than ending at no window.
        """

        def walk():
            current = node
            while current is not None:
                role = _safe(current.get_role_name)
                if role == "frame":
                    name = _safe(current.get_name)
                    return None if name is None else (name,)
                if role is None:
                    return None
                current = _safe(current.get_parent)
            return None

        return wait_until("the window that holds the control", walk, timeout, 0.2, self._pump)[0]

    def type_text(self, text, window_title):
        """Types `text` on the keyboard into the program window with this title; "\n" is Return."""
        X, XK, xtest = self.xlib.X, self.xlib.XK, self.xlib.xtest
        with self._x_connection() as connection:
            self._focus(connection, window_title)
            shift = connection.keysym_to_keycode(XK.string_to_keysym("Shift_L"))
            for character in text:
                keysym = XK.string_to_keysym(_key_name(character))
                code = connection.keysym_to_keycode(keysym)
                if code == 0:
                    raise AssertionError(f"no key types {character!r}")
                shifted = connection.keycode_to_keysym(code, 0) != keysym
                pressed = [shift, code] if shifted else [code]
                for each in pressed:
                    xtest.fake_input(connection, X.KeyPress, each)
                for each in reversed(pressed):
                    xtest.fake_input(connection, X.KeyRelease, each)

    def tree(self, node=None, depth=0, places=False):
        """The controls under `node`, one a line; with `places`, where each sits on the screen."""
        node = node or self.application(timeout=5)
        line = "  " * depth + f"{_safe(node.get_role_name)} {_safe(node.get_name)!r}"
        if places:
            box = _safe(lambda: node.get_extents(self.Atspi.CoordType.SCREEN))
            if box is not None:
                line += f" at {box.x},{box.y} {box.width}x{box.height}"
            if not self._has_state(node, self.Atspi.StateType.VISIBLE):
                line += " (invisible)"
            elif not self._showing(node):
                line += " (hidden)"
        lines = [line]
        if depth < 40:
            for index in range(_safe(node.get_child_count) or 0):
                child = _safe(lambda: node.get_child_at_index(index))
                if child is not None:
                    lines.append(self.tree(child, depth + 1, places))
        return "\n".join(lines)

    # -- the keyring ----------------------------------------------------------

    SERVICE = "com.quillmarsh.app"

    @contextlib.contextmanager
    def keyring_paused(self):
        """Holds the keyring daemon still for the block, as a keyring that answers late: every call
        to it waits until the block ends. Only the private Secret Service that the test runs under
        (tests/support/with-private-secret-service) is ever held; the keyring tools of this class
        wait too, so the block uses none."""
        if not os.environ.get("QM_PRIVATE_SECRET_SERVICE"):
            raise Unavailable("the keyring is not the test's own")
        pid = self._keyring_daemon()
        os.kill(pid, signal.SIGSTOP)
        try:
            yield
        finally:
            os.kill(pid, signal.SIGCONT)

    @staticmethod
    def _keyring_daemon():
        """The process that serves the Secret Service on the session bus."""
        from gi.repository import Gio, GLib

        bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        reply = bus.call_sync(
            "org.freedesktop.DBus",
            "/org/freedesktop/DBus",
            "org.freedesktop.DBus",
            "GetConnectionUnixProcessID",
            GLib.Variant("(s)", ("org.freedesktop.secrets",)),
            GLib.VariantType("(u)"),
            Gio.DBusCallFlags.NONE,
            15000,
            None,
        )
        return reply.unpack()[0]

    def keyring_names(self):
        """The names of the program's items in the login keyring."""
        # secret-tool writes the attributes to standard error.
        result = _secret_tool("search", "--all", "--unlock", "server", self.SERVICE)
        return sorted(
            line.partition(" = ")[2] for line in result.stderr.splitlines() if line.startswith("attribute.user = ")
        )

    def keyring_secret(self, name):
        """The secret of the program's item `name`, or None."""
        result = _secret_tool("lookup", "server", self.SERVICE, "user", name)
        return result.stdout if result.returncode == 0 and result.stdout else None

    def keyring_item(self, name, timeout=20):
        """The secret of the program's item `name`, once it is there."""
        return wait_until(f"the keyring item {name!r}", lambda: self.keyring_secret(name), timeout, interval=0.3)

    def keyring_store(self, name, data):
        """Stores the bytes `data` as the program's item `name`, as the program stores binary items."""
        # "type": QtKeychain's mark of an item held as base64 text.
        attributes = ["server", self.SERVICE, "user", name, "type", "base64"]
        result = subprocess.run(
            ["secret-tool", "store", "--label", f"{self.SERVICE}/{name}", *attributes],
            input=base64.b64encode(data).decode(),
            capture_output=True,
            text=True,
            timeout=15,
            check=False,
        )
        if result.returncode != 0:
            raise AssertionError(f"cannot store the keyring item {name!r}: {result.stderr}")

    def keyring_seal(self, name, text):
        """Stores `text` as the program's item `name`, sealed with its master key as the program seals tokens."""
        from cryptography.hazmat.primitives.ciphers.aead import AESGCM

        key = base64.b64decode(self.keyring_item("masterKey"))
        nonce = os.urandom(12)
        self.keyring_store(name, nonce + AESGCM(key).encrypt(nonce, text.encode(), None))

    def keyring_token(self, name):
        """The text of the program's item `name`, opened with its master key.

        The program seals each token under the master key (AES-256-GCM:
        nonce, ciphertext, tag); the keyring keeps binary items in base64.
        """
        from cryptography.hazmat.primitives.ciphers.aead import AESGCM

        key = base64.b64decode(self.keyring_item("masterKey"))
        sealed = base64.b64decode(self.keyring_item(name))
        return AESGCM(key).decrypt(sealed[:12], sealed[12:], None).decode()


def enclosing_dialog(node):
    """The dialog that holds `node`: its buttons, not the window's of the same name."""
    while node is not None and node.get_role_name() not in ("dialog", "alert"):
        node = node.get_parent()
    if node is None:
        raise AssertionError("the control is in no dialog")
    return node


def _key_name(character):
    names = {
        " ": "space",
        "-": "minus",
        "@": "at",
        ".": "period",
        "_": "underscore",
        ":": "colon",
        "/": "slash",
        "\n": "Return",
        "\t": "Tab",
    }
    return names.get(character, character)


def _secret_tool(*arguments):
    return subprocess.run(["secret-tool", *arguments], capture_output=True, text=True, timeout=15, check=False)


def _pam_matrix():
    """pam_matrix.so: a PAM module that checks passwords against a file of ours."""
    modules = glob.glob("/usr/lib/*/pam_wrapper/pam_matrix.so") + glob.glob("/usr/lib/pam_wrapper/pam_matrix.so")
    if not modules:
        raise Unavailable("libpam-wrapper is not installed")
    return modules[0]


def run_tests(**requirements):
    """Runs the tests of the script being run: SKIP where the desktop it needs (see
    Desktop.check_available, which takes `requirements`) cannot be made, else 0 or 1."""
    try:
        Desktop.check_available(**requirements)
    except Unavailable as reason:
        print(f"Skipped: {reason}")
        return SKIP
    program = unittest.main(module="__main__", exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


def _which(tool):
    return any(os.access(os.path.join(folder, tool), os.X_OK) for folder in os.environ.get("PATH", "").split(":"))


def _read_line(descriptor, received):
    """The line once all of it has come, `received` holding what came before: a loaded machine
    may hand it over in pieces."""
    try:
        received.append(os.read(descriptor, 64).decode())
    except BlockingIOError:
        return None
    line = "".join(received)
    return line if line.endswith("\n") else None


def _safe(call):
    try:
        return call()
    except Exception:  # noqa: BLE001 - a control may vanish while it is being read
        return None
