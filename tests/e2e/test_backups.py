"""End to end: nightly backups are scheduled from the start, Backup Now makes an
archive, and a restore brings back the mail and starts the program again; a
restore holds the user's Sync, and the restored program brings its mail in
step with the mailbox and fetches the range the user had set. The settings and
a backup leave and come back through the real file dialog. Settings whose
account ids are missing or repeated, imported or restored, cost no account its
id, its sign-in, its mail or its tasks, and send no refresh token to a provider
that did not issue it.

Runs under tests/support/with-private-secret-service with the paths of the
program and of the fake services in QM_QUILLMARSH and QM_FAKE_SERVICES.
Exits 77 (skipped) where the desktop it needs cannot be made.
"""

import copy
import datetime
import glob
import hashlib
import json
import os
import re
import sqlite3
import subprocess
import sys
import unittest
import urllib.request
import zipfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from crashcheck import StoredMail, read_settings  # noqa: E402
from desktop import OWNER_PASSWORD, SKIP, Desktop, Unavailable, _safe, enclosing_dialog, wait_until  # noqa: E402

MAIN_WINDOW = "Quillmarsh"
SETTINGS_WINDOW = "Settings"
# Controls of the Data page to turn the wheel over, from its top down.
DATA_PAGE = ["Data Management", "Export Data", "Import Data", "Recover Categories & Labels"]
APP_FOLDER = "Quillmarsh"
FIXTURES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "fake-services")


def fixture(*path):
    with open(os.path.join(FIXTURES, *path), encoding="utf-8") as source:
        return json.load(source)


OFFICE365_ADDRESS = fixture("office365", "profile.json")["mail"]
GMAIL_ADDRESS = fixture("gmail", "profile.json")["email"]
# Mailing-list mail: its recipients name no account, so only its account's id
# ties it to the account.
LIST_MAIL = {
    "id": "AAMkAGFkZTM0-office365-members-digest",
    "subject": "Members' digest: the spring meeting",
    "bodyPreview": "The spring meeting is on Friday.",
    "isRead": False,
    "hasAttachments": False,
    "conversationId": "AAQkAGFkZTM0-conv-members-digest",
    "categories": [],
    "body": {"contentType": "text", "content": "The spring meeting is on Friday."},
    "from": {"emailAddress": {"name": "Members", "address": "members@lists.example"}},
    "toRecipients": [{"emailAddress": {"name": "Members", "address": "members@lists.example"}}],
    "ccRecipients": [],
    "internetMessageHeaders": [
        {"name": "Message-ID", "value": "<members-digest@lists.example>"},
        {"name": "List-Id", "value": "<members.lists.example>"},
    ],
    "singleValueExtendedProperties": [],
}


