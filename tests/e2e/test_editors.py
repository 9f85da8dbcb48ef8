"""End to end: a category's description, written from the sidebar's menu, and
a message's labels, one of them made in the label editor on the way, outlast a
restart, and the mailbox carries the message's labels.

Runs under tests/support/with-private-secret-service with the paths of the
program and of the fake services in QM_QUILLMARSH and QM_FAKE_SERVICES.
Exits 77 (skipped) where the desktop it needs cannot be made.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import OWNER_PASSWORD, SKIP, Desktop, Unavailable, wait_until  # noqa: E402
from test_emails import MODEL_CATEGORY, MailEndToEnd, fixture, gmail_subject  # noqa: E402

# What the user writes about the model's category, and the label they make.
DESCRIPTION = "Anything that fits nowhere else"
NEW_LABEL = "Receipts 2025"


class EditorsEndToEnd(MailEndToEnd):
    def gmail_label_names(self, message_id):
        """The names of the labels the Gmail fake holds the message under."""
        labels = self.service("GMAIL", "/gmail/v1/users/me/labels")["labels"]
        names = {entry["id"]: entry["name"] for entry in labels}
        stored = self.service("GMAIL", f"/gmail/v1/users/me/messages/{message_id}")
        return {names.get(label, label) for label in stored.get("labelIds", [])}

    def test_a_described_category_and_a_new_label_outlast_a_restart(self):
        message = fixture("gmail", "inbox.json")["messages"][0]
        subject = gmail_subject(message)
        desktop = self.desktop
        desktop.start_program()
        desktop.find("Quillmarsh", "frame", timeout=60)
        self.add_account("Gmail", fixture("gmail", "profile.json")["email"])
        desktop.click("Sync")
        self.find_row(subject, timeout=40)
        desktop.close_window("Settings")

        # The category's menu in the sidebar opens its description editor,
        # which starts from the category's description.
        desktop.press(desktop.find(MODEL_CATEGORY, "list item", timeout=30), button=3)
        desktop.click("Edit Description", "menu item")
        desktop.click("Clear")
        desktop.type_into("Category Description", DESCRIPTION, then_return=False)
        desktop.click("Save")
        desktop.find(DESCRIPTION, "label", timeout=10)

        # The label editor of the message: a label made in its form, and one of the program's.
        row = self.find_row(subject, in_view=True)
        desktop.hover(row)
        desktop.click("Edit Labels", "push button", root=row)
        desktop.click("Create a new custom label")
        desktop.type_into("Label Name", NEW_LABEL, then_return=False)
        desktop.click("Create Label")
        desktop.click("Travel", "check box")
        # The new label joins the end of its group, out of view: the search finds it.
        desktop.type_into("Search labels...", NEW_LABEL, then_return=False)
        desktop.click(NEW_LABEL, "check box")
        desktop.click("Apply")
        desktop.find(NEW_LABEL, "list item", timeout=10)
        wait_until(
            "the labels at the provider",
            lambda: {"QM-Travel", f"Quillmarsh-{MODEL_CATEGORY}"} <= self.gmail_label_names(message["id"]),
            30,
            0.5,
            desktop._pump,
        )
        self.assertEqual(desktop.quit_program(), 0)

        # Both are back after a restart, from the settings and the store.
        desktop.start_program("quillmarsh-again")
        desktop.type_into(None, OWNER_PASSWORD, "password text", timeout=15)
        desktop.find(DESCRIPTION, "label", timeout=60)
        desktop.find(NEW_LABEL, "list item", timeout=30)
        desktop.find("Travel", "list item", timeout=10)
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
