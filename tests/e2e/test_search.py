"""End to end: Ctrl+F searches the mail in plain words, a hit opens in its
message window, which steps on through the hits, and Recategorize All files
every hit under "Work" at the provider and in the store, where a restart finds
them. Then a category added in the categories tab reaches Outlook's master
categories through "Sync Colors to Office 365".

Runs under tests/support/with-private-secret-service with the paths of the
program and of the fake services in QM_QUILLMARSH and QM_FAKE_SERVICES.
Exits 77 (skipped) where the desktop it needs cannot be made.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import OWNER_PASSWORD, SKIP, Desktop, Unavailable, wait_until  # noqa: E402
from test_emails import MAIN_WINDOW, MailEndToEnd, fixture, is_newsletter  # noqa: E402

SEARCH_WINDOW = "Search Emails"
# The fake model finds the messages whose subject holds a word of the query.
QUERY = "figures invoice lunch"
TARGET = "Work"
NEW_CATEGORY = "Receipts"


class SearchEndToEnd(MailEndToEnd):
    def search(self):
        """Opens the search window with Ctrl+F and searches for QUERY."""
        desktop = self.desktop
        desktop.shortcut("Control_L", "f")
        desktop.wait_for_window(SEARCH_WINDOW)
        desktop.type_into("Search query", QUERY)
        return desktop.find(SEARCH_WINDOW, "frame")

    def hit(self, subject, timeout=30):
        """The search window's row of the message with this subject (rows start with the subject)."""
        return self.desktop.find_starting(subject + ", ", "push button", timeout)

    def test_hits_open_in_order_and_move_to_a_category_that_outlasts_a_restart(self):
        messages = fixture("office365", "inbox.json")["value"]
        words = QUERY.split()
        hits = [m for m in messages if any(word in m["subject"].lower() for word in words)]
        # The loaded mail is newest first, and so are hits of equal score.
        hits.sort(key=lambda m: m["receivedDateTime"], reverse=True)
        self.assertEqual(len(hits), 3)
        subjects = [m["subject"] for m in hits]
        desktop = self.desktop
        desktop.start_program()
        desktop.find(MAIN_WINDOW, "frame", timeout=60)
        self.add_account("Office 365", fixture("office365", "profile.json")["mail"])
        desktop.click("Sync")
        for message in messages:
            if not is_newsletter(message):
                self.find_row(message["subject"], timeout=40)
        desktop.close_window("Settings")

        search = self.search()
        for subject in subjects:
            self.hit(subject)
        # The second hit opens; Next walks on to the third.
        desktop.press(self.hit(subjects[1]))
        window = desktop.find(subjects[1], "frame", timeout=30)
        desktop.click("Next email", root=window)
        desktop.find(subjects[2], "frame", timeout=30)
        desktop.close_window(subjects[2])

        desktop.click("Recategorize All", root=search)
        desktop.click(TARGET, "menu item")
        desktop.click("Recategorize", root=search)
        wanted = f"Quillmarsh-{TARGET}"
        ids = {m["id"] for m in hits}
        wait_until(
            "the category of every hit at the provider",
            lambda: all(wanted in (entry.get("categories") or [])
                        for entry in self.mailbox()["messages"] if entry["id"] in ids),
            30,
            0.5,
            desktop._pump,
        )
        self.assertEqual(desktop.quit_program(), 0)

        # After a restart the same search finds them filed under the category.
        desktop.start_program("quillmarsh-again")
        desktop.type_into(None, OWNER_PASSWORD, "password text", timeout=15)
        self.find_row(subjects[0], timeout=60)
        self.search()
        for subject in subjects:
            self.assertTrue(self.hit(subject).get_name().endswith(", " + TARGET))
        desktop.close_window(SEARCH_WINDOW)

        # A category added in the settings reaches Outlook with the colour sync.
        desktop.shortcut("Control_L", "comma")
        desktop.wait_for_window("Settings")
        desktop.click("Categories", "page tab")
        desktop.type_into("New category name", NEW_CATEGORY, then_return=False)
        desktop.click("Add")
        desktop.find(NEW_CATEGORY, "list item", timeout=10)
        desktop.click("Sync Colors to Office 365")
        # The summary shows for a few seconds only: it is looked for first, then the mailbox.
        desktop.find_starting("✅ Updated ", "label", timeout=30)
        wait_until(
            "the new category among Outlook's master categories",
            lambda: f"Quillmarsh-{NEW_CATEGORY}" in {c["displayName"] for c in self.mailbox()["masterCategories"]},
            30,
            0.5,
            desktop._pump,
        )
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
