"""End to end: the lists as a keyboard and screen-reader user meets them. Each
card of the email list and of the newsletter feed reads as its sender, subject
and date, and while Down moves the keyboard focus the screen reader is told of
the card that has it. With a sheet open over the list, or the search window
over the main window, the list's keys do nothing: Ctrl+R asks the provider for
no change until the sheet has closed. A message window opened from the feed on
an unread newsletter steps with Next through the feed, although opening the
newsletter read it and so changed the emails tab's list.

Runs under tests/support/with-private-secret-service with the paths of the
program and of the fake services in QM_QUILLMARSH and QM_FAKE_SERVICES.
Exits 77 (skipped) where the desktop it needs cannot be made.
"""

import os
import re
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import Desktop, _safe, run_tests, wait_until  # noqa: E402
from test_emails import MAIN_WINDOW, MailEndToEnd, fixture, is_newsletter  # noqa: E402

# The date as a card writes it, in the style of the locale the run has: "Mar 2, 2026 9:15 AM" in
# American English, "2 Mar 2026 09:15" in the C locale and British English.
DATE = r"(?:[A-Z][a-z]{2} \d{1,2}, \d{4} \d{1,2}:\d{2}\s[AP]M|\d{1,2} [A-Z][a-z]{2} \d{4} \d{2}:\d{2})"


def card_prefix(message):
    """How a card's name begins: the sender and the subject. The fake services move the fixture's dates
    to the days before the run, so the date that follows is only known by its form."""
    return f"{message['from']['emailAddress']['name']}, {message['subject']}, "


def reads_as_card(name, message):
    """Whether `name` is the card's of the message: sender, subject and date, and nothing else."""
    return re.fullmatch(re.escape(card_prefix(message)) + DATE, name or "") is not None


def newest_first(messages):
    return sorted(messages, key=lambda message: message["receivedDateTime"], reverse=True)


