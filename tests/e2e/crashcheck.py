"""What the crash test reads and compares: the program's store and settings, and the fake mailboxes.

The program's store is read with SQLite (read-only, so that reading never
changes it), its settings from preferences.json, and the mailboxes from the
fake services' control endpoint (GET /mailbox). `Comparison` checks them
against each other and says exactly what differs.
"""

import base64
import contextlib
import datetime
import hashlib
import json
import os
import sqlite3
import urllib.parse
import urllib.request

# The names the program writes into a mailbox: its category, and each secondary label.
CATEGORY_PREFIX = "Quillmarsh-"
LABEL_PREFIX = "QM-"
# Stored dates count seconds from 2001-01-01 (UTC).
REFERENCE_DATE = datetime.datetime(2001, 1, 1, tzinfo=datetime.timezone.utc)
# How many ids a failure lists before it only counts.
SHOWN = 25

INTEGRITY = "the store passes PRAGMA integrity_check"
STORED_ONCE = "every mailbox message is stored exactly once"
CATEGORIES = "every stored category is the one on the mailbox"
POSITIONS = "the feed positions are consistent with the stored mail"
QUIT = "the last run ends with exit status 0 when its windows are closed"
# Every check, in the order they are reported.
CHECKS = (INTEGRITY, STORED_ONCE, CATEGORIES, POSITIONS, QUIT)


def control(base, path, post=False):
    """The fake services' control endpoint's JSON answer."""
    url = base.rstrip("/") + path
    request = urllib.request.Request(url, data=b"" if post else None, method="POST" if post else "GET")
    with urllib.request.urlopen(request, timeout=30) as answer:
        return json.load(answer)


def reference_seconds(moment):
    return (moment - REFERENCE_DATE).total_seconds()


def settings_value(value):
    """A value of preferences.json as the program reads it."""
    kind, raw = value["type"], value["value"]
    if kind == "data":
        return json.loads(base64.b64decode(raw))
    if kind == "integer":
        return int(raw)
    return raw


def settings_entry(value):
    """The preferences.json form of a plain value; lists and dicts are kept as JSON data."""
    if isinstance(value, bool):
        return {"type": "bool", "value": value}
    if isinstance(value, int):
        return {"type": "integer", "value": str(value)}
    if isinstance(value, float):
        return {"type": "double", "value": value}
    if isinstance(value, str):
        return {"type": "string", "value": value}
    encoded = json.dumps(value, separators=(",", ":")).encode()
    return {"type": "data", "value": base64.b64encode(encoded).decode()}


def write_settings(path, values):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    document = {"version": 1, "values": {key: settings_entry(value) for key, value in values.items()}}
    with open(path, "w", encoding="utf-8") as file:
        json.dump(document, file, indent=1)


def read_settings(path):
    """The program's settings, decoded; {} while there are none or while the file is being replaced."""
    try:
        with open(path, encoding="utf-8") as file:
            values = json.load(file)["values"]
    except (OSError, ValueError, KeyError):
        return {}
    decoded = {}
    for key, value in values.items():
        try:
            decoded[key] = settings_value(value)
        except (ValueError, KeyError, TypeError):
            decoded[key] = None
    return decoded


class StoredMail:
    """The rows of the store's mail table: (account id in upper case, message id) to what is stored."""

    def __init__(self, rows, duplicates):
        self.rows = rows
        self.duplicates = duplicates

    @staticmethod
    def read(path):
        """The stored mail, or None while the store cannot be read (not made yet, or busy)."""
        if not os.path.exists(path):
            return None
        try:
            with contextlib.closing(sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=5)) as store:
                found = store.execute(
                    "SELECT providerAccountId, id, category, secondaryLabels, inInbox FROM EmailEntity"
                ).fetchall()
        except sqlite3.Error:
            return None
        rows, duplicates = {}, []
        for account, message, category, labels, in_inbox in found:
            key = (account.upper(), message)
            if key in rows:
                duplicates.append(key)
            rows[key] = {
                "category": category or None,
                "labels": tuple(json.loads(labels)) if labels else (),
                "inInbox": in_inbox,
            }
        return StoredMail(rows, duplicates)


