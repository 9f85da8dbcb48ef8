"""End to end: the real program, its accounts and the keyring, across a restart.

Runs under tests/support/with-private-secret-service with the paths of the
program and of the fake services in QM_QUILLMARSH and QM_FAKE_SERVICES.
Exits 77 (skipped) where the desktop it needs cannot be made.
"""

import json
import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import OWNER_PASSWORD, SKIP, Desktop, Unavailable  # noqa: E402

MAIN_WINDOW = "Quillmarsh"
# The Office 365 mailbox of tests/data/fake-services, and the refresh token
# the fake identity service hands out for the first sign-in.
OFFICE365_ADDRESS = "ada@contoso.example"
FIRST_REFRESH_TOKEN = "refresh-1"
# The keyring keeps a refresh token with the provider that issued it.
KEPT_REFRESH_TOKEN = {"provider": "Office 365", "token": FIRST_REFRESH_TOKEN}


class AccountsEndToEnd(unittest.TestCase):
    def setUp(self):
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
        tokens = [name for name in desktop.keyring_names() if name.endswith(".refreshToken")]
        self.assertEqual(len(tokens), 1, desktop.keyring_names())
        self.assertEqual(json.loads(desktop.keyring_token(tokens[0])), KEPT_REFRESH_TOKEN)
        self.assertEqual(desktop.quit_program(), 0)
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