class NavigationEndToEnd(MailEndToEnd):
    def setUp(self):
        # Each test starts as a first launch: no master key of an earlier test's program.
        subprocess.run(["secret-tool", "clear", "server", Desktop.SERVICE], capture_output=True, timeout=15, check=False)
        super().setUp()
        self.inbox = fixture("office365", "inbox.json")["value"]
        self.mail = newest_first([message for message in self.inbox if not is_newsletter(message)])
        self.newsletters = newest_first([message for message in self.inbox if is_newsletter(message)])
        self.focus_events = []
        self.listener = self.desktop.Atspi.EventListener.new(self._focus_changed)
        self.listener.register("object:state-changed:focused")
        self.addCleanup(self.listener.deregister, "object:state-changed:focused")

    def _focus_changed(self, event):
        if event.detail1:
            self.focus_events.append((_safe(event.source.get_role_name), _safe(event.source.get_name)))

    def start_with_mail(self):
        desktop = self.desktop
        desktop.start_program()
        desktop.find(MAIN_WINDOW, "frame", timeout=60)
        self.add_account("Office 365", fixture("office365", "profile.json")["mail"])
        desktop.click("Sync")
        for message in self.mail:
            self.find_row(message["subject"], timeout=40)
        desktop.close_window("Settings")

    def key(self, *keys):
        """Presses the keys in the main window, whose title names the tab it shows."""
        desktop = self.desktop
        with desktop._x_connection() as connection:
            titles = [desktop._name_of(window) for window in desktop._program_windows(connection)]
        title = next(title for title in titles if title == MAIN_WINDOW or (title or "").startswith(MAIN_WINDOW + " "))
        desktop.shortcut(*keys, window_title=title)

    def cards(self):
        """The names of the list items shown now, in the order of the tree."""
        desktop = self.desktop
        return [_safe(node.get_name) or "" for node in desktop._walk(desktop.application())
                if _safe(node.get_role_name) == "list item" and desktop._showing(node)]

    def focused_card(self):
        """The name of the shown list item whose state says it has the focus, or None."""
        desktop = self.desktop
        for node in desktop._walk(desktop.application()):
            if _safe(node.get_role_name) != "list item" or not desktop._showing(node):
                continue
            states = _safe(node.get_state_set)
            if states is not None and states.contains(desktop.Atspi.StateType.FOCUSED):
                return _safe(node.get_name)
        return None

    def assert_cards_read_as(self, messages):
        def named():
            names = self.cards()
            return all(any(name.startswith(card_prefix(message)) for name in names) for message in messages) and names

        names = wait_until("every card", named, 30, 0.3, self.desktop._pump)
        for message in messages:
            self.assertTrue(any(reads_as_card(name, message) for name in names), f"{message['subject']!r} in {names}")

    def assert_focus_follows_down(self, messages):
        """From the first card, each Down gives the next card the focus, and the screen reader hears of it."""
        desktop = self.desktop
        desktop.press(desktop.find_starting(card_prefix(messages[0]), "list item", timeout=20))
        desktop.find("1 selected", "label", timeout=20)
        for message in messages[1:3]:
            self.focus_events.clear()
            self.key("Down")
            wait_until(f"the focus on {message['subject']!r}", lambda: reads_as_card(self.focused_card(), message), 20,
                       0.2, desktop._pump)
            wait_until(f"the screen reader told of {message['subject']!r}",
                       lambda: any(role == "list item" and reads_as_card(name, message)
                                   for role, name in self.focus_events), 20, 0.2, desktop._pump)
        return messages[2]

    def read_changes(self):
        return self.control("/read-changes")["changes"]

    def test_cards_read_as_sender_subject_and_date_and_the_focus_is_heard_as_it_moves(self):
        desktop = self.desktop
        self.start_with_mail()
        desktop.press(desktop.find_starting("Emails", "page tab", timeout=30))
        self.assert_cards_read_as(self.mail)
        self.assert_focus_follows_down(self.mail)

        desktop.press(desktop.find_starting("Newsletters", "page tab", timeout=30))
        self.assert_cards_read_as(self.newsletters)
        self.assert_focus_follows_down(self.newsletters)
        self.assertEqual(desktop.quit_program(), 0)

    def test_list_keys_are_silent_behind_a_sheet_and_a_modal_window(self):
        desktop = self.desktop
        self.start_with_mail()
        desktop.press(desktop.find_starting("Emails", "page tab", timeout=30))
        selected = self.mail[0]
        focused = self.assert_focus_follows_down(self.mail)

        # The label editor over the list: Ctrl+R and Down go nowhere.
        self.key("Control_L", "l")
        desktop.find("Edit Secondary Labels", "label", timeout=20)
        self.key("Control_L", "r")
        self.key("Down")
        self.key("Escape")
        wait_until("the label editor gone",
                   lambda: desktop._search(desktop.application(), "Edit Secondary Labels", "label") is None, 20, 0.2,
                   desktop._pump)

        # The search window over the main window: the same.
        self.key("Control_L", "f")
        desktop.wait_for_window("Search Emails")
        self.key("Control_L", "r")
        self.key("Down")
        desktop.close_window("Search Emails")

        # Once both are gone the keys act again: one change, the only one asked for.
        self.key("Control_L", "r")
        wait_until("the read change", self.read_changes, 30, 0.3, desktop._pump)
        self.assertEqual(self.read_changes(), [{"id": selected["id"], "isRead": True}])
        self.assertTrue(reads_as_card(self.focused_card(), focused))
        self.assertEqual(desktop.quit_program(), 0)

    def test_a_window_opened_from_the_feed_steps_through_the_feed(self):
        desktop = self.desktop
        self.start_with_mail()
        desktop.press(desktop.find_starting("Newsletters", "page tab", timeout=30))
        first, second, third, last = self.newsletters
        self.assertFalse(first["isRead"])
        desktop.press(desktop.find_starting(card_prefix(first), "list item", timeout=40))
        desktop.find("1 selected", "label", timeout=20)
        self.key("Return")
        window = desktop.find(first["subject"], "frame", timeout=30)
        # Opening read the newsletter, which changed the emails tab's list too.
        wait_until("the newsletter read", lambda: {"id": first["id"], "isRead": True} in self.read_changes(), 30,
                   0.3, desktop._pump)

        desktop.click("Next email", root=window)
        window = desktop.find(second["subject"], "frame", timeout=30)
        desktop.click("Next email", root=window)
        window = desktop.find(third["subject"], "frame", timeout=30)
        desktop.click("Next email", root=window)
        window = desktop.find(last["subject"], "frame", timeout=30)
        desktop.click("Previous email", root=window)
        desktop.find(third["subject"], "frame", timeout=30)
        self.assertEqual(desktop.quit_program(), 0)


if __name__ == "__main__":
    sys.exit(run_tests())
