"""End to end: the fake model finds something to do in two Outlook messages,
so after Sync the Tasks tab holds two tasks. One moves to Waiting from its
card's menu and gets a due date in its editor, opened from the list with
Return, closed by the window manager and opened again, while the message
window it opens takes input; the other's message goes to the junk folder from the selection
toolbar, which takes its task away. The fake mailbox shows the message
moved, and after a restart the board is as it was left.

Runs under tests/support/with-private-secret-service with the paths of the
program and of the fake services in QM_QUILLMARSH and QM_FAKE_SERVICES.
Exits 77 (skipped) where the desktop it needs cannot be made.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import OWNER_PASSWORD, SKIP, Desktop, Unavailable, _safe, wait_until  # noqa: E402
from test_emails import MAIN_WINDOW, MailEndToEnd, fixture  # noqa: E402

KEPT = "Quarterly figures for review"
# The main window on the Tasks tab, as the desktop names it: the program's
# name once, where it begins the title.
TASKS_WINDOW = "Quillmarsh › Tasks"
SPAMMED = "Team lunch on Friday?"


class TasksEndToEnd(MailEndToEnd):
    def open_tasks_tab(self):
        self.desktop.press(self.desktop.find_starting("Tasks", "page tab", timeout=30))

    def card(self, subject, timeout=30, root=None):
        """The board's card of the task of the message with this subject (cards name title and sender)."""
        desktop = self.desktop

        def probe():
            return self._card_under(root or desktop.application(), subject)

        return wait_until(f"task card {subject!r}", probe, timeout, 0.3, desktop._pump)

    def _card_under(self, node, subject, depth=0):
        if node is None or depth > 60:
            return None
        name = _safe(node.get_name) or ""
        if _safe(node.get_role_name) == "list item" and name.startswith(subject + ", "):
            if self.desktop._showing(node):
                return node
        for index in range(_safe(node.get_child_count) or 0):
            found = self._card_under(_safe(lambda: node.get_child_at_index(index)), subject, depth + 1)
            if found:
                return found
        return None

    def labels(self, node, depth=0):
        """The texts of the labels inside a card, in order."""
        if node is None or depth > 20:
            return []
        own = [_safe(node.get_name) or ""] if _safe(node.get_role_name) == "label" else []
        children = [_safe(lambda i=i: node.get_child_at_index(i)) for i in range(_safe(node.get_child_count) or 0)]
        return own + [text for child in children for text in self.labels(child, depth + 1)]

    def test_tasks_move_get_a_due_date_and_leave_with_their_spammed_message(self):
        messages = {m["subject"]: m["id"] for m in fixture("office365", "inbox.json")["value"]}
        desktop = self.desktop
        desktop.start_program()
        desktop.find(MAIN_WINDOW, "frame", timeout=60)
        self.add_account("Office 365", fixture("office365", "profile.json")["mail"])
        desktop.click("Sync")
        self.find_row(KEPT, timeout=40)
        desktop.close_window("Settings")

        self.open_tasks_tab()
        desktop.wait_for_window(TASKS_WINDOW)
        inbox = desktop.find("Inbox column", "list", timeout=30)
        self.card(KEPT, root=inbox)
        self.card(SPAMMED, root=inbox)

        # The card's menu moves the task to Waiting.
        desktop.press(self.card(KEPT, root=inbox), button=3)
        desktop.click("Move to Waiting", "menu item")
        waiting = desktop.find("Waiting column", "list")
        card = self.card(KEPT, root=waiting)

        # In the list, the task chosen with a click opens its editor with
        # Return; there it gets a due date.
        desktop.click("View List")
        card = self.card(KEPT)
        before = self.labels(card)
        desktop.press(card)
        desktop.find("1 selected", "label", timeout=20)
        desktop.shortcut("Return", window_title=TASKS_WINDOW)
        desktop.find("Task Details", "frame", timeout=30)
        # Closed as the window manager closes it, the editor opens again.
        desktop.close_window("Task Details")
        desktop.shortcut("Return", window_title=TASKS_WINDOW)
        sheet = desktop.find("Task Details", "frame", timeout=30)
        # The message window it opens takes input while the editor stays up.
        desktop.click("View Full Email", root=sheet)
        message = desktop.find(KEPT, "frame", timeout=30)
        toggle = wait_until(
            "the read toggle",
            lambda: desktop._search(message, "Mark Unread", "push button")
            or desktop._search(message, "Mark Read", "push button"),
            20,
            0.3,
            desktop._pump,
        )
        toggled = "Mark Read" if _safe(toggle.get_name) == "Mark Unread" else "Mark Unread"
        desktop.press(toggle)
        desktop.find(toggled, "push button", timeout=20, root=message)
        desktop.close_window(KEPT)
        desktop.click("Due Date", "check box", root=sheet)
        desktop.click("Save & Close", root=sheet)
        wait_until("a due date on the card", lambda: self.labels(self.card(KEPT)) != before, 20, 0.3, desktop._pump)
        desktop.click("View Kanban")
        waiting = desktop.find("Waiting column", "list")
        left = self.labels(self.card(KEPT, root=waiting))
        inbox = desktop.find("Inbox column", "list")

        # The other task's message goes to junk from the selection toolbar,
        # once the press has made it the selection (a press selects a moment
        # after its release).
        desktop.click("Deselect", timeout=10)
        wait_until("no selection", lambda: desktop._search(desktop.application(), "1 selected", "label") is None, 20,
                   0.3, desktop._pump)
        desktop.press(self.card(SPAMMED, root=inbox))
        desktop.find("1 selected", "label", timeout=20)
        desktop.click("Mark Spam", timeout=10)
        desktop.click("Mark as Spam")
        wait_until(
            "the message in the junk folder",
            lambda: {"id": messages[SPAMMED], "folder": "junkemail"} in self.mailbox()["moved"],
            30,
            0.5,
            desktop._pump,
        )
        wait_until("the spammed task gone", lambda: self._card_under(desktop.application(), SPAMMED) is None, 20,
                   0.3, desktop._pump)
        self.assertIn(messages[KEPT], {m["id"] for m in self.mailbox()["messages"] if m["folder"] == "inbox"})
        self.assertEqual(desktop.quit_program(), 0)

        # After a restart the board is as it was left.
        desktop.start_program("quillmarsh-again")
        desktop.type_into(None, OWNER_PASSWORD, "password text", timeout=15)
        desktop.find(MAIN_WINDOW, "frame", timeout=60)
        self.open_tasks_tab()
        waiting = desktop.find("Waiting column", "list", timeout=30)
        self.assertEqual(self.labels(self.card(KEPT, root=waiting, timeout=60)), left)
        self.assertIsNone(self._card_under(desktop.application(), SPAMMED))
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
