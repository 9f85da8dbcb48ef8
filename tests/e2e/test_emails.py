"""End to end: the emails tab sorts both fake mailboxes and writes the result back.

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

from desktop import SKIP, Desktop, Unavailable, wait_until  # noqa: E402

MAIN_WINDOW = "Quillmarsh"
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "fake-services")
# What the fake model answers for every message.
MODEL_CATEGORY = "Other"


def fixture(*path):
    with open(os.path.join(FIXTURES, *path), encoding="utf-8") as source:
        return json.load(source)


def gmail_subject(message):
    return next(h["value"] for h in message["payload"]["headers"] if h["name"] == "Subject")


def _safe_name(node):
    try:
        return node.get_name() or ""
    except Exception:  # noqa: BLE001 - a node that went away meanwhile
        return ""


def _safe_top(node, coordinates):
    try:
        return node.get_extents(coordinates).y
    except Exception:  # noqa: BLE001
        return None


class EmailsEndToEnd(unittest.TestCase):
    def setUp(self):
        self.desktop = Desktop(os.environ["QM_QUILLMARSH"], os.environ["QM_FAKE_SERVICES"])
        self.addCleanup(self.desktop.close)
        self.desktop.start()

    def run(self, result=None):
        result = super().run(result)
        if result is not None and (result.failures or result.errors) and hasattr(self, "desktop"):
            print(self.desktop.final_logs, file=sys.stderr)
        return result

    def service(self, name, path):
        base = self.desktop.services_environment[f"QUILLMARSH_{name}_URL"].rstrip("/")
        request = urllib.request.Request(base + path, headers={"Authorization": "Bearer e2e"})
        with urllib.request.urlopen(request, timeout=10) as answer:
            return json.load(answer)

    def find_row(self, subject, timeout=60):
        """The list row of the message with this subject (rows name sender, subject and date).

        The list builds rows only around what it shows, so the row may first
        have to be scrolled into reach: the mouse wheel turns over the list,
        down until the rows stop moving, then up, and so on.
        """
        desktop = self.desktop
        scrolling = {"steps": 3, "seen": None}

        def rows(node, depth=0):
            if node is None or depth > 60:
                return []
            try:
                role = node.get_role_name()
                count = node.get_child_count() or 0
                children = [node.get_child_at_index(index) for index in range(count)]
            except Exception:  # noqa: BLE001 - a node that went away meanwhile
                return []
            if role == "list item" and any(_safe_name(child) in ("Select", "Deselect") for child in children):
                return [node]
            return [row for child in children for row in rows(child, depth + 1)]

        def probe():
            found = rows(desktop.application())
            for row in found:
                if subject in _safe_name(row):
                    return row
            if not found:
                return None
            where = [(_safe_name(row), _safe_top(row, desktop.Atspi.CoordType.SCREEN)) for row in found]
            if where == scrolling["seen"]:
                scrolling["steps"] = -scrolling["steps"]
            scrolling["seen"] = where
            try:
                desktop.wheel(found[len(found) // 2], scrolling["steps"])
            except Exception:  # noqa: BLE001 - the row went away or out of view meanwhile
                pass
            return None

        return wait_until(f"row {subject!r}", probe, timeout, 0.5, desktop._pump)

    def add_account(self, provider, address):
        desktop = self.desktop
        desktop.click("Add Account")
        desktop.click(provider, "check box")
        desktop.click("Connect")
        desktop.find(address, None, timeout=30)

    def test_sync_lists_every_message_under_the_model_category_and_writes_it_back(self):
        office365 = fixture("office365", "inbox.json")["value"]
        gmail = fixture("gmail", "inbox.json")["messages"]
        desktop = self.desktop
        desktop.start_program()
        desktop.find(MAIN_WINDOW, "frame", timeout=60)
        self.add_account("Office 365", fixture("office365", "profile.json")["mail"])
        self.add_account("Gmail", fixture("gmail", "profile.json")["email"])

        desktop.click("Sync")
        for subject in [m["subject"] for m in office365] + [gmail_subject(m) for m in gmail]:
            self.find_row(subject, timeout=40)
        # The sidebar lists the model's category with every message in it.
        desktop.find(MODEL_CATEGORY, "list item", timeout=30)
        desktop.find(f"{len(office365) + len(gmail)} emails across 2 accounts", "label", timeout=30)

        # The program writes its categories under its own prefix.
        for message in office365:
            stored = self.service("GRAPH", f"/v1.0/me/messages/{message['id']}")
            categories = stored.get("categories", [])
            self.assertTrue(any(name.endswith(MODEL_CATEGORY) for name in categories), (message["subject"], categories))
        labels = self.service("GMAIL", "/gmail/v1/users/me/labels")["labels"]
        ours = {entry["id"] for entry in labels if entry["name"].endswith(MODEL_CATEGORY)}
        self.assertTrue(ours, labels)
        for message in gmail:
            stored = self.service("GMAIL", f"/gmail/v1/users/me/messages/{message['id']}")
            self.assertTrue(ours & set(stored.get("labelIds", [])), (gmail_subject(message), stored.get("labelIds")))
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