def integrity(path):
    """The answer of PRAGMA integrity_check, or why the store could not be opened."""
    try:
        with contextlib.closing(sqlite3.connect(f"file:{path}?mode=ro", uri=True, timeout=30)) as store:
            return ", ".join(row[0] for row in store.execute("PRAGMA integrity_check").fetchall())
    except sqlite3.Error as error:
        return f"cannot be opened: {error}"


def listed(ids):
    ids = sorted(ids)
    shown = ", ".join(str(i) for i in ids[:SHOWN])
    return f"{shown}, and {len(ids) - SHOWN} more" if len(ids) > SHOWN else shown


class Mailbox:
    """One account's messages on the fake services, as the control endpoint lists them."""

    def __init__(self, provider, account_id, listing):
        self.provider = provider
        self.account_id = account_id.upper()
        self.listing = listing
        self.messages = {message["id"]: message for message in listing["messages"]}

    def program_names(self, message_id):
        """The program's category and labels on the message: Outlook categories or Gmail label names."""
        message = self.messages[message_id]
        names = message["categories"] if self.provider == "office365" else message["labels"]
        return sorted(name for name in names if name.startswith((CATEGORY_PREFIX, LABEL_PREFIX)))


def stored_names(row):
    names = [CATEGORY_PREFIX + row["category"]] if row["category"] else []
    return sorted(names + [LABEL_PREFIX + label for label in row["labels"]])