class BackupsEndToEnd(unittest.TestCase):
    def setUp(self):
        # Each test starts as a first launch: no master key of an earlier test's program.
        subprocess.run(["secret-tool", "clear", "server", Desktop.SERVICE], capture_output=True, timeout=15, check=False)
        self.desktop = Desktop(os.environ["QM_QUILLMARSH"], os.environ["QM_FAKE_SERVICES"])
        self.addCleanup(self.desktop.close)
        self.desktop.start()

    def run(self, result=None):
        result = super().run(result)
        if result is not None and (result.failures or result.errors) and hasattr(self, "desktop"):
            print(self.desktop.final_logs, file=sys.stderr)
        return result

    def data_folder(self):
        return os.path.join(self.desktop.folder, "home", "data", APP_FOLDER)

    def logged(self):
        """The messages of the program's own log, in order."""
        path = os.path.join(self.data_folder(), "Logs", "quillmarsh-log.jsonl")
        if not os.path.exists(path):
            return []
        with open(path, encoding="utf-8") as log:
            return [json.loads(line).get("message", "") for line in log if line.strip()]

    def archives(self, kind):
        return glob.glob(os.path.join(self.data_folder(), "Backups", kind, "*.qmbackup"))

    def start_connected(self):
        """The program with an Office 365 account whose inbox is synced."""
        self.desktop.start_program()
        self.desktop.find(MAIN_WINDOW, "frame", timeout=60)
        return self.connect_and_sync()

    def connect_and_sync(self):
        """Adds the Office 365 account in the settings, which then close, and syncs its inbox; returns
        the list's count line."""
        desktop = self.desktop
        address = fixture("office365", "profile.json")["mail"]
        mail = f"{len(fixture('office365', 'inbox.json')['value'])} emails in the inbox"
        self.desktop.open_settings_page("Accounts")
        desktop.click("Add Account")
        desktop.click("Office 365", "check box")
        desktop.click("Connect")
        desktop.find(address, "label", timeout=30)
        desktop.close_window(SETTINGS_WINDOW)
        desktop.click("Sync")
        desktop.find_starting(mail, "label", timeout=60)
        return mail

    def file_dialog(self, title):
        """The file dialog of this title, a window of its own, and its name field."""
        desktop = self.desktop
        desktop.wait_for_window(title)
        dialog = desktop.find(title, "dialog", timeout=20)
        return dialog, desktop.find("File name:", "text", root=dialog)

    def choose_file(self, title, name):
        """Types a file name of the Documents folder, where the dialog opens, over the name field's
        text and presses Return, as a user does."""
        desktop = self.desktop
        dialog, field = self.file_dialog(title)
        desktop.press(field)
        desktop.shortcut("Control_L", "a", window_title=title)
        desktop.type_text(name + "\n", title)
        self.wait_closed(dialog, title)

    def wait_closed(self, dialog, title):
        desktop = self.desktop
        wait_until(f"the dialog {title!r} to close", lambda: not desktop._showing(dialog), 20, 0.2, desktop._pump)

    def store(self):
        return StoredMail.read(os.path.join(self.data_folder(), "QuillmarshModel.sqlite"))

    def graph(self, path, body):
        """A request to the fake Microsoft Graph, as another mail program would make it."""
        base = self.desktop.services_environment["QUILLMARSH_GRAPH_URL"].rstrip("/")
        request = urllib.request.Request(base + path, data=json.dumps(body).encode(), method="POST",
                                         headers={"Authorization": "Bearer e2e", "Content-Type": "application/json"})
        with urllib.request.urlopen(request, timeout=10) as answer:
            return answer.status

    def restore_latest_manual_backup(self):
        desktop = self.desktop
        row = desktop.find_starting("Manual, ", "list item")
        desktop.press(row)
        desktop.find("Selected Backup", "label")
        desktop.click("Restore")
        return desktop.find_starting("This will replace all current data", "label")

    def summary(self):
        """The Data tab's rows, {label: value}."""
        rows = {}

        def walk(node, depth=0):
            if node is None or depth > 40:
                return
            name = _safe(node.get_name) or ""
            if _safe(node.get_role_name) == "label" and ": " in name and "\n" not in name:
                label, _, value = name.partition(": ")
                rows[label] = value
            for index in range(_safe(node.get_child_count) or 0):
                walk(_safe(lambda: node.get_child_at_index(index)), depth + 1)

        walk(self.desktop.find(SETTINGS_WINDOW, "frame"))
        return rows

    def assert_summary_matches(self, exported):
        """The Data tab shows what the export holds."""
        expected = {
            "Categories": len(exported["categories"]),
            "Accounts": len(exported["accounts"]),
            "Custom Labels": len(exported["customLabels"]),
            "Preferred Senders": len(exported["preferredSenders"]),
            "Custom Instructions": len(exported["globalCustomInstructions"]),
        }
        wait_until(f"the Data tab to show {expected}",
                   lambda: all(self.summary().get(k) == str(v) for k, v in expected.items()), 20, 0.3,
                   self.desktop._pump)

    def flick_past(self, name, role):
        """Flicks the Data tab down with the wheel until the control lies above the window."""
        desktop = self.desktop
        window = desktop.find(SETTINGS_WINDOW, "frame")
        screen = desktop.Atspi.CoordType.SCREEN

        def past():
            control = desktop._search_each(window, [(name, role, False)])[0]
            if control is not None:
                extents = control.get_extents(screen)
                if extents.y + extents.height <= window.get_extents(screen).y:
                    return True
            desktop.wheel(window, 30)
            return False

        wait_until(f"{role} {name!r} flicked past", past, 20, 1, desktop._pump)

    def import_file(self, mode, name, outcome):
        """Imports the Documents folder's file `name` in `mode`; returns the alert's text."""
        desktop = self.desktop
        choice = desktop.scroll_to(mode, "check box", DATA_PAGE, window=SETTINGS_WINDOW)
        desktop.press(choice)
        wait_until(f"{mode!r} chosen", lambda: desktop._has_state(choice, desktop.Atspi.StateType.CHECKED), 20, 0.2,
                   desktop._pump)
        desktop.press(desktop.scroll_to("Import Data", "push button", DATA_PAGE, window=SETTINGS_WINDOW))
        self.choose_file("Import Data", name)
        said = _safe(desktop.find_starting(outcome, "label", timeout=30).get_name)
        desktop.click("OK")
        return said

    def test_settings_and_a_backup_leave_and_come_back_through_the_file_dialog(self):
        desktop = self.desktop
        self.start_connected()
        self.desktop.open_settings_page("Data")
        documents = desktop.documents_folder()

        # The dialog offers a dated name in the Documents folder; Return saves it there.
        desktop.click("Export Data")
        dialog, field = self.file_dialog("Export Data")
        offered = field.get_text(0, -1)
        self.assertRegex(offered, r"^Quillmarsh-Backup-\d{4}-\d{2}-\d{2}-\d{4}\.json$")
        desktop.press(field)
        desktop.type_text("\n", "Export Data")
        self.wait_closed(dialog, "Export Data")
        desktop.find(f"Data exported successfully to:\n{offered}", "label", timeout=30)
        desktop.click("OK")
        exported = os.path.join(documents, offered)
        with open(exported, encoding="utf-8") as file:
            document = json.load(file)

        # Saving over it is asked about first; "No", then Cancel, leave it as it was.
        with open(exported, "rb") as file:
            before = file.read()
        desktop.click("Export Data")
        dialog, field = self.file_dialog("Export Data")
        desktop.press(field)
        desktop.shortcut("Control_L", "a", window_title="Export Data")
        desktop.type_text(offered + "\n", "Export Data")
        question = desktop.find_starting(f"{offered} already exists.", "label", timeout=20)
        desktop.click("No", root=enclosing_dialog(question))
        desktop.click("Cancel", root=dialog)
        self.wait_closed(dialog, "Export Data")
        with open(exported, "rb") as file:
            self.assertEqual(file.read(), before)
        self.assertEqual(len(document["accounts"]), 1)
        self.assert_summary_matches(document)

        # Merged: a sender kept and an instruction added come in beside what is there.
        merged = dict(document)
        merged["preferredSenders"] = [{"id": "6A1C2B3D-4E5F-4A6B-8C7D-9E0F1A2B3C4D", "senderAddress": "keep@news.example",
                                       "senderName": "Keep", "dateAdded": document["exportDate"]}]
        merged["globalCustomInstructions"] = ["Receipts are never urgent"]
        with open(os.path.join(documents, "merge.json"), "w", encoding="utf-8") as file:
            json.dump(merged, file)
        # A flick to the page's end carries its first action past the window's top edge, where it
        # no longer shows: the page is turned back to it, then to the import's choices.
        self.flick_past("Export Data", "push button")
        desktop.scroll_to("Export Data", "push button", DATA_PAGE, window=SETTINGS_WINDOW)
        self.import_file("Merge with existing", "merge.json", "Data merged successfully!")
        self.assert_summary_matches(merged)

        # Replaced: the first export's settings again, the merged ones gone.
        self.import_file("Replace all data", offered, "Data replaced successfully!")
        self.assert_summary_matches(document)

        # A backup leaves the backup folder as a copy of its archive.
        desktop.click("Backups", "page tab")
        desktop.click("Backup Now")
        desktop.find("Backup created successfully", "label", timeout=60)
        desktop.click("OK")
        desktop.press(desktop.find_starting("Manual, ", "list item"))
        desktop.find("Selected Backup", "label")
        copy = os.path.join(documents, "copy.qmbackup")
        desktop.click("Export")
        self.choose_file("Export Backup", "copy.qmbackup")
        archive = self.archives("manual")[0]
        with open(archive, "rb") as original:
            wanted = original.read()

        def copied():
            if not os.path.exists(copy):
                return False
            with open(copy, "rb") as file:
                return file.read() == wanted

        wait_until("the exported copy of the backup", copied, 30, 0.3, desktop._pump)
        self.assertEqual(desktop.quit_program(), 0)

    def test_a_restore_holds_sync_and_the_restored_mail_follows_the_mailbox(self):
        desktop = self.desktop
        self.start_connected()
        self.desktop.open_settings_page("Backups")
        desktop.click("Backup Now")
        desktop.find("Backup created successfully", "label", timeout=60)
        desktop.click("OK")

        # Another mail program archives a message after the backup.
        archived = fixture("office365", "inbox.json")["value"][0]["id"]
        self.assertEqual(self.graph(f"/v1.0/me/messages/{archived}/move", {"destinationId": "archive"}), 201)

        question = self.restore_latest_manual_backup()
        # Every account of the backup is still signed in: nobody is told otherwise.
        self.assertNotIn("re-authenticate", _safe(question.get_name))
        self.assertIn("your accounts stay signed in", _safe(question.get_name))
        fetches = len(self.control("/fetches")["fetches"])
        desktop.click("Restore", root=enclosing_dialog(question))

        # The main window's Sync waits while the restore runs, and a press starts nothing.
        sync = desktop.find("Sync", "push button", timeout=30, root=desktop.find(MAIN_WINDOW, "frame"))
        wait_until("Sync to be disabled", lambda: not sync.get_state_set().contains(desktop.Atspi.StateType.ENABLED),
                   20, 0.05, desktop._pump)
        _safe(lambda: sync.do_action(0))
        self.assertEqual(desktop.adopt_restarted_program(), 0)
        logged = self.logged()
        self.assertTrue(any(line.startswith("Restore completed successfully: ") for line in logged))
        self.assertFalse(any(line.startswith("Rolling back to emergency backup") for line in logged))
        self.assertEqual(len(self.control("/fetches")["fetches"]), fetches)

        # Restarted on the restored store, the program reconciles at once: the store holds
        # the mailbox's inbox, the archived message no longer in it.
        desktop.type_into(None, OWNER_PASSWORD, "password text", timeout=60)
        desktop.find(MAIN_WINDOW, "frame", timeout=60)
        wanted = {message["id"] for message in self.mailbox_inbox()}
        self.assertNotIn(archived, wanted)

        def in_step():
            stored = self.store()
            if stored is None:
                return False
            return {message for (_, message), row in stored.rows.items() if row["inInbox"]} == wanted

        wait_until("the store to hold the mailbox's inbox", in_step, 90, 1, desktop._pump)
        self.assertEqual(desktop.quit_program(), 0)

    def sync_help(self):
        """The main window's Sync button's help: the accounts and the range a sync fetches."""
        desktop = self.desktop
        sync = desktop.find("Sync", "push button", timeout=60, root=desktop.find(MAIN_WINDOW, "frame"))
        return _safe(sync.get_description) or ""

    def open_fetch_options(self):
        desktop = self.desktop
        desktop.click("Import", root=desktop.find(MAIN_WINDOW, "frame"))
        desktop.find("Import Settings", "label", timeout=30)

    def set_range_start(self, day):
        """In the open fetch options, types the day the manual range starts and leaves the field, as a
        user does; returns what the field then shows."""
        desktop = self.desktop
        field = desktop.click("From:", "text")
        before = field.get_text(0, -1)
        desktop.shortcut("Control_L", "a", window_title=MAIN_WINDOW)
        desktop.type_text(day.isoformat() + "\t", MAIN_WINDOW)
        wait_until("the range's first day to change", lambda: field.get_text(0, -1) != before, 20, 0.2,
                   desktop._pump)
        return field.get_text(0, -1)

    def wait_for_sync_help(self, wanted=None, unlike=None):
        """The Sync button's help once it is `wanted`, or once it differs from `unlike`."""
        shown = []

        def probe():
            shown[:] = [self.sync_help()]
            return shown[0] == wanted if wanted is not None else shown[0] != unlike

        try:
            wait_until("the Sync button's help", probe, 30, 0.3, self.desktop._pump)
        except AssertionError as error:
            raise AssertionError(f"{error}: it reads {shown[0]!r}") from None
        return shown[0]

    def test_a_restore_brings_back_the_range_the_user_set(self):
        desktop = self.desktop
        self.start_connected()
        today = datetime.date.today()
        automatic = self.sync_help()

        # The user fetches a range of their own, from five days back.
        self.open_fetch_options()
        desktop.click("Manual Range", "check box")
        chosen = self.set_range_start(today - datetime.timedelta(days=5))
        desktop.click("Done")
        backed_up = self.wait_for_sync_help(unlike=automatic)

        self.desktop.open_settings_page("Backups")
        desktop.click("Backup Now")
        desktop.find("Backup created successfully", "label", timeout=60)
        desktop.click("OK")
        desktop.close_window(SETTINGS_WINDOW)

        # Then changes it to start two days later.
        self.open_fetch_options()
        changed = self.set_range_start(today - datetime.timedelta(days=3))
        self.assertNotEqual(changed, chosen)
        desktop.click("Done")
        self.wait_for_sync_help(unlike=backed_up)

        self.desktop.open_settings_page("Backups")
        question = self.restore_latest_manual_backup()
        desktop.click("Restore", root=enclosing_dialog(question))
        self.assertEqual(desktop.adopt_restarted_program(), 0)

        # Started again, Sync and the fetch options name the backed-up range, the user's own.
        desktop.type_into(None, OWNER_PASSWORD, "password text", timeout=60)
        desktop.find(MAIN_WINDOW, "frame", timeout=60)
        self.wait_for_sync_help(wanted=backed_up)
        # Opened before start-up has read the settings, the options show the mode once it has.
        self.open_fetch_options()
        manual = desktop.find("Manual Range", "check box")
        wait_until(
            "the fetch options to show the user's mode",
            lambda: desktop._has_state(manual, desktop.Atspi.StateType.CHECKED),
            30,
            0.2,
        )
        self.assertEqual(desktop.find("From:", "text").get_text(0, -1), chosen)
        desktop.click("Done")
        self.assertEqual(desktop.quit_program(), 0)
        # Nothing written meanwhile replaced the stored choice.
        records = self.settings().get("importProgress") or {}
        self.assertTrue(records)
        self.assertFalse(any(record["smartImportEnabled"] for record in records.values()))

    def control(self, path, body=None):
        """The fake services' control endpoint's answer to a GET of `path`, or to a POST of `body` as JSON."""
        base = self.desktop.services_environment["QM_FAKE_SERVICES_CONTROL_URL"].rstrip("/")
        data = None if body is None else json.dumps(body).encode()
        request = urllib.request.Request(base + path, data=data, method="GET" if body is None else "POST")
        with urllib.request.urlopen(request, timeout=10) as answer:
            return json.load(answer)

    def mailbox_inbox(self):
        return [m for m in self.control("/mailbox")["office365"]["messages"] if m["folder"] == "inbox"]

    def test_backup_now_and_a_restore_that_starts_the_program_again(self):
        desktop = self.desktop
        address = fixture("office365", "profile.json")["mail"]
        mail = f"{len(fixture('office365', 'inbox.json')['value'])} emails in the inbox"
        desktop.start_program()
        desktop.find(MAIN_WINDOW, "frame", timeout=60)
        # Nobody opened the backups settings.
        wait_until(
            "the nightly backup to be scheduled",
            lambda: any(line.startswith("Backup scheduled for:") for line in self.logged()),
            30,
            0.5,
        )

        self.assertEqual(self.connect_and_sync(), mail)

        self.desktop.open_settings_page("Backups")
        desktop.find("No Backups Yet", "label")
        desktop.click("Backup Now")
        desktop.find("Backup created successfully", "label", timeout=60)
        desktop.click("OK")
        desktop.find_starting("Manual, ", "list item")
        self.assertEqual(len(self.archives("manual")), 1)

        # What the restore must bring back goes first.
        desktop.click("Accounts", "page tab")
        desktop.click(f"Remove {address}")
        desktop.click("Remove")
        desktop.find("0 accounts connected", "label", timeout=30)

        desktop.click("Backups", "page tab")
        row = desktop.find_starting("Manual, ", "list item")
        desktop.press(row)
        desktop.find("Selected Backup", "label")
        desktop.click("Restore")
        question = desktop.find_starting("This will replace all current data", "label")
        desktop.click("Restore", root=enclosing_dialog(question))

        self.assertEqual(desktop.adopt_restarted_program(), 0)
        self.assertTrue(any(line.startswith("Restore completed successfully: ") for line in self.logged()))
        desktop.type_into(None, OWNER_PASSWORD, "password text", timeout=60)
        desktop.find(MAIN_WINDOW, "frame", timeout=60)
        desktop.find_starting(mail, "label", timeout=60)
        self.desktop.open_settings_page("Backups")
        desktop.find_starting("Manual, ", "list item", timeout=30)
        desktop.find_starting("Emergency, ", "list item")
        self.assertEqual(len(self.archives("emergency")), 1)
        self.assertEqual(desktop.quit_program(), 0)

    # -- account ids the settings cannot serve ----------------------------------

    def start_with_both_accounts(self):
        """The program with both fake accounts synced, the Office 365 inbox holding a message of a mailing
        list besides; returns {address: account id} and the list's count line."""
        desktop = self.desktop
        desktop.start_program()
        desktop.find(MAIN_WINDOW, "frame", timeout=60)
        desktop.add_account("Office 365", OFFICE365_ADDRESS)
        desktop.add_account("Gmail", GMAIL_ADDRESS)
        self.control("/message?account=office365", LIST_MAIL)
        count = len(fixture("office365", "inbox.json")["value"]) + len(fixture("gmail", "inbox.json")["messages"]) + 1
        desktop.click("Sync")
        desktop.find_starting(f"{count} emails in 2 inboxes", "label", timeout=90)
        ids = {account["email"]: account["id"].upper() for account in self.settings()["accounts"]}
        self.assertEqual(set(ids), {OFFICE365_ADDRESS, GMAIL_ADDRESS})
        return ids, count

    def settings(self):
        return read_settings(self.desktop.settings_path())

    def owners(self):
        """The account ids of every stored message and task, and the ids of the messages."""
        path = os.path.join(self.data_folder(), "QuillmarshModel.sqlite")
        with sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=30) as store:
            mail = store.execute("SELECT providerAccountId, id FROM EmailEntity").fetchall()
            tasks = store.execute("SELECT providerAccountId FROM TaskEntity").fetchall()
        return {row[0].upper() for row in mail + tasks}, {row[1] for row in mail}, len(tasks)

    def assert_accounts_whole(self, ids, tasks):
        """Both accounts under their ids, signed in, their tokens in the keyring tied to their provider,
        and every message (the mailing list's too) and every task with one of them."""
        accounts = self.settings()["accounts"]
        self.assertEqual({account["email"]: account["id"].upper() for account in accounts}, ids)
        self.assertEqual(len(accounts), 2)
        self.assertTrue(all(account["isAuthenticated"] for account in accounts), accounts)
        for address, provider in ((OFFICE365_ADDRESS, "Office 365"), (GMAIL_ADDRESS, "Gmail")):
            kept = json.loads(self.desktop.keyring_token(f"{ids[address]}.refreshToken"))
            self.assertEqual(kept["provider"], provider)
        owners, messages, task_count = self.owners()
        self.assertLessEqual(owners, set(ids.values()))
        self.assertIn(LIST_MAIL["id"], messages)
        self.assertEqual(task_count, tasks)

    def assert_each_renewal_goes_to_its_provider(self, count):
        """Every access token is refused: both accounts renew theirs, each at its own provider, and sync."""
        desktop = self.desktop
        self.control("/expire-tokens", {})
        self.control("/messages?account=gmail&count=1", {})
        desktop.click("Sync", root=desktop.find(MAIN_WINDOW, "frame"))
        desktop.find_starting(f"{count + 1} emails in 2 inboxes", "label", timeout=90)
        self.assertEqual(self.control("/foreign-refresh-tokens"), {"office365": 0, "gmail": 0})

    def test_imported_settings_with_one_id_for_two_accounts_or_none_keep_both_whole(self):
        desktop = self.desktop
        ids, count = self.start_with_both_accounts()
        _, _, tasks = self.owners()
        desktop.open_settings_page("Data")
        desktop.click("Export Data")
        dialog, field = self.file_dialog("Export Data")
        offered = field.get_text(0, -1)
        desktop.press(field)
        desktop.type_text("\n", "Export Data")
        self.wait_closed(dialog, "Export Data")
        desktop.find(f"Data exported successfully to:\n{offered}", "label", timeout=30)
        desktop.click("OK")
        with open(os.path.join(desktop.documents_folder(), offered), encoding="utf-8") as file:
            document = json.load(file)

        # The Gmail entry carries the Office 365 account's id.
        one_id = copy.deepcopy(document)
        for entry in one_id["accounts"]:
            entry["id"] = ids[OFFICE365_ADDRESS]
        with open(os.path.join(desktop.documents_folder(), "one-id.json"), "w", encoding="utf-8") as file:
            json.dump(one_id, file)
        said = self.import_file("Replace all data", "one-id.json", "Data replaced successfully!")
        # Both accounts stay signed in here: nobody is asked to sign in again, nor told of ids.
        self.assertNotIn("re-authentication", said)
        self.assertNotIn(" id", said)
        self.assert_accounts_whole(ids, tasks)
        desktop.close_window(SETTINGS_WINDOW)
        self.assert_each_renewal_goes_to_its_provider(count)

        # The Office 365 entry carries no id at all.
        no_id = copy.deepcopy(document)
        for entry in no_id["accounts"]:
            if entry["email"] == OFFICE365_ADDRESS:
                del entry["id"]
        with open(os.path.join(desktop.documents_folder(), "no-id.json"), "w", encoding="utf-8") as file:
            json.dump(no_id, file)
        desktop.open_settings_page("Data")
        said = self.import_file("Replace all data", "no-id.json", "Data replaced successfully!")
        self.assertNotIn("re-authentication", said)
        self.assertNotIn(" id", said)
        self.assert_accounts_whole(ids, tasks)

        # The next start's pass over orphaned mail finds none to delete.
        self.assertEqual(desktop.quit_program(), 0)
        desktop.start_program("quillmarsh-again")
        desktop.type_into(None, OWNER_PASSWORD, "password text", timeout=60)
        desktop.find_starting(f"{count + 1} emails in 2 inboxes", "label", timeout=90)
        self.assert_accounts_whole(ids, tasks)
        self.assertFalse([line for line in self.logged() if "could not be matched to any active account" in line])
        self.assertEqual(desktop.quit_program(), 0)

    def rewrite_backup_settings(self, edit):
        """Edits the settings document inside the one manual backup, and the manifest's hash and size
        of the archive with it, as someone who knows the format would."""
        archive = self.archives("manual")[0]
        with zipfile.ZipFile(archive) as source:
            entries = [(info, source.read(info)) for info in source.infolist()]
        rewritten = archive + ".edited"
        with zipfile.ZipFile(rewritten, "w", zipfile.ZIP_DEFLATED) as target:
            for info, data in entries:
                if info.filename == "settings.json":
                    settings = json.loads(data)
                    edit(settings)
                    data = json.dumps(settings, indent=2).encode()
                target.writestr(info.filename, data)
        os.chmod(rewritten, 0o600)
        os.replace(rewritten, archive)
        with open(archive, "rb") as file:
            digest = hashlib.sha256(file.read()).hexdigest()
        manifest_path = os.path.join(self.data_folder(), "Backups", "manifest.json")
        with open(manifest_path, encoding="utf-8") as file:
            manifest = json.load(file)
        for entry in manifest["backups"]:
            if entry["filename"] == os.path.basename(archive):
                entry["sha256Hash"] = digest
                entry["fileSize"] = os.path.getsize(archive)
        with open(manifest_path, "w", encoding="utf-8") as file:
            json.dump(manifest, file)

    def test_a_restore_whose_settings_name_one_id_twice_or_none_keeps_both_whole(self):
        desktop = self.desktop
        ids, count = self.start_with_both_accounts()
        _, _, tasks = self.owners()
        desktop.open_settings_page("Backups")
        desktop.click("Backup Now")
        desktop.find("Backup created successfully", "label", timeout=60)
        desktop.click("OK")
        self.assertEqual(desktop.quit_program(), 0)

        # The backup's Office 365 entry carries no id, its Gmail entry the Office 365 account's.
        def edit(settings):
            for entry in settings["accounts"]:
                if entry["email"] == OFFICE365_ADDRESS:
                    del entry["id"]
                else:
                    entry["id"] = ids[OFFICE365_ADDRESS]

        self.rewrite_backup_settings(edit)
        desktop.start_program("quillmarsh-again")
        desktop.type_into(None, OWNER_PASSWORD, "password text", timeout=60)
        desktop.find(MAIN_WINDOW, "frame", timeout=60)
        desktop.open_settings_page("Backups")
        question = self.restore_latest_manual_backup()
        self.assertNotIn("sign in again", _safe(question.get_name))
        self.assertIn("your accounts stay signed in", _safe(question.get_name))
        desktop.click("Restore", root=enclosing_dialog(question))

        self.assertEqual(desktop.adopt_restarted_program(), 0)
        self.assertTrue(any(line.startswith("Restore completed successfully: ") for line in self.logged()))
        desktop.type_into(None, OWNER_PASSWORD, "password text", timeout=60)
        desktop.find_starting(f"{count} emails in 2 inboxes", "label", timeout=90)
        # Both accounts go on here as they were: the restore has nothing to tell of them.
        self.assertIsNone(desktop._search(desktop.application(), "Backup Restored", None))
        self.assert_accounts_whole(ids, tasks)
        self.assert_each_renewal_goes_to_its_provider(count)
        self.assert_accounts_whole(ids, tasks)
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
