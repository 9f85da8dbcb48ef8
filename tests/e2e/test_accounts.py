"""End to end: the real program, its accounts and the keyring, across a restart.

Runs under tests/support/with-private-secret-service with the paths of the
program and of the fake services in QM_QUILLMARSH and QM_FAKE_SERVICES.
Exits 77 (skipped) where the desktop it needs cannot be made.
"""

import json
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import OWNER_PASSWORD, SKIP, Desktop, Unavailable, wait_until  # noqa: E402

MAIN_WINDOW = "Quillmarsh"
# The Office 365 mailbox of tests/data/fake-services, and the refresh token
# the fake identity service hands out for the first sign-in.
OFFICE365_ADDRESS = "ada@contoso.example"
FIRST_REFRESH_TOKEN = "refresh-1"
# The keyring keeps a refresh token with the provider that issued it.
KEPT_REFRESH_TOKEN = {"provider": "Office 365", "token": FIRST_REFRESH_TOKEN}


class AccountsEndToEnd(unittest.TestCase):
    def setUp(self):
        # Each test starts as a first launch: no master key or token of an earlier test's program.
        subprocess.run(["secret-tool", "clear", "server", Desktop.SERVICE], capture_output=True, timeout=15, check=False)
        self.desktop = Desktop(os.environ["QM_QUILLMARSH"], os.environ["QM_FAKE_SERVICES"])
        self.addCleanup(self.desktop.close)
        self.desktop.start()

    def run(self, result=None):
        # The programs' own logs explain most failures; show them with it.
        result = super().run(result)
        if result is not None and (result.failures or result.errors) and hasattr(self, "desktop"):
            print(self.desktop.final_logs, file=sys.stderr)
        return result

    def add_office365_account(self):
        """The first start: the add-account sheet, the browser, the accounts page and the keyring."""
        desktop = self.desktop
        desktop.start_program()
        desktop.find(MAIN_WINDOW, "frame", timeout=60)
        desktop.keyring_item("masterKey")
        self.desktop.open_settings_page("Accounts")
        desktop.find("0 accounts connected", "label")

        desktop.click("Add Account")
        desktop.click("Office 365", "check box")
        desktop.click("Connect")

        desktop.find(OFFICE365_ADDRESS, "label", timeout=30)
        desktop.find("1 account connected", "label")
        token = self.kept_token()
        self.assertEqual(desktop.quit_program(), 0)
        return token

    def kept_token(self):
        """The name of the one refresh token in the keyring, once it holds what the fake issued."""
        desktop = self.desktop
        tokens = wait_until(
            "a refresh token in the keyring",
            lambda: [name for name in desktop.keyring_names() if name.endswith(".refreshToken")],
            20,
            interval=0.3,
        )
        self.assertEqual(len(tokens), 1, desktop.keyring_names())
        self.assertEqual(json.loads(desktop.keyring_token(tokens[0])), KEPT_REFRESH_TOKEN)
        return tokens[0]

    def test_office365_account_added_through_the_sheet_reaches_the_keyring(self):
        self.add_office365_account()

        # The next start asks for the owner's password before anything is read.
        self.desktop.start_program("quillmarsh-again")
        self.desktop.find("Enter your login password to continue", "label", timeout=60)
        self.desktop.find("Waiting for your password", "label")
        self.assertIsNone(self.desktop._search(self.desktop.application(), "Unlocking...", "label"))
        self.assertEqual(self.desktop.quit_program(), 0)

    def test_office365_account_is_restored_after_a_restart(self):
        token = self.add_office365_account()

        desktop = self.desktop
        desktop.start_program("quillmarsh-again")
        desktop.type_into(None, OWNER_PASSWORD, "password text", timeout=15)
        self.desktop.open_settings_page("Accounts")
        desktop.find(OFFICE365_ADDRESS, "label", timeout=30)
        desktop.find("1 account connected", "label")
        self.assertEqual(json.loads(desktop.keyring_token(token)), KEPT_REFRESH_TOKEN)
        self.assertEqual(desktop.quit_program(), 0)


    def test_an_account_added_while_the_keyring_answers_late_keeps_its_sign_in(self):
        """A first start on a keyring that answers late: the user reaches for Add Account at once.
        Nothing takes a sign-in before the program can seal it, and the account added once it does
        is signed in at the next start."""
        desktop = self.desktop
        with desktop.keyring_paused():
            desktop.start_program()
            desktop.find(MAIN_WINDOW, "frame", timeout=60)

            def screen():
                waiting, add = desktop._search_each(
                    desktop.application(), [("Initializing...", "label"), ("Add Account", "push button")]
                )
                return add or waiting

            shown = wait_until("the first screen", screen, 60, interval=0.2)
            added_early = shown.get_name() == "Add Account"
            if added_early:
                # As the user did: a sign-in given before the keyring answered.
                desktop.click("Add Account")
                desktop.click("Office 365", "check box")
                desktop.click("Connect")
                desktop.find(OFFICE365_ADDRESS, None, timeout=30)
            else:
                # Nor do the settings, with their own Add Account, open meanwhile.
                desktop.shortcut("Control_L", "comma")
                with self.assertRaises(AssertionError):
                    desktop.find("Settings", "frame", timeout=0.5)
        if not added_early:
            desktop.add_account("Office 365", OFFICE365_ADDRESS)
        token = self.kept_token()
        self.assertEqual(desktop.quit_program(), 0)

        desktop.start_program("quillmarsh-again")
        desktop.type_into(None, OWNER_PASSWORD, "password text", timeout=60)
        desktop.open_settings_page("Accounts")
        desktop.find(OFFICE365_ADDRESS, "label", timeout=30)
        desktop.find("1 account connected", "label")
        self.assertEqual(json.loads(desktop.keyring_token(token)), KEPT_REFRESH_TOKEN)
        self.assertNotIn("No refresh token found in keychain", desktop.app.log())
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