class Comparison:
    """The store, the settings and the mailboxes at one moment, compared."""

    def __init__(self, store, settings, mailboxes, graph_url):
        self.store = store
        self.settings = settings
        self.mailboxes = mailboxes
        self.graph_url = graph_url.rstrip("/")
        self.states = settings.get("backgroundSyncStates") or {}

    def failures(self):
        """{check: [what differs]}; a check that holds has no entry."""
        found = {}
        for name, check in ((STORED_ONCE, self.stored_once), (CATEGORIES, self.categories),
                            (POSITIONS, self.positions)):
            problems = check()
            if problems:
                found[name] = problems
        return found

    def _stored(self, mailbox):
        return {message: row for (account, message), row in self.store.rows.items() if account == mailbox.account_id}

    def stored_once(self):
        problems = [f"stored more than once: {listed(self.store.duplicates)}"] if self.store.duplicates else []
        known = {mailbox.account_id for mailbox in self.mailboxes}
        strangers = [key for key in self.store.rows if key[0] not in known]
        if strangers:
            problems.append(f"stored under no account: {listed(f'{a}/{m}' for a, m in strangers)}")
        for mailbox in self.mailboxes:
            stored = self._stored(mailbox)
            missing = set(mailbox.messages) - set(stored)
            extra = set(stored) - set(mailbox.messages)
            if missing:
                problems.append(f"{mailbox.provider}: {len(missing)} missing: {self._described(mailbox, missing)}")
            if extra:
                problems.append(f"{mailbox.provider}: {len(extra)} stored but in no mailbox: {listed(extra)}")
        return problems

    def _described(self, mailbox, ids):
        """The ids, with when each was received and where it lies against the account's feed position."""
        behind = self._behind_position(mailbox)
        parts = []
        for message_id in sorted(ids)[:SHOWN]:
            message = mailbox.messages[message_id]
            note = f"{message_id} ({message['folder']}, received {message['received']}"
            if message_id in behind:
                note += ", behind the stored feed position: no feed will bring it"
            parts.append(note + ")")
        more = f", and {len(ids) - SHOWN} more" if len(ids) > SHOWN else ""
        return "; ".join(parts) + more

    def _behind_position(self, mailbox):
        state = self.states.get(mailbox.account_id, {})
        if mailbox.provider == "gmail":
            position = state.get("gmailHistoryId")
            if position is None:
                return set()
            return {i for i, m in mailbox.messages.items() if m.get("historyId") and int(m["historyId"]) <= position}
        behind = set()
        for folder, key in (("inbox", "office365DeltaLink"), ("sent", "office365SentItemsDeltaLink")):
            token = _delta_token(state.get(key))
            if token is None:
                continue
            for message_id, message in mailbox.messages.items():
                if message["folder"] == folder and message.get("deltaState", token + 1) <= token:
                    behind.add(message_id)
        return behind

    def categories(self):
        problems = []
        for mailbox in self.mailboxes:
            stored = self._stored(mailbox)
            differing = []
            for message_id in sorted(set(stored) & set(mailbox.messages)):
                mine, theirs = stored_names(stored[message_id]), mailbox.program_names(message_id)
                if mine != theirs:
                    differing.append(f"{message_id}: store {mine or 'nothing'}, mailbox {theirs or 'nothing'}")
            if differing:
                more = f"; and {len(differing) - SHOWN} more" if len(differing) > SHOWN else ""
                problems.append(f"{mailbox.provider}: {len(differing)} differ: {'; '.join(differing[:SHOWN])}{more}")
            uncategorised = [i for i, row in stored.items() if not row["category"] and row["inInbox"] != 0]
            if uncategorised:
                problems.append(f"{mailbox.provider}: {len(uncategorised)} inbox messages stored without a category: "
                                f"{listed(uncategorised)}")
        return problems

    def positions(self):
        problems = []
        for mailbox in self.mailboxes:
            state = self.states.get(mailbox.account_id)
            if state is None:
                problems.append(f"{mailbox.provider}: no sync record for account {mailbox.account_id}")
                continue
            if not state.get("deltaEnabled", True):
                problems.append(f"{mailbox.provider}: the change feed is off (date windows only)")
            if mailbox.provider == "gmail":
                problems += self._gmail_position(mailbox, state)
            else:
                problems += self._graph_positions(mailbox, state)
            stored = self._stored(mailbox)
            lost = sorted(self._behind_position(mailbox) - set(stored))
            if lost:
                problems.append(f"{mailbox.provider}: {len(lost)} messages lie behind the stored feed position but "
                                f"are not stored: {listed(lost)}")
        return problems

    def _gmail_position(self, mailbox, state):
        position = state.get("gmailHistoryId")
        current = int(mailbox.listing["historyId"])
        if position is None:
            return ["gmail: no history id stored"]
        if position > current:
            return [f"gmail: the stored history id {position} is beyond the mailbox's current {current}"]
        return []

    def _graph_positions(self, mailbox, state):
        problems = []
        latest = mailbox.listing.get("deltaStates", {})
        for feed, key in (("inbox", "office365DeltaLink"), ("sentitems", "office365SentItemsDeltaLink")):
            link = state.get(key)
            if link is None:
                problems.append(f"office365: no {feed} delta link stored")
                continue
            parts = urllib.parse.urlsplit(link)
            expected = f"/v1.0/me/mailFolders/{feed}/messages/delta"
            token = _delta_token(link)
            if f"{parts.scheme}://{parts.netloc}" != self.graph_url or parts.path != expected or token is None:
                problems.append(f"office365: the {feed} delta link {link!r} is no delta link of this mailbox's {feed}")
            elif feed not in latest or token > latest[feed]:
                problems.append(f"office365: the {feed} delta link {link!r} is beyond the feed's latest state "
                                f"{latest.get(feed)}")
        return problems


def _delta_token(link):
    if not link:
        return None
    values = urllib.parse.parse_qs(urllib.parse.urlsplit(link).query).get("$deltatoken")
    return int(values[0]) if values and values[0].isdigit() else None


def fingerprint(store, settings, mailbox_listing):
    """A digest of the work a sync pass of the program does: the mail, the categories, the history import.

    Feed positions and time stamps are left out: every pass moves them, whether
    or not anything changed.
    """
    digest = hashlib.sha256()
    rows = sorted((key, row["category"], row["labels"]) for key, row in (store.rows.items() if store else []))
    digest.update(repr(rows).encode())
    progress = settings.get("importProgress") or {}
    imported = sorted((key, entry.get("oldestImportedDate"), repr(entry.get("importedRanges")))
                      for key, entry in progress.items())
    digest.update(repr(imported).encode())
    for provider in ("office365", "gmail"):
        messages = mailbox_listing[provider]["messages"]
        digest.update(repr(sorted((m["id"], m.get("categories"), m.get("labels")) for m in messages)).encode())
    return digest.hexdigest()
