"""End to end: nightly backups are scheduled from the start, Backup Now makes an
archive, and a restore brings back the mail and starts the program again.

Runs under tests/support/with-private-secret-service with the paths of the
program and of the fake services in QM_QUILLMARSH and QM_FAKE_SERVICES.
Exits 77 (skipped) where the desktop it needs cannot be made.
"""

import glob
import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import OWNER_PASSWORD, SKIP, Desktop, Unavailable, wait_until  # noqa: E402

MAIN_WINDOW = "Quillmarsh"
SETTINGS_WINDOW = "Settings"
APP_FOLDER = "Quillmarsh"
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "fake-services")


def fixture(*path):
    with open(os.path.join(FIXTURES, *path), encoding="utf-8") as source:
        return json.load(source)


def enclosing_dialog(node):
    """The dialog that holds `node`: its buttons, not the window's of the same name."""
    while node is not None and node.get_role_name() not in ("dialog", "alert"):
        node = node.get_parent()
    if node is None:
        raise AssertionError("the control is in no dialog")
    return node


class BackupsEndToEnd(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop(os.environ["QM_QUILLMARSH"], os.environ["QM_FAKE_SERVICES"])
        self.addCleanup(self.desktop.close)
        self.desktop.start()

    def run(self, result=None):
        result = super().run(result)
        if result is not None and (result.failures or result.errors) and hasattr(self, "desktop"):
            print(self.desktop.final_logs, file=sys.stderr)
        return result

    def data_folder(self):
        return os.path.join(self.desktop.folder, "home", "data", APP_FOLDER)

    def logged(self):
        """The messages of the program's own log, in order."""
        path = os.path.join(self.data_folder(), "Logs", "quillmarsh-log.jsonl")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as log:
            return [json.loads(line).get("message", "") for line in log if line.strip()]

    def archives(self, kind):
        return glob.glob(os.path.join(self.data_folder(), "Backups", kind, "*.qmbackup"))

    def open_settings_page(self, page):
        desktop = self.desktop
        desktop.shortcut("Control_L", "comma")
        desktop.find(SETTINGS_WINDOW, "frame", timeout=10)
        desktop.click(page, "page tab")

    def test_backup_now_and_a_restore_that_starts_the_program_again(self):
        desktop = self.desktop
        address = fixture("office365", "profile.json")["mail"]
        mail = f"{len(fixture('office365', 'inbox.json')['value'])} emails"
        desktop.start_program()
        desktop.find(MAIN_WINDOW, "frame", timeout=60)
        # Nobody opened the backups settings.
        wait_until(
            "the nightly backup to be scheduled",
            lambda: any(line.startswith("Backup scheduled for:") for line in self.logged()),
            30,
            0.5,
        )

        self.open_settings_page("Accounts")
        desktop.click("Add Account")
        desktop.click("Office 365", "check box")
        desktop.click("Connect")
        desktop.find(address, "label", timeout=30)
        desktop.close_window(SETTINGS_WINDOW)
        desktop.click("Sync")
        desktop.find(mail, "label", timeout=60)

        self.open_settings_page("Backups")
        desktop.find("No Backups Yet", "label")
        desktop.click("Backup Now")
        desktop.find("Backup created successfully", "label", timeout=60)
        desktop.click("OK")
        desktop.find_starting("Manual, ", "list item")
        self.assertEqual(len(self.archives("manual")), 1)

        # What the restore must bring back goes first.
        desktop.click("Accounts", "page tab")
        desktop.click(f"Remove {address}")
        desktop.click("Remove")
        desktop.find("0 accounts connected", "label", timeout=30)

        desktop.click("Backups", "page tab")
        row = desktop.find_starting("Manual, ", "list item")
        desktop.press(row)
        desktop.find("Selected Backup", "label")
        desktop.click("Restore")
        question = desktop.find_starting("This will replace all current data", "label")
        desktop.click("Restore", root=enclosing_dialog(question))

        self.assertEqual(desktop.adopt_restarted_program(), 0)
        self.assertTrue(any(line.startswith("Restore completed successfully: ") for line in self.logged()))
        desktop.type_into(None, OWNER_PASSWORD, "password text", timeout=60)
        desktop.find(MAIN_WINDOW, "frame", timeout=60)
        desktop.find(mail, "label", timeout=60)
        self.open_settings_page("Backups")
        desktop.find_starting("Manual, ", "list item", timeout=30)
        desktop.find_starting("Emergency, ", "list item")
        self.assertEqual(len(self.archives("emergency")), 1)
        self.assertEqual(desktop.quit_program(), 0)


def main():
    try:
        Desktop.check_available()
    except Unavailable as reason:
        print(f"Skipped: {reason}")
        return SKIP
    program = unittest.main(exit=False, verbosity=2)
    return 0 if program.result.wasSuccessful() else 1


if __name__ == "__main__":
    sys.exit(main())
