"""End to end: a new profile's first run, from the welcome page to the first sync, and no second one.

Runs under tests/support/with-private-secret-service with the paths of the
program and of the fake services in QM_QUILLMARSH and QM_FAKE_SERVICES.
Exits 77 (skipped) where the desktop it needs cannot be made.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import OWNER_PASSWORD, SKIP, Desktop, Unavailable  # noqa: E402
from test_emails import MailEndToEnd, fixture, is_newsletter, subject_of  # noqa: E402

MAIN_WINDOW = "Quillmarsh"
WELCOME = "Welcome to Quillmarsh!"


def connect_office365_on_first_run(desktop):
    """Walks the first-run window of the started program to its connected Office 365 account."""
    desktop.find(MAIN_WINDOW, "frame", timeout=60)
    desktop.find(WELCOME, None, timeout=30)
    desktop.click("Get Started")

    desktop.find("Verifying your computer meets the requirements", "label", timeout=20)
    desktop.click("Continue", timeout=30)

    # A model the fake model server has already.
    desktop.find("Select AI Model", "label", timeout=30)
    desktop.click("Qwen 2.5 7B")
    desktop.click("Continue")

    desktop.find("Connect Your Email", None, timeout=20)
    desktop.click("Microsoft 365 / Outlook")
    desktop.click("Connect")
    desktop.find("Account Connected", "label", timeout=30)


class OnboardingEndToEnd(MailEndToEnd):
    def setUp(self):
        # Empty XDG folders: nothing says the first run is over.
        self.desktop = Desktop(os.environ["QM_QUILLMARSH"], os.environ["QM_FAKE_SERVICES"], first_run=True)
        self.addCleanup(self.desktop.close)
        self.desktop.start()

    def test_first_run_connects_office365_syncs_and_shows_once(self):
        desktop = self.desktop
        office365 = fixture("office365", "inbox.json")["value"]
        address = fixture("office365", "profile.json")["mail"]
        self.assertFalse(os.path.exists(desktop.settings_path()))

        desktop.start_program()
        connect_office365_on_first_run(desktop)
        desktop.find(address, "label")
        desktop.click("Continue")

        for message in office365:
            if not is_newsletter(message):
                self.find_row(subject_of(message), timeout=60)
        self.assertIsNone(desktop._search(desktop.application(), WELCOME, None))
        self.assertEqual(desktop.quit_program(), 0)

        desktop.start_program("quillmarsh-again")
        desktop.type_into(None, OWNER_PASSWORD, "password text", timeout=60)
        self.find_row(subject_of(office365[0]), timeout=60)
        self.assertIsNone(desktop._search(desktop.application(), WELCOME, None))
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
