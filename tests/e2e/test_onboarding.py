"""End to end: a new profile's first run, from the welcome page to the first sync, and no second one.

Runs under tests/support/with-private-secret-service with the paths of the
program and of the fake services in QM_QUILLMARSH and QM_FAKE_SERVICES.
Exits 77 (skipped) where the desktop it needs cannot be made.
"""

import json
import os
import sys
import unittest
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import OWNER_PASSWORD, SKIP, Desktop, Unavailable, wait_until  # noqa: E402
from test_emails import MailEndToEnd, fixture, is_newsletter, subject_of  # noqa: E402

MAIN_WINDOW = "Quillmarsh"
WELCOME = "Welcome to Quillmarsh!"


def proposed_model():
    """The model the first run proposes for this machine's memory, as the model step names it."""
    with open("/proc/meminfo", encoding="ascii") as meminfo:
        kib = next(int(line.split()[1]) for line in meminfo if line.startswith("MemTotal:"))
    return "qwen2.5:7b (4.7 GB)" if kib * 1024 >= 16_000_000_000 else "phi3:mini (2.3 GB)"


def leave_model_step(desktop):
    """Takes the model step's way on in its footer: the proposed model's download first, where
    the model server lacks it, then Continue. Returns whether it downloaded."""
    desktop.find("Select AI Model", "label", timeout=30)

    def way_on():
        found = desktop._search_each(desktop.application(), [("Download", "push button"), ("Continue", "push button")])
        return next((button for button in found if button is not None), None)

    button = wait_until("the model step's Download or Continue", way_on, timeout=30, pump=desktop._pump)
    downloads = button.get_name() == "Download"
    if downloads:
        desktop.find(f"{proposed_model()} is not on this computer yet. Download it to continue.", "label")
        desktop.press(button)
        desktop.find(f"{proposed_model()} is ready. Continue to connect your email.", "label", timeout=60)
    desktop.click("Continue", timeout=60)
    return downloads


def connect_office365_on_first_run(desktop):
    """Walks the first-run window of the started program to its connected Office 365 account.
    Returns whether the model step downloaded its model."""
    desktop.find(MAIN_WINDOW, "frame", timeout=60)
    desktop.wait_until_unlocked()
    desktop.find(WELCOME, None, timeout=30)
    desktop.click("Get Started")

    desktop.find("Verifying your computer meets the requirements", "label", timeout=20)
    desktop.click("Continue", timeout=30)

    downloaded = leave_model_step(desktop)

    desktop.find("Connect Your Email", None, timeout=20)
    desktop.click("Office 365")
    desktop.click("Connect")
    desktop.find("Account Connected", "label", timeout=30)
    return downloaded


class OnboardingEndToEnd(MailEndToEnd):
    def setUp(self):
        # Empty XDG folders: nothing says the first run is over.
        self.desktop = Desktop(os.environ["QM_QUILLMARSH"], os.environ["QM_FAKE_SERVICES"], first_run=True)
        self.addCleanup(self.desktop.close)
        self.desktop.start()

    def delete_model(self, name):
        """Removes a model from the fake model server, as its own API does."""
        base = self.desktop.services_environment["QUILLMARSH_OLLAMA_URL"].rstrip("/")
        request = urllib.request.Request(
            base + "/api/delete",
            method="DELETE",
            data=json.dumps({"model": name}).encode(),
            headers={"Content-Type": "application/json"},
        )
        with urllib.request.urlopen(request, timeout=10) as answer:
            self.assertEqual(answer.status, 200)

    def test_first_run_connects_office365_syncs_and_shows_once(self):
        desktop = self.desktop
        office365 = fixture("office365", "inbox.json")["value"]
        address = fixture("office365", "profile.json")["mail"]
        self.assertFalse(os.path.exists(desktop.settings_path()))

        # The model server lacks the model the first run proposes (on any
        # machine): its step offers the download.
        self.delete_model("qwen2.5:7b")
        desktop.start_program()
        self.assertTrue(connect_office365_on_first_run(desktop))
        desktop.find(address, "label")
        # Connected: Back and Continue, no skip.
        desktop.find("Back", "push button")
        self.assertIsNone(desktop._search(desktop.application(), "Skip for Now", "push button"))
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
