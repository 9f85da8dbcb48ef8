"""End to end: the model settings reach the models, and Continue Import
fetches each account's own next week.

The local model server's address, model and a rule set in the LLM tab reach
the category suggestions; a Gemini key the service accepts makes a sync ask
Gemini; all of it outlasts a restart. With no account selected, Continue
Import asks each mailbox for the week before its own oldest imported day.

Runs under tests/support/with-private-secret-service with the paths of the
program and of the fake services in QM_QUILLMARSH and QM_FAKE_SERVICES.
Exits 77 (skipped) where the desktop it needs cannot be made.
"""

import datetime
import os
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import OWNER_PASSWORD, SKIP, Desktop, Unavailable, wait_until  # noqa: E402
from test_emails import MailEndToEnd, fixture  # noqa: E402

MAIN_WINDOW = "Quillmarsh"
SETTINGS_WINDOW = "Settings"
# The second model of the fake Ollama, as the picker lists it.
CHOSEN_MODEL = "qwen2.5:7b"
CHOSEN_ENTRY = "qwen2.5:7b \u2014 4.7 GB"
# The key the fake Gemini accepts.
GEMINI_KEY = "fake-gemini-key-0123456789"
RULE = "Mail from the bank is Finance"
# Controls of the LLM page and of the import options, any of which may show
# while the page scrolls.
LLM_PAGE = ["LLM Provider", "Ollama Base URL", "Gemini API Key", "Email Processing", "Max Emails per Sync", "Add"]
IMPORT_OPTIONS = ["Import Mode", "Smart Import", "All Accounts", "Import emails from:", "Progress", "Manual Range"]


