"""End to end: the real program, its accounts and the keyring, across a restart.

Runs under tests/support/with-private-secret-service with the paths of the
program and of the fake services in QM_QUILLMARSH and QM_FAKE_SERVICES.
Exits 77 (skipped) where the desktop it needs cannot be made.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import SKIP, Desktop, Unavailable  # noqa: E402

MAIN_WINDOW = "Quillmarsh"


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

    def test_program_starts_quits_and_restarts_with_its_keyring(self):
        desktop = self.desktop
        desktop.start_program()
        desktop.find(MAIN_WINDOW, "frame", timeout=60)
        desktop.keyring_item("masterKey")
        self.assertEqual(desktop.quit_program(), 0)

        desktop.start_program("quillmarsh-again")
        desktop.find(MAIN_WINDOW, "frame", timeout=60)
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
