"""End to end: the program installed into a temporary prefix, as a desktop lists, starts and shows it.

Installs the build in QM_BUILD_DIR with `cmake --install` (QM_CMAKE), validates
the desktop entry and the AppStream metadata with the freedesktop tools, then
starts the installed program with nothing of the build on its paths, checks its
window's icon and class, and signs in through the installed entry. Runs under
tests/support/with-private-secret-service with the fake services in
QM_FAKE_SERVICES. Exits 77 (skipped) where the desktop or the tools it needs
are missing.
"""

import collections
import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest
import xml.etree.ElementTree

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import Desktop, run_tests  # noqa: E402
from test_onboarding import MAIN_WINDOW, connect_office365_on_first_run  # noqa: E402

SOURCE_DIR = os.path.realpath(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", ".."))
ENTRY = os.path.join("share", "applications", "quillmarsh.desktop")
METADATA = os.path.join("share", "metainfo", "com.quillmarsh.app.metainfo.xml")
ICON = os.path.join("share", "icons", "hicolor", "scalable", "apps", "quillmarsh.svg")
PROGRAM = os.path.join("bin", "quillmarsh")
TOOLS = ("desktop-file-validate", "appstreamcli")


def entry_keys(path):
    with open(path, encoding="utf-8") as file:
        lines = file.read().split("[Desktop Entry]\n", 1)[1].split("\n[", 1)[0].splitlines()
    return dict(line.split("=", 1) for line in lines if "=" in line and not line.startswith("#"))


def icon_images(value):
    """The (width, height, ARGB pixels) images of a _NET_WM_ICON value."""
    images, index = [], 0
    while index + 2 <= len(value):
        width, height = value[index], value[index + 1]
        images.append((width, height, list(value[index + 2 : index + 2 + width * height])))
        index += 2 + width * height
    return images


def mapped_files(pid):
    with open(f"/proc/{pid}/maps", encoding="utf-8") as maps:
        return {line.split(None, 5)[5].strip() for line in maps if len(line.split(None, 5)) == 6}


class InstallEndToEnd(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.prefix = os.path.realpath(tempfile.mkdtemp(prefix="quillmarsh-install-"))
        installed = subprocess.run(
            [os.environ["QM_CMAKE"], "--install", os.environ["QM_BUILD_DIR"], "--prefix", cls.prefix],
            capture_output=True,
            text=True,
            check=False,
        )
        if installed.returncode != 0:
            shutil.rmtree(cls.prefix, ignore_errors=True)
            raise AssertionError(f"cmake --install failed:\n{installed.stdout}{installed.stderr}")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.prefix, ignore_errors=True)

    def run(self, result=None):
        # The programs' own logs explain most failures; show them with it.
        result = super().run(result)
        if result is not None and (result.failures or result.errors) and hasattr(self, "desktop"):
            print(self.desktop.final_logs, file=sys.stderr)
        return result

    def path(self, relative):
        return os.path.join(self.prefix, relative)

    def test_installs_a_valid_entry_icon_and_metadata(self):
        for relative in (PROGRAM, ENTRY, METADATA, ICON):
            self.assertTrue(os.path.isfile(self.path(relative)), relative)

        validated = subprocess.run(["desktop-file-validate", self.path(ENTRY)], capture_output=True, text=True)
        self.assertEqual((validated.returncode, validated.stdout + validated.stderr), (0, ""))
        validated = subprocess.run(
            ["appstreamcli", "validate", "--no-net", "--pedantic", self.path(METADATA)], capture_output=True, text=True
        )
        self.assertEqual(validated.returncode, 0, validated.stdout + validated.stderr)

        keys = entry_keys(self.path(ENTRY))
        self.assertEqual(keys["Exec"], f'"{self.path(PROGRAM)}" %u')
        self.assertEqual(keys["Icon"], "quillmarsh")
        self.assertEqual(keys["Categories"], "Network;Email;")
        self.assertIn("x-scheme-handler/quillmarsh", keys["MimeType"].split(";"))

        # The screenshot it names is a picture of the repository.
        component = xml.etree.ElementTree.parse(self.path(METADATA)).getroot()
        self.assertEqual(component.findtext("launchable"), "quillmarsh.desktop")
        image = component.findtext("screenshots/screenshot/image")
        picture = re.search(r"/(src/app/desktop/screenshots/[^/]+\.png)$", image)
        self.assertIsNotNone(picture, image)
        self.assertTrue(os.path.isfile(os.path.join(SOURCE_DIR, picture.group(1))), picture.group(1))

    def test_installed_program_shows_its_icon_and_signs_in_through_its_entry(self):
        # Nothing of the build on any path: no library, plug-in or QML folder
        # of it, and not its folder as the working one.
        self.addCleanup(os.chdir, os.getcwd())
        os.chdir(self.prefix)
        desktop = self.desktop = Desktop(
            self.path(PROGRAM),
            os.environ["QM_FAKE_SERVICES"],
            first_run=True,
            environment={
                "XDG_DATA_DIRS": f"{self.prefix}/share:/usr/local/share:/usr/share",
                "PATH": "/usr/local/bin:/usr/bin:/bin",
                "LD_LIBRARY_PATH": None,
                "QT_PLUGIN_PATH": None,
                "QML_IMPORT_PATH": None,
                "QML2_IMPORT_PATH": None,
            },
        )
        self.addCleanup(desktop.close)
        desktop.start()

        program = desktop.start_program()
        desktop.wait_for_window(MAIN_WINDOW, timeout=60)
        self.assertEqual(os.path.realpath(f"/proc/{program.pid}/exe"), self.path(PROGRAM))
        build = os.path.realpath(os.environ["QM_BUILD_DIR"])
        leaks = [path for path in mapped_files(program.pid) if path.startswith((build + "/", SOURCE_DIR + "/"))]
        self.assertEqual(leaks, [])

        # The window carries the program's icon, at the small size a task bar
        # takes and a large one; its main colour is the installed icon's.
        images = icon_images(desktop.window_property(MAIN_WINDOW, "_NET_WM_ICON") or [])
        sizes = {(width, height) for width, height, _ in images}
        self.assertIn((16, 16), sizes)
        self.assertTrue(any(width >= 64 for width, _ in sizes), sizes)
        width, height, pixels = max(images)
        opaque = collections.Counter(pixel & 0xFFFFFF for pixel in pixels if pixel >> 24 == 0xFF)
        main_colour = f"#{opaque.most_common(1)[0][0]:06x}"
        with open(self.path(ICON), encoding="utf-8") as icon:
            self.assertIn(main_colour, icon.read().lower())
        # The entry's StartupWMClass matches the window's class.
        wm_class = desktop.window_property(MAIN_WINDOW, "WM_CLASS")
        wm_class = wm_class.decode() if isinstance(wm_class, bytes) else wm_class
        self.assertEqual(entry_keys(self.path(ENTRY))["StartupWMClass"], wm_class.split("\0")[1])

        # The sign-in returns through the installed entry: the program writes no entry of its own.
        connect_office365_on_first_run(desktop)
        user_entry = os.path.join(desktop.folder, "home", "data", "applications", "quillmarsh.desktop")
        self.assertFalse(os.path.exists(user_entry))
        self.assertEqual(desktop.quit_program(), 0)


if __name__ == "__main__":
    sys.exit(run_tests(tools=TOOLS))
