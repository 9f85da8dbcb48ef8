"""End to end: the emails tab sorts both fake mailboxes, writes the result back,
takes the user's corrections, and leaves no message text readable at rest; a
sync waits out a provider that throttles or fails its inbox listing once.

Runs under tests/support/with-private-secret-service with the paths of the
program and of the fake services in QM_QUILLMARSH and QM_FAKE_SERVICES.
Exits 77 (skipped) where the desktop it needs cannot be made.
"""

import base64
import binascii
import html.parser
import json
import os
import subprocess
import sys
import unittest
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import SKIP, Desktop, Unavailable, wait_until  # noqa: E402

MAIN_WINDOW = "Quillmarsh"
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "fake-services")
# What the fake model answers for every message but the newsletters.
MODEL_CATEGORY = "Other"
# What it answers for mailing-list mail (a message with a List-Id header); the
# emails tab leaves this category out until the user shows it.
NEWSLETTER_CATEGORY = "Newsletters"
# The program's folder in the settings and in the data location.
APP_FOLDER = "Quillmarsh"
# The store and its companions: they keep subjects and list snippets in the
# clear for their lists and searches, and seal the bodies.
STORE_FILE = "QuillmarshModel.sqlite"
# Lines shorter than this ("Thanks,", a first name) say nothing of a message.
SHORTEST_LINE = 16


def fixture(*path):
    with open(os.path.join(FIXTURES, *path), encoding="utf-8") as source:
        return json.load(source)


def gmail_subject(message):
    return next(h["value"] for h in message["payload"]["headers"] if h["name"] == "Subject")


def headers_of(message):
    """The (name, value) header pairs of a fixture message of either mailbox."""
    listed = message.get("internetMessageHeaders") or message.get("payload", {}).get("headers", [])
    return [(header["name"], header["value"]) for header in listed]


def is_newsletter(message):
    return any(name.lower() == "list-id" for name, _ in headers_of(message))


def subject_of(message):
    return message["subject"] if "subject" in message else gmail_subject(message)


def model_category(message):
    """The category the fake model gives the fixture message."""
    return NEWSLETTER_CATEGORY if is_newsletter(message) else MODEL_CATEGORY


def inbox_summary(messages):
    """The status line's count of both inboxes, naming the newsletters the emails tab leaves out."""
    newsletters = sum(1 for message in messages if is_newsletter(message))
    summary = f"{len(messages)} emails in 2 inboxes"
    return summary + (f", {newsletters} in Newsletters" if newsletters else "")


def gmail_body(payload):
    data = payload.get("body", {}).get("data")
    text = base64.urlsafe_b64decode(data + "=" * (-len(data) % 4)).decode() if data else ""
    return "\n".join([text] + [gmail_body(part) for part in payload.get("parts", [])])


