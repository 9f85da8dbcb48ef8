"""End to end: the fake model files the Outlook fixture's mailing-list mail under
"Newsletters", so after Sync the Newsletters tab's feed lists it. "Manage"
finds the two senders; "Find Link" finds one sender's unsubscribe link, and
"Unsubscribe" hands it to the browser, whose visit the fake services' local
unsubscribe server records; "Mark as Done" marks the sender. Back in the feed,
two newsletters selected with the mouse are archived from the selection
toolbar: the fake mailbox shows them moved to the archive, the store no longer
holds them, and after a restart the feed lists only the other two and the
sender stays unsubscribed.

Runs under tests/support/with-private-secret-service with the paths of the
program and of the fake services in QM_QUILLMARSH and QM_FAKE_SERVICES.
Exits 77 (skipped) where the desktop it needs cannot be made.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from crashcheck import StoredMail  # noqa: E402
from desktop import OWNER_PASSWORD, SKIP, Desktop, Unavailable, _safe, wait_until  # noqa: E402
from test_emails import APP_FOLDER, MAIN_WINDOW, STORE_FILE, MailEndToEnd, fixture, is_newsletter  # noqa: E402

# The sender whose link the user finds and opens, as the detection keeps it (lower case).
UNSUBSCRIBED = "digest@morningbrief.example"
# What its link asks of the local unsubscribe server.
UNSUBSCRIBE_TARGET = "/unsubscribe?list=morning-brief"
# One newsletter of each sender leaves the feed.
ARCHIVED = ["The Morning Brief: a quiet week for rates", "Trail Notes #11: winter gear"]
# The roles a mode segment may have: a tab of a tab bar, or a button of a segmented row.
SEGMENT_ROLES = ("page tab", "radio button", "toggle button", "push button")


class NewslettersEndToEnd(MailEndToEnd):
    def open_newsletters_tab(self):
        self.desktop.press(self.desktop.find_starting("Newsletters", "page tab", timeout=30))

    def choose_mode(self, name):
        """Picks the tab's mode segment with this name ("Feed", "Manage", "Senders")."""
        desktop = self.desktop
        segment = wait_until(f"the mode {name!r}", lambda: self._first(desktop.application(), name, SEGMENT_ROLES),
                             20, 0.2, desktop._pump)
        desktop.press(segment)

    def _first(self, node, name, roles, depth=0):
        """The first showing accessible under `node` with this name and one of these roles, depth first."""
        if node is None or depth > 60:
            return None
        if _safe(node.get_name) == name and _safe(node.get_role_name) in roles and self.desktop._showing(node):
            return node
        for index in range(_safe(node.get_child_count) or 0):
            found = self._first(_safe(lambda: node.get_child_at_index(index)), name, roles, depth + 1)
            if found:
                return found
        return None

    def card(self, message, timeout=30):
        """The feed's card of the newsletter (cards name sender, subject and date)."""
        sender = message["from"]["emailAddress"]["name"]
        return self.desktop.find_starting(f"{sender}, {message['subject']}, ", "list item", timeout)

    def card_shown(self, message):
        """The card when the feed shows it. Only for a list built afresh: a list that reuses its
        rows keeps a removed row's stale twin among its accessibles, which claims to show."""
        return self._card_under(self.desktop.application(), f"{message['from']['emailAddress']['name']}, "
                                f"{message['subject']}, ")

    def _card_under(self, node, prefix, depth=0):
        if node is None or depth > 60:
            return None
        name = _safe(node.get_name) or ""
        if _safe(node.get_role_name) == "list item" and name.startswith(prefix) and self.desktop._showing(node):
            return node
        for index in range(_safe(node.get_child_count) or 0):
            found = self._card_under(_safe(lambda: node.get_child_at_index(index)), prefix, depth + 1)
            if found:
                return found
        return None

    def button_beside(self, text, button, timeout=30):
        """The push button named `button` nearest to the label `text`: the first one found
        under the label's closest ancestor that holds one (the label's row or toolbar)."""
        desktop = self.desktop

        def probe():
            node = desktop._search(desktop.application(), text, "label")
            while node is not None:
                found = self._first(node, button, ("push button",))
                if found:
                    return found
                node = _safe(node.get_parent)
            return None

        try:
            return wait_until(f"{button!r} beside {text!r}", probe, timeout, 0.3, desktop._pump)
        except AssertionError as error:
            raise AssertionError(f"{error}\nThe program shows:\n{desktop.tree()}") from None

    def unsubscribe_requests(self):
        return [(entry["method"], entry["target"]) for entry in self.control("/unsubscribe-requests")["requests"]]

    def store_keeps_only(self, kept, gone_ids):
        """Whether the store holds the kept messages and none of `gone_ids` (False while it cannot be read)."""
        stored = StoredMail.read(os.path.join(self.desktop.folder, "home", "data", APP_FOLDER, STORE_FILE))
        if stored is None:
            return False
        ids = {message for _, message in stored.rows}
        return {message["id"] for message in kept} <= ids and not gone_ids & ids

    def test_feed_lists_manage_unsubscribes_and_archiving_two_outlasts_a_restart(self):
        inbox = fixture("office365", "inbox.json")["value"]
        newsletters = [message for message in inbox if is_newsletter(message)]
        archived = [message for message in newsletters if message["subject"] in ARCHIVED]
        kept = [message for message in newsletters if message["subject"] not in ARCHIVED]
        self.assertEqual(len(archived), 2)
        senders = sorted({message["from"]["emailAddress"]["address"] for message in newsletters})
        desktop = self.desktop
        desktop.start_program()
        desktop.find(MAIN_WINDOW, "frame", timeout=60)
        self.add_account("Office 365", fixture("office365", "profile.json")["mail"])
        desktop.click("Sync")
        self.find_row(next(m for m in inbox if not is_newsletter(m))["subject"], timeout=40)
        desktop.close_window("Settings")

        # The feed lists every newsletter.
        self.open_newsletters_tab()
        for message in newsletters:
            self.card(message, timeout=40)

        # Manage, shown with mail and no known sender, scans by itself and finds both senders.
        self.choose_mode("Manage")
        for address in senders:
            desktop.find(address, "label", timeout=30)
        desktop.find("Scan for Newsletters", "push button", timeout=30)
        desktop.find(f"Found {len(senders)} newsletter senders across {len(inbox)} emails", "label", timeout=30)

        # The link is found in the sender's mail; the browser opens it at the local server.
        self.assertEqual(self.unsubscribe_requests(), [])
        desktop.press(self.button_beside(UNSUBSCRIBED, "Find Link"))
        desktop.press(self.button_beside(UNSUBSCRIBED, "Unsubscribe"))
        wait_until("the browser's visit to the unsubscribe page",
                   lambda: ("GET", UNSUBSCRIBE_TARGET) in self.unsubscribe_requests(), 30, 0.5, desktop._pump)
        desktop.press(self.button_beside(UNSUBSCRIBED, "Mark as Done"))
        wait_until("the sender marked as unsubscribed",
                   lambda: self._first(desktop.application(), "Unsubscribed", ("label",)), 20, 0.3, desktop._pump)
        # Opening the link is all: nothing went to the server besides the browser's visit.
        self.assertEqual(self.unsubscribe_requests(), [("GET", UNSUBSCRIBE_TARGET)])

        # In the feed, a click selects one newsletter and a Ctrl-click adds the other.
        self.choose_mode("Feed")
        desktop.press(self.card(archived[0]))
        desktop.find("1 selected", "label", timeout=20)
        desktop.press(self.card(archived[1]), holding=("Control_L",))
        desktop.press(self.button_beside("2 selected", "Archive", timeout=20))
        question = "Archive 2 selected newsletters? They will be moved to the Archive folder."
        desktop.press(self.button_beside(question, "Archive", timeout=20))
        ids = {message["id"] for message in archived}
        wait_until(
            "both newsletters in the archive folder",
            lambda: all({"id": each, "folder": "archive"} in self.mailbox()["moved"] for each in ids),
            30,
            0.5,
            desktop._pump,
        )
        wait_until("both newsletters gone from the store, the others kept", lambda: self.store_keeps_only(kept, ids),
                   30, 0.5)
        self.assertEqual(desktop.quit_program(), 0)

        # After a restart the feed holds the other two, and the sender stays unsubscribed.
        desktop.start_program("quillmarsh-again")
        desktop.type_into(None, OWNER_PASSWORD, "password text", timeout=15)
        desktop.find(MAIN_WINDOW, "frame", timeout=60)
        self.open_newsletters_tab()
        for message in kept:
            self.card(message, timeout=60)
        for message in archived:
            self.assertIsNone(self.card_shown(message), message["subject"])
        self.choose_mode("Manage")
        desktop.find(UNSUBSCRIBED, "label", timeout=30)
        self.assertIsNotNone(self._first(desktop.application(), "Unsubscribed", ("label",)))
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