class ModelsEndToEnd(MailEndToEnd):
    def setUp(self):
        super().setUp()
        # Each test starts as a first launch: no master key of an earlier test's program.
        subprocess.run(["secret-tool", "clear", "server", Desktop.SERVICE], capture_output=True, timeout=15, check=False)

    def connect(self, provider, address):
        self.add_account(provider, address)
        self.desktop.close_window(SETTINGS_WINDOW)

    def replace_text(self, name, text, role="text", window=MAIN_WINDOW):
        """Clicks into the field, selects all it holds and types `text` in its place."""
        desktop = self.desktop
        desktop.click(name, role)
        desktop.shortcut("Control_L", "a", window_title=window)
        desktop.type_text(text, window)

    def continue_import(self):
        """Opens the import options and presses Continue Import, which closes them."""
        desktop = self.desktop
        desktop.click("Import")
        # The options open a moment after the click: until then they cannot have closed.
        desktop.find("Import Settings", "label", timeout=30)

        # A press while the wheel's scrolling still glides only stops it: press again.
        def pressed():
            if not desktop._search(desktop.application(), "Import Settings", "label"):
                return True
            desktop.press(desktop.scroll_to("Continue Import", "push button", IMPORT_OPTIONS))
            return False

        wait_until("the import options to close", pressed, 30, 1, desktop._pump)

    def generations(self):
        return self.control("/generations")

    def sync_and_wait(self, what, probe):
        self.desktop.click("Sync")
        wait_until(what, probe, 60, 0.5, self.desktop._pump)

    def suggestions_ask(self, model):
        """Category suggestions go to the local server with `model`; their sheet opens and is dismissed."""
        desktop = self.desktop
        before = len(self.generations()["ollama"])
        desktop.click("Suggest Categories")
        desktop.find("Category Suggestions", None, timeout=60)
        asked = self.generations()["ollama"][before:]
        self.assertTrue(asked, "the suggestions asked no model")
        self.assertEqual(asked[-1], model)
        desktop.click("Cancel")

    def test_model_settings_reach_the_models_and_outlast_a_restart(self):
        desktop = self.desktop
        # The program starts with no server at its address: the user types the right one.
        server = desktop.services_environment["QUILLMARSH_OLLAMA_URL"]
        desktop.services_environment["QUILLMARSH_OLLAMA_URL"] = "http://127.0.0.1:9"
        gmail = fixture("gmail", "profile.json")["email"]
        desktop.start_program()
        desktop.find(MAIN_WINDOW, "frame", timeout=60)
        self.connect("Gmail", gmail)

        self.desktop.open_settings_page("LLM")
        desktop.find("Ollama is not reachable \u2014 start Ollama to change models", "label", timeout=30)
        self.replace_text("Ollama Base URL", server, window=SETTINGS_WINDOW)
        desktop.press(desktop.find("Model", "combo box", timeout=30))
        desktop.click(CHOSEN_ENTRY, None)
        desktop.click("Test Model")
        desktop.find_starting("Success \u2713 (", "label", timeout=30)
        desktop.press(desktop.scroll_to("New instruction", "text", LLM_PAGE, window=SETTINGS_WINDOW))
        desktop.type_text(RULE, SETTINGS_WINDOW)
        desktop.click("Add")
        desktop.find(RULE, "label")
        desktop.close_window(SETTINGS_WINDOW)

        # Sorting and the suggestions ask the chosen model at the typed address.
        self.sync_and_wait("the sync to ask the chosen model", lambda: CHOSEN_MODEL in self.generations()["ollama"])
        self.suggestions_ask(CHOSEN_MODEL)

        # Gemini, with a key the service takes, sorts the mail that arrives next.
        self.desktop.open_settings_page("LLM")
        desktop.press(desktop.scroll_to("Cloud (Gemini)", None, LLM_PAGE, -2, SETTINGS_WINDOW))
        # A password field keeps its name to itself: it is the one the page shows.
        desktop.type_into(None, GEMINI_KEY, role="password text", then_return=False)
        desktop.click("Validate & Save")
        # The page says so for three seconds only, which a busy machine can miss: the stored key stays.
        desktop.keyring_item("gemini_api_key", timeout=30)
        desktop.close_window(SETTINGS_WINDOW)
        self.control("/messages?account=gmail&count=2", "POST")
        self.sync_and_wait("the sync to ask Gemini", lambda: self.generations()["gemini"] >= 2)
        self.assertEqual(desktop.quit_program(), 0)

        # After a restart: Gemini with its key, the local model for the
        # suggestions, and the rule.
        desktop.start_program("quillmarsh-again")
        desktop.type_into(None, OWNER_PASSWORD, "password text", timeout=15)
        desktop.find(MAIN_WINDOW, "frame", timeout=60)
        asked = self.generations()["gemini"]
        self.control("/messages?account=gmail&count=2", "POST")
        self.sync_and_wait("Gemini again", lambda: self.generations()["gemini"] >= asked + 2)
        self.suggestions_ask(CHOSEN_MODEL)
        self.desktop.open_settings_page("LLM")
        desktop.scroll_to(RULE, "label", LLM_PAGE, window=SETTINGS_WINDOW)
        self.assertEqual(desktop.quit_program(), 0)

    def test_continue_import_fetches_each_accounts_own_next_week(self):
        desktop = self.desktop
        desktop.start_program()
        desktop.find(MAIN_WINDOW, "frame", timeout=60)
        # Gmail, the first account, syncs its first week and then wants a month.
        self.connect("Gmail", fixture("gmail", "profile.json")["email"])
        self.sync_and_wait("Gmail's first week", lambda: self.fetches("gmail"))
        desktop.find("Sync", "push button", timeout=60)
        desktop.click("Import")
        month_ago = (datetime.date.today() - datetime.timedelta(days=30)).isoformat()
        self.replace_text("Import emails from:", month_ago + "\t")
        desktop.click("Done")
        # Office 365 joins, with nothing imported yet.
        self.connect("Office 365", fixture("office365", "profile.json")["mail"])

        # With no account selected, each account fetches the week before its own oldest day.
        self.continue_import()
        try:
            wait_until(
                "a listing of each account",
                lambda: len(self.fetches("gmail")) == 2 and len(self.fetches("office365")) == 1,
                60,
                0.5,
                desktop._pump,
            )
        except AssertionError as error:
            raise AssertionError(f"{error}; the listings: {self.control('/fetches')}") from None
        first, second = self.fetches("gmail")
        self.assertEqual(second["end"].date(), first["start"].date())
        self.assertEqual((second["end"] - second["start"]).days, 7)
        office = self.fetches("office365")[0]
        self.assertEqual(office["end"].date(), datetime.date.today())
        self.assertEqual((office["end"] - office["start"]).days, 7)
        desktop.find("Sync", "push button", timeout=60)
        self.assertEqual(desktop.quit_program(), 0)

    def fetches(self, account):
        """The windows the account's mailbox was listed for, in order, as local times."""
        windows = []
        for fetch in self.control("/fetches")["fetches"]:
            if fetch["account"] == account:
                windows.append({key: _local(fetch[key]) for key in ("start", "end")})
        return windows


def _local(text):
    return datetime.datetime.fromisoformat(text.replace("Z", "+00:00")).astimezone().replace(tzinfo=None)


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