class _Paragraphs(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.lines = [""]

    def handle_starttag(self, tag, attrs):
        self.lines.append("")

    def handle_data(self, data):
        self.lines[-1] += data


def body_lines(text, is_html):
    """The lines of a body a reader would see, long enough to say something of the message."""
    if is_html:
        parser = _Paragraphs()
        parser.feed(text)
        lines = parser.lines
    else:
        lines = text.splitlines()
    return [line.strip() for line in lines if len(line.strip()) >= SHORTEST_LINE]


def fixture_mail():
    """(subject, body lines, list snippet) of every fixture message of both mailboxes."""
    mail = []
    for message in fixture("office365", "inbox.json")["value"]:
        body = message["body"]
        lines = body_lines(body["content"], body["contentType"] == "html")
        mail.append((message["subject"], lines, message.get("bodyPreview", "")))
    for message in fixture("gmail", "inbox.json")["messages"]:
        mail.append((gmail_subject(message), body_lines(gmail_body(message["payload"]), False), message["snippet"]))
    return mail


def readable_forms(data, depth=3):
    """The bytes, and what every JSON text in them reads as when taken for base64
    (as the settings keep their blobs), unwrapped a few levels: an encoding is no seal."""
    forms = [data]
    if depth == 0:
        return forms
    documents = []
    for chunk in [data] + data.splitlines():
        try:
            documents.append(json.loads(chunk))
        except ValueError:
            continue
    pending = documents
    while pending:
        value = pending.pop()
        if isinstance(value, dict):
            pending.extend(value.values())
        elif isinstance(value, list):
            pending.extend(value)
        elif isinstance(value, str) and len(value) >= 8:
            try:
                decoded = base64.b64decode(value, validate=True)
            except (binascii.Error, ValueError):
                continue
            forms.extend(readable_forms(decoded, depth - 1))
    return forms


def files_under(folder):
    for directory, _, names in os.walk(folder):
        for name in names:
            yield os.path.join(directory, name)


def _safe_name(node):
    try:
        return node.get_name() or ""
    except Exception:  # noqa: BLE001 - a node that went away meanwhile
        return ""


def _safe_role(node):
    try:
        return node.get_role_name() or ""
    except Exception:  # noqa: BLE001 - a node that went away meanwhile
        return ""


def _safe_count(node):
    try:
        return node.get_child_count() or 0
    except Exception:  # noqa: BLE001
        return 0


def _safe_child(node, index):
    try:
        return node.get_child_at_index(index)
    except Exception:  # noqa: BLE001
        return None


def _safe_top(node, coordinates):
    try:
        return node.get_extents(coordinates).y
    except Exception:  # noqa: BLE001
        return None


class MailEndToEnd(unittest.TestCase):
    """The program over the fake services, and what a user does in its main window."""

    def setUp(self):
        self.desktop = Desktop(os.environ["QM_QUILLMARSH"], os.environ["QM_FAKE_SERVICES"])
        self.addCleanup(self.desktop.close)
        self.desktop.start()

    def run(self, result=None):
        result = super().run(result)
        if result is not None and (result.failures or result.errors) and hasattr(self, "desktop"):
            print(self.desktop.final_logs, file=sys.stderr)
        return result

    def control(self, path, method="GET", body=None):
        """The fake services' control endpoint's answer to `path`, with `body` sent as JSON."""
        base = self.desktop.services_environment["QM_FAKE_SERVICES_CONTROL_URL"].rstrip("/")
        data = json.dumps(body).encode() if body is not None else b"" if method == "POST" else None
        # Said to be JSON: a body urllib calls a form may be at most 8 KiB there.
        headers = {"Content-Type": "application/json"} if body is not None else {}
        request = urllib.request.Request(base + path, method=method, data=data, headers=headers)
        with urllib.request.urlopen(request, timeout=10) as answer:
            return json.load(answer)

    def mailbox(self):
        """The fake Outlook mailbox as the control endpoint lists it."""
        return self.control("/mailbox")["office365"]

    def service(self, name, path):
        base = self.desktop.services_environment[f"QUILLMARSH_{name}_URL"].rstrip("/")
        request = urllib.request.Request(base + path, headers={"Authorization": "Bearer e2e"})
        with urllib.request.urlopen(request, timeout=10) as answer:
            return json.load(answer)

    def find_row(self, subject, timeout=60, in_view=False):
        """The list row of the message with this subject (rows name sender, subject and date).

        The list builds rows only around what it shows, so the row may first
        have to be scrolled into reach: the mouse wheel turns over the list,
        down until the rows stop moving, then up, and so on. With `in_view`,
        the row is then scrolled a step at a time until all of it shows.
        """
        desktop = self.desktop
        scrolling = {"steps": 3, "seen": None}
        screen = desktop.Atspi.CoordType.SCREEN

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

        def span(node):
            """(left, top, right, bottom) on the screen, or None."""
            try:
                extents = node.get_extents(screen)
            except Exception:  # noqa: BLE001 - a node that went away meanwhile
                return None
            return extents.x, extents.y, extents.x + extents.width, extents.y + extents.height

        def scroll_bars(node, depth=0):
            if node is None or depth > 60:
                return []
            if _safe_role(node) == "scroll bar":
                return [node]
            count = _safe_count(node)
            return [bar for index in range(count) for bar in scroll_bars(_safe_child(node, index), depth + 1)]

        def viewport(found):
            """(top, bottom) of the list on the screen: the span of its vertical scroll bar, which runs
            beside the rows. The rows themselves report their whole extents even where the list clips them."""
            rows_span = [area for area in map(span, found) if area]
            if not rows_span:
                return None
            left, right = min(a[0] for a in rows_span), max(a[2] for a in rows_span)
            bars = [span(bar) for bar in scroll_bars(desktop.application())]
            beside = [b for b in bars if b and b[3] - b[1] > b[2] - b[0] and left <= b[0] <= right + 20]
            if not beside:
                return None
            tallest = max(beside, key=lambda b: b[3] - b[1])
            return tallest[1], tallest[3]

        def towards(row, shown):
            """The wheel step that brings the whole row into view; 0 when it is."""
            area = span(row)
            if area is None or shown is None:
                return 0
            return -1 if area[1] < shown[0] else 1 if area[3] > shown[1] else 0

        def probe():
            found = rows(desktop.application())
            shown = viewport(found)
            sighted = [row for row in found if shown and towards(row, shown) == 0] or found
            for row in found:
                if subject not in _safe_name(row):
                    continue
                step = towards(row, shown) if in_view else 0
                if step == 0:
                    return row
                desktop.wheel(sighted[len(sighted) // 2], step)
                return None
            if not found:
                return None
            where = [(_safe_name(row), _safe_top(row, screen)) for row in found]
            if where == scrolling["seen"]:
                scrolling["steps"] = -scrolling["steps"]
            scrolling["seen"] = where
            try:
                desktop.wheel(sighted[len(sighted) // 2], scrolling["steps"])
            except Exception:  # noqa: BLE001 - the row went away or out of view meanwhile
                pass
            return None

        return wait_until(f"row {subject!r}", probe, timeout, 0.5, desktop._pump)

    def correct_category(self, subject, category):
        """Moves the message to another category with its card's category menu, as a user does."""
        desktop = self.desktop
        row = self.find_row(subject, in_view=True)
        desktop.hover(row)
        desktop.click("Move to category", "push button", root=row)
        desktop.click(category, "menu item")

    def assert_nothing_readable_at_rest(self):
        """No file of the program's settings or data holds a body line of the fixture mail in the clear,
        and none but the store holds a subject; the store may hold a line only within the message's
        list snippet, which it keeps readable, as it keeps the subjects."""
        home = os.path.join(self.desktop.folder, "home")
        folders = [os.path.join(home, "config", APP_FOLDER), os.path.join(home, "data", APP_FOLDER)]
        files = [path for folder in folders for path in files_under(folder)]
        self.assertTrue(any(os.path.basename(path).startswith(STORE_FILE) for path in files), files)
        found = []
        for path in files:
            with open(path, "rb") as file:
                forms = readable_forms(file.read())
            in_store = os.path.basename(path).startswith(STORE_FILE)
            for subject, lines, snippet in fixture_mail():
                snippet_text = " ".join(snippet.split())
                texts = [line for line in lines if not (in_store and " ".join(line.split()) in snippet_text)]
                if not in_store:
                    texts.append(subject)
                found += [(path, text) for text in texts if any(text.encode() in form for form in forms)]
        self.assertEqual(found, [])

    def add_account(self, provider, address):
        self.desktop.add_account(provider, address)

    def start_with_both_accounts(self):
        """Starts the program and adds both fake accounts; their fixture inboxes."""
        self.desktop.start_program()
        self.desktop.find(MAIN_WINDOW, "frame", timeout=60)
        self.add_account("Office 365", fixture("office365", "profile.json")["mail"])
        self.add_account("Gmail", fixture("gmail", "profile.json")["email"])
        return fixture("office365", "inbox.json")["value"], fixture("gmail", "inbox.json")["messages"]


class EmailsEndToEnd(MailEndToEnd):
    def test_sync_sorts_and_writes_back_and_corrections_leave_nothing_readable_at_rest(self):
        desktop = self.desktop
        office365, gmail = self.start_with_both_accounts()

        desktop.click("Sync")
        for message in office365 + gmail:
            if not is_newsletter(message):
                self.find_row(subject_of(message), timeout=40)
        # The sidebar lists the model's category with every message in it.
        desktop.find(MODEL_CATEGORY, "list item", timeout=30)
        desktop.find(inbox_summary(office365 + gmail), "label", timeout=30)

        # The program writes its categories under its own prefix.
        for message in office365:
            stored = self.service("GRAPH", f"/v1.0/me/messages/{message['id']}")
            categories = stored.get("categories", [])
            self.assertTrue(any(name.endswith(model_category(message)) for name in categories),
                            (message["subject"], categories))
        labels = self.service("GMAIL", "/gmail/v1/users/me/labels")["labels"]
        for message in gmail:
            ours = {entry["id"] for entry in labels if entry["name"].endswith(model_category(message))}
            self.assertTrue(ours, labels)
            stored = self.service("GMAIL", f"/gmail/v1/users/me/messages/{message['id']}")
            self.assertTrue(ours & set(stored.get("labelIds", [])), (gmail_subject(message), stored.get("labelIds")))

        # The user corrects two of the model's choices, one in each mailbox,
        # in the main window alone.
        desktop.close_window("Settings")
        self.correct_category(office365[0]["subject"], "Work")
        self.correct_category(gmail_subject(gmail[1]), "Personal")
        wait_until(
            "the Office 365 correction at the provider",
            lambda: any(
                name.endswith("Work")
                for name in self.service("GRAPH", f"/v1.0/me/messages/{office365[0]['id']}").get("categories", [])
            ),
            30,
            0.5,
            desktop._pump,
        )

        def gmail_corrected():
            labels = self.service("GMAIL", "/gmail/v1/users/me/labels")["labels"]
            personal = {entry["id"] for entry in labels if entry["name"].endswith("Personal")}
            stored = self.service("GMAIL", f"/gmail/v1/users/me/messages/{gmail[1]['id']}")
            return personal & set(stored.get("labelIds", []))

        wait_until("the Gmail correction at the provider", gmail_corrected, 30, 0.5, desktop._pump)
        self.assertEqual(desktop.quit_program(), 0)
        self.assert_nothing_readable_at_rest()


class ThrottledSyncEndToEnd(MailEndToEnd):
    def setUp(self):
        super().setUp()
        # Starts as a first launch: no master key of an earlier test's program.
        subprocess.run(["secret-tool", "clear", "server", Desktop.SERVICE], capture_output=True, timeout=15, check=False)

    def fail_next(self, service, path, status, retry_after=None):
        """The service's next answer to a GET of `path` (a regular expression) is `status`."""
        query = {"service": service, "method": "GET", "path": path, "status": status}
        if retry_after is not None:
            query["retryAfter"] = retry_after
        self.control("/fail?" + urllib.parse.urlencode(query), "POST")

    def test_sync_waits_out_a_throttled_or_failing_inbox_listing(self):
        desktop = self.desktop
        office365, gmail = self.start_with_both_accounts()
        # Graph throttles the inbox listing once; Gmail's fails once for the moment.
        self.fail_next("graph", r"/v1\.0/me/mailFolders/inbox/messages", 429, retry_after=3)
        self.fail_next("gmail", "/gmail/v1/users/me/messages", 503)

        desktop.click("Sync")
        # Both accounts' mail comes in: the sync waited and asked again.
        desktop.find(inbox_summary(office365 + gmail), "label", timeout=90)
        listed = [fetch["account"] for fetch in self.control("/fetches")["fetches"]]
        self.assertGreaterEqual(listed.count("office365"), 2, listed)
        self.assertGreaterEqual(listed.count("gmail"), 2, listed)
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
