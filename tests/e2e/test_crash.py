"""Crash test: the real program, killed at random moments, keeps the mail whole and in step.

Runs the real program over a generated mailbox of a few thousand messages on
the fake services, kills it with SIGKILL at random moments of its first sync,
its categorisation and its write-back, and starts it again each time; new
mail arrives meanwhile, in the inbox and, once the feeds are set up, in the
sent mail. A last run is then left to finish its work: until everything
checks out, or until a whole sync pass of the program changes nothing. Then:

  - the store opens and passes PRAGMA integrity_check;
  - every mailbox message is stored exactly once, none missing, none from nowhere;
  - every stored category (and secondary label) is the one on the mailbox;
  - the feed positions are consistent with the stored mail;
  - the last run, its windows closed, ends with exit status 0: a crash as
    the program ends fails the test.

Each failing check says exactly what differs. The seed is printed first:
the same seed, rounds and message count replay the same mailbox and the same
choices of kill moments (the moments themselves depend on timing).

The program signs in through settings and keyring items made here (two
accounts, their refresh tokens sealed under a master key of ours) and is
unlocked by typing the owner's password into its lock screen on a virtual
display; its background sync does the rest. Runs under
tests/support/with-private-secret-service with QM_QUILLMARSH and
QM_FAKE_SERVICES; exits 77 where this cannot be set up.

  test_crash.py [--rounds 3] [--seed S] [--messages 2000] [--days 6] [--faults] [--restore] [--keep]

With --days beyond 6, the older mail comes through the history import; with
--faults, each round also meets one failure of the services (access tokens
refused before they expire, write-backs answered 429 with Retry-After, a
read answered 503). With --restore, after the rounds the user makes a backup
with Backup Now, new mail arrives, and while its write-back is held by 429s
the user restores that backup through the backups settings; the program
starts itself again, is killed, and the last run follows. The suite runs
three CI forms (ctest -R e2e_crash): the plain one, "--days 30 --faults" and
"--restore", each of the last two from a fixed seed. By hand, from the
build folder:

  QM_QUILLMARSH=src/app/quillmarsh QM_FAKE_SERVICES=tests/quillmarsh-fake-services \\
  QM_PRIVATE_SECRET_SERVICE_SECONDS=7000 ../tests/support/with-private-secret-service \\
  /usr/bin/python3 ../tests/e2e/test_crash.py --rounds 20
"""

import argparse
import datetime
import os
import random
import re
import signal
import sys
import time
import urllib.parse
import uuid

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import crashcheck  # noqa: E402
from crashlog import ProgramLog  # noqa: E402
from desktop import OWNER_PASSWORD, SKIP, Desktop, Unavailable, enclosing_dialog  # noqa: E402

PHASES = ("sync", "categorisation", "write-back")
# The program's log lines, by their start, that mark progress in each phase.
PHASE_EVENTS = {
    "sync": ("Creating new email", "Starting batch save", "Saved ", "Fetched ", "Bootstrapped", "Delta sync for"),
    "categorisation": ("Categorizing email", "Background categorized"),
    "write-back": (
        "Successfully applied",
        "Successfully created",
        "Creating new Office 365 category",
        "Creating new Gmail label",
    ),
}
# A sync pass in which every account ran: one that skipped an account in its
# backoff, or failed one, says nothing of whether the mail has settled.
PASS_COMPLETE = re.compile(r"Incremental sync complete: (\d+) succeeded, 0 failed, 0 skipped\b")
# What --faults makes fail: (service, method, path pattern).
THROTTLED_WRITES = (
    ("graph", "PATCH", "/v1\\.0/me/messages/.+"),
    ("gmail", "POST", "/gmail/v1/users/me/messages/.+/modify"),
)
FAILING_READS = (
    ("graph", "GET", "/v1\\.0/me/mailFolders/inbox/messages(/delta)?"),
    ("gmail", "GET", "/gmail/v1/users/me/(messages|history)"),
)
ROUND_SECONDS = 150
# What a restore form throttles: Gmail's write-back. A background write answered
# 429 stays pending for a later pass, each pass trying it once, so the limit is
# counted in a few answers: the write is held as the restore comes, and the
# last run's passes get through.
HELD_WRITE_BACK = ("gmail", "POST", "/gmail/v1/users/me/messages/.+/modify", 429, 2, 8)
# What a run stopped by a restore must not log once the restore has completed.
AFTER_RESTORE = ("Background categorized", "Starting background categorization", "Continuous categorization")
KILL_JITTER_SECONDS = 0.3
START_SECONDS = 120
SETTLE_POLL_SECONDS = 2
# How much of a badly ended last run's output a failure shows.
QUIT_OUTPUT_LINES = 30


class CrashRun:
    def __init__(self, arguments, seed):
        self.arguments = arguments
        self.random = random.Random(seed)
        fake_arguments = ["--generate", str(arguments.messages), "--seed", str(seed), "--days", str(arguments.days)]
        self.desktop = Desktop(
            os.environ["QM_QUILLMARSH"], os.environ["QM_FAKE_SERVICES"], arguments.restore, fake_arguments
        )
        self.accounts = {}
        self.environment = None
        self.log = None
        self.notes = []
        # How the last run ended when its windows were closed: its status and its output.
        self.quit_outcome = None

    # -- set-up ---------------------------------------------------------------

    def prepare(self):
        self.desktop.start()
        self.environment = self.desktop.program_environment()
        data = os.path.join(self.environment["XDG_DATA_HOME"], "Quillmarsh")
        self.store_path = os.path.join(data, "QuillmarshModel.sqlite")
        self.settings_path = os.path.join(self.environment["XDG_CONFIG_HOME"], "Quillmarsh", "preferences.json")
        self.log = ProgramLog(os.path.join(data, "Logs", "quillmarsh-log.jsonl"))
        listing = self.control("/mailbox")
        self.accounts = {
            "office365": (self._account_id(), listing["office365"]["address"]),
            "gmail": (self._account_id(), listing["gmail"]["address"]),
        }
        self.desktop.keyring_store("masterKey", bytes(self.random.getrandbits(8) for _ in range(32)))
        for account_id, _ in self.accounts.values():
            self.desktop.keyring_seal(f"{account_id}.refreshToken", "refresh-1")
        crashcheck.write_settings(self.settings_path, self._settings())

    def _account_id(self):
        return str(uuid.UUID(int=self.random.getrandbits(128), version=4)).upper()

    def _settings(self):
        """Two signed-in accounts, their history wanted back to the oldest message, the machine gates open.

        The first sync fetches the last seven days; with no older mail, the
        history import is recorded as done, else it has the rest to fetch.
        The load gates are opened because the test machine is shared and
        busy; the Ollama process check is off because the fake Ollama, though
        on this machine, is no process named "ollama".
        """
        now = datetime.datetime.now(datetime.timezone.utc)
        providers = {"office365": "Office 365", "gmail": "Gmail"}
        accounts = [
            {"id": account_id, "email": address, "provider": providers[name], "displayName": "Ada Lovelace",
             "isAuthenticated": True}
            for name, (account_id, address) in self.accounts.items()
        ]
        # Mail of the last week comes with the first sync; older mail through the history import.
        wanted_from = crashcheck.reference_seconds(now - datetime.timedelta(days=self.arguments.days + 1))
        imported_to = crashcheck.reference_seconds(now) if self.arguments.days > 6 else wanted_from
        progress = {
            account_id: {"accountId": account_id, "importFromDate": wanted_from, "oldestImportedDate": imported_to,
                         "importedRanges": [], "smartImportEnabled": True}
            for account_id, _ in self.accounts.values()
        }
        sync = {
            "incrementalIntervalSeconds": 60, "fullReconciliationIntervalSeconds": 3600,
            "deepSyncIntervalSeconds": 86400, "minBatteryPercent": 0, "maxCpuPercent": 100.0,
            "maxMemoryPercent": 100.0, "checkOllamaAvailability": False, "maxConcurrentOllamaRequests": 2,
            "deferIfOllamaActive": False, "recentStatusCheckBatchSize": 50, "historicalWindowCheckBatchSize": 500,
            "historicalWindowDays": 30, "isEnabled": True,
        }
        return {
            "accounts": accounts,
            "masterKeyMigrationVersion": 2,
            "hasCompletedOnboarding": True,
            "needsInitialSync": False,
            "automaticBackupsEnabled": False,
            "importProgress": progress,
            "backgroundSyncConfig": sync,
        }

    def close(self):
        if self.arguments.keep:
            print(f"Kept the run's folder: {self.desktop.folder}", flush=True)
            for process in reversed(self.desktop.processes):
                process.stop()
            return
        self.desktop.close()

    # -- the fake services and the program ------------------------------------------

    def control(self, path, post=False):
        return crashcheck.control(self.desktop.services_environment["QM_FAKE_SERVICES_CONTROL_URL"], path, post)

    def add_mail(self, when, most=3):
        """New messages, at random: inbox mail always may come; sent mail once the feeds are set up."""
        added = []
        for provider in ("office365", "gmail"):
            if self.random.random() < 0.6:
                count = self.random.randint(1, most)
                self.control(f"/messages?account={provider}&count={count}", post=True)
                added.append(f"{count} to {provider}'s inbox")
        if self._feeds_set_up() and self.random.random() < 0.4:
            provider = self.random.choice(("office365", "gmail"))
            self.control(f"/messages?account={provider}&count=1&folder=sent", post=True)
            added.append(f"1 to {provider}'s sent mail")
        if added:
            print(f"  {when}: new mail: {', '.join(added)}", flush=True)

    def inject_fault(self):
        """One failure of the services, at random: refused access tokens, throttled write-backs, or a failing read."""
        kind = self.random.choice(("expire", "throttle", "fail"))
        if kind == "expire":
            self.control("/expire-tokens", post=True)
            print("  fault: every access token given so far is refused", flush=True)
            return
        if kind == "throttle":
            service, method, path = self.random.choice(THROTTLED_WRITES)
            status, times, extra = 429, self.random.randint(1, 3), f"&retryAfter={self.random.randint(1, 2)}"
        else:
            service, method, path = self.random.choice(FAILING_READS)
            status, times, extra = 503, 1, ""
        query = urllib.parse.urlencode({"service": service, "method": method, "path": path, "status": status})
        self.control(f"/fail?{query}&times={times}{extra}", post=True)
        print(f"  fault: the next {times} {method} {path} of {service} get {status}", flush=True)

    def _feeds_set_up(self):
        states = crashcheck.read_settings(self.settings_path).get("backgroundSyncStates") or {}
        office, gmail = (states.get(self.accounts[name][0], {}) for name in ("office365", "gmail"))
        return bool(office.get("office365SentItemsDeltaLink") and gmail.get("gmailHistoryId"))

    def start_program(self, name):
        """Starts the program and unlocks it; tries a second start when the typed password went astray."""
        for attempt in (1, 2):
            self.log.skip()
            app = self.desktop.start_program(f"{name}-{attempt}" if attempt > 1 else name)
            if self._unlock(app):
                return app
            self._kill(app)
            self.notes.append(f"{name}: the password did not reach the lock screen; started again")
        raise AssertionError(f"{name}: the program could not be unlocked:\n{app.log()}")

    def _unlock(self, app):
        self.log.wait_for(app, "Biometrics not available", START_SECONDS)
        self.desktop.wait_for_window("Quillmarsh", START_SECONDS)
        self.desktop.type_text(OWNER_PASSWORD + "\n", "Quillmarsh")
        outcome = self.log.wait_for(app, ("Device passcode authentication successful", "Failed to unlock"), 30,
                                    required=False)
        return outcome is not None and outcome.startswith("Device")

    def _kill(self, app):
        if app.running():
            os.kill(app.pid, signal.SIGKILL)
        app.popen.wait(timeout=30)

    # -- rounds ---------------------------------------------------------------------

    def remaining_work(self):
        store = crashcheck.StoredMail.read(self.store_path)
        listing = self.control("/mailbox")
        total = sum(len(listing[name]["messages"]) for name in ("office365", "gmail"))
        rows = store.rows.values() if store else []
        uncategorised = sum(1 for row in rows if not row["category"])
        return {"sync": max(0, total - len(rows)), "categorisation": uncategorised, "write-back": uncategorised}

    def round(self, number, phase):
        app = self.start_program(f"quillmarsh-round-{number}")
        # Enough to keep every phase busy in rounds after the first sync.
        self.add_mail("at the start", most=30)
        if self.arguments.faults:
            self.inject_fault()
        work = self.remaining_work()
        if work[phase] == 0:
            phase = next((p for p in PHASES if work[p] > 0), "any")
        events = PHASE_EVENTS.get(phase, ("",))
        target = self.random.randint(1, max(1, min(work.get(phase, 50), 400 if phase == "sync" else 120)))
        started = time.monotonic()
        seen = self.log.count_until(app, events, target, ROUND_SECONDS)
        if self.random.random() < 0.5:
            self.add_mail("just before the kill")
        # Not a wait for anything: the log is read in bursts, and a random
        # moment after the event reaches inside transactions and requests.
        time.sleep(self.random.uniform(0, KILL_JITTER_SECONDS))
        self._kill(app)
        integrity = crashcheck.integrity(self.store_path) if os.path.exists(self.store_path) else "ok"
        where = f"after {seen} {phase} events (aiming at event {target})"
        if seen < target:
            where = f"at its time limit, {seen} {phase} events seen (aiming at event {target})"
        print(f"round {number}: killed {time.monotonic() - started:.1f} s in, {where}; store: {integrity}", flush=True)
        if integrity != "ok":
            self.notes.append(f"round {number}: the killed program's store failed its integrity check: {integrity}")

    # -- a restore during a held write-back -----------------------------------------

    def restore_during_held_write_back(self):
        """Backup Now, then new mail whose write-back Gmail holds with 429s, and a restore of that backup meanwhile.

        The restore stops what runs and waits for it; nothing it stopped may
        log after "Restore completed". The program starts itself again on
        the restored store and is killed once unlocked.
        """
        app = self.start_program("quillmarsh-restore")
        desktop = self.desktop
        deadline = time.monotonic() + ROUND_SECONDS * 2
        while self.remaining_work()["sync"] > 0 and time.monotonic() < deadline:
            time.sleep(SETTLE_POLL_SECONDS)
        self.desktop.open_settings_page("Backups", timeout=30)
        desktop.click("Backup Now")
        desktop.find("Backup created successfully", "label", timeout=180)
        desktop.click("OK")
        print("restore: a backup was made", flush=True)

        service, method, path, status, times, wait = HELD_WRITE_BACK
        self.control("/messages?account=gmail&count=3", post=True)
        query = urllib.parse.urlencode({"service": service, "method": method, "path": path, "status": status})
        self.control(f"/fail?{query}&times={times}&retryAfter={wait}", post=True)
        # A background write answered 429 is left pending for a later pass; a
        # write the user asked for waits the limit out.
        self.log.wait_for(app, ("Answered 429, not waited out", "Rate limited (429)"), ROUND_SECONDS * 2)
        print("restore: new mail came, and its write-back is held", flush=True)

        watch = ProgramLog(self.log.path)
        watch.skip()
        desktop.press(desktop.find_starting("Manual, ", "list item"))
        desktop.find("Selected Backup", "label")
        desktop.click("Restore")
        question = desktop.find_starting("This will replace all current data", "label")
        desktop.click("Restore", root=enclosing_dialog(question))
        desktop.app = app
        desktop.adopt_restarted_program(timeout=ROUND_SECONDS * 2)
        restarted = desktop.app
        self._check_nothing_after_restore(watch.entries())
        if not self._unlock(restarted):
            raise AssertionError("the program started again after the restore could not be unlocked")
        restarted.stop()
        restarted.wait(30)
        print("restore: restored; the program started again and was killed", flush=True)

    @staticmethod
    def _check_nothing_after_restore(entries):
        """The restored program's log begins at its unlock; the stopped runs' lines must all come before."""
        messages = [str(entry.get("message", "")) for entry in entries]
        completed = next((i for i, m in enumerate(messages) if m.startswith("Restore completed successfully")), None)
        if completed is None:
            raise AssertionError("the restore did not complete:\n" + "\n".join(messages[-40:]))
        restarted = next((i for i in range(completed, len(messages)) if messages[i].startswith("Biometrics")),
                         len(messages))
        late = [m for m in messages[completed:restarted] if m.startswith(AFTER_RESTORE)]
        if late:
            raise AssertionError(f"a run stopped by the restore went on after it: {late}")

    # -- the last run -----------------------------------------------------------------

    def finish(self):
        """Lets a last run work until everything checks out or a whole pass changes nothing.

        Only passes in which every account ran count: an account in its
        backoff after failures is waited out before the run is judged. A look
        comes a little after a pass's sync line and may already hold what the
        rest of that pass (its history import, its categorisation) did, so the
        next look can match it while that next pass is still at work: only two
        unchanged looks in a row show a whole pass that changed nothing.
        """
        app = self.start_program("quillmarsh-last")
        self.add_mail("at the start of the last run")
        started = time.monotonic()
        deadline = started + self.arguments.settle_minutes * 60
        previous = None
        unchanged = 0
        passes = 0
        # When the mail last changed and a whole pass last ran: at the limit
        # they tell a program still at work from one that stalled.
        last_digest, changed_at, passed_at = None, started, None
        while time.monotonic() < deadline:
            if not app.running():
                raise AssertionError(f"the last run ended by itself:\n{self.log.errors()}")
            completed = self._passes_of_every_account()
            comparison, digest = self.compare()
            if digest != last_digest:
                last_digest, changed_at = digest, time.monotonic()
            if not comparison.failures() and self._import_complete(comparison.settings):
                return self._stop(app, started, "everything checks out")
            if completed:
                passes += completed
                passed_at = time.monotonic()
                unchanged = unchanged + 1 if digest == previous else 0
                if unchanged == 2:
                    return self._stop(app, started, f"the two sync passes before pass {passes} changed nothing")
                previous = digest
            time.sleep(SETTLE_POLL_SECONDS)
        now = time.monotonic()
        last_pass = f"the last of its {passes} whole passes {now - passed_at:.0f} s before" if passed_at else "no whole pass"
        self.notes.append(f"the last run did not settle within {self.arguments.settle_minutes} minutes: its mail "
                          f"last changed {now - changed_at:.0f} s before the limit, {last_pass}")
        return self._stop(app, started, "its time limit")

    def _passes_of_every_account(self):
        """How many sync passes, since the last look, ran every account and failed none."""
        everyone = len(self.accounts)
        return sum(
            1
            for entry in self.log.entries()
            if (found := PASS_COMPLETE.match(str(entry.get("message", "")))) and int(found.group(1)) == everyone
        )

    def _import_complete(self, settings):
        progress = settings.get("importProgress") or {}
        return all(
            (entry := progress.get(account_id)) and entry["oldestImportedDate"] <= entry["importFromDate"]
            for account_id, _ in self.accounts.values()
        )

    def _stop(self, app, started, why):
        print(f"last run: stopped after {time.monotonic() - started:.0f} s: {why}", flush=True)
        try:
            self.desktop.app = app
            self.quit_outcome = (self.desktop.quit_program(timeout=30), app.log())
        except AssertionError:
            self._kill(app)
            self.notes.append("the last run did not quit when its window was closed; it was killed")

    def compare(self):
        listing = self.control("/mailbox")
        store = crashcheck.StoredMail.read(self.store_path) or crashcheck.StoredMail({}, [])
        settings = crashcheck.read_settings(self.settings_path)
        mailboxes = [crashcheck.Mailbox(name, self.accounts[name][0], listing[name]) for name in ("office365", "gmail")]
        graph = self.desktop.services_environment["QUILLMARSH_GRAPH_URL"]
        comparison = crashcheck.Comparison(store, settings, mailboxes, graph)
        return comparison, crashcheck.fingerprint(store, settings, listing)

    def check(self):
        """Prints every check's outcome; returns whether all held."""
        integrity = crashcheck.integrity(self.store_path)
        comparison, _ = self.compare()
        failures = comparison.failures()
        if integrity != "ok":
            failures[crashcheck.INTEGRITY] = [integrity]
        if self.quit_outcome and self.quit_outcome[0] != 0:
            failures[crashcheck.QUIT] = self._quit_problems(*self.quit_outcome)
        listing = comparison.mailboxes
        print(f"mailboxes: {', '.join(f'{m.provider} {len(m.messages)}' for m in listing)}; "
              f"stored: {len(comparison.store.rows)}", flush=True)
        for name in crashcheck.CHECKS:
            print(f"{'FAIL' if name in failures else 'ok  '}  {name}")
            for problem in failures.get(name, []):
                print(f"      {problem}")
        for note in self.notes:
            print(f"note: {note}")
        if failures:
            print(f"The program's errors:\n{self.log.errors()}")
        return not failures


    @staticmethod
    def _quit_problems(status, output):
        """What a last run that ended badly says: its status, or the signal that ended it, and its last words."""
        ended = f"ended by {signal.Signals(-status).name}" if status < 0 else f"ended with status {status}"
        return [f"the program {ended}", *output.splitlines()[-QUIT_OUTPUT_LINES:]]


def parse_arguments():
    parser = argparse.ArgumentParser(description="Kills the real program at random moments and checks its mail.")
    parser.add_argument("--rounds", type=int, default=3, help="how many times the program is killed (default 3)")
    parser.add_argument("--seed", type=int, help="replays a run: the mailbox and the random choices")
    parser.add_argument("--messages", type=int, default=2000, help="messages in the mailboxes (default 2000)")
    parser.add_argument("--days", type=int, default=6, help="the messages arrived over this many days (default 6)")
    parser.add_argument("--settle-minutes", type=int, default=30, help="the last run's time limit (default 30)")
    parser.add_argument("--faults", action="store_true",
                        help="each round also refuses tokens, throttles write-backs or fails a read, at random")
    parser.add_argument("--restore", action="store_true",
                        help="after the rounds, restore a backup while a write-back is held (needs AT-SPI)")
    parser.add_argument("--keep", action="store_true", help="keep the run's folder (logs, store, settings)")
    return parser.parse_args()


def main():
    arguments = parse_arguments()
    seed = arguments.seed if arguments.seed is not None else random.SystemRandom().randrange(1, 2**31)
    faults = (" --faults" if arguments.faults else "") + (" --restore" if arguments.restore else "")
    print(f"Crash test seed {seed}; replay with: --seed {seed} --rounds {arguments.rounds} "
          f"--messages {arguments.messages} --days {arguments.days}{faults}", flush=True)
    try:
        Desktop.check_available(accessibility=arguments.restore)
    except Unavailable as reason:
        print(f"Skipped: {reason}")
        return SKIP
    run = CrashRun(arguments, seed)
    try:
        run.prepare()
        phases = [PHASES[index % len(PHASES)] for index in range(arguments.rounds)]
        run.random.shuffle(phases)
        for number, phase in enumerate(phases, start=1):
            run.round(number, phase)
        if arguments.restore:
            run.restore_during_held_write_back()
        run.finish()
        passed = run.check()
    finally:
        run.close()
    print(f"Crash test seed {seed}: {'passed' if passed else 'FAILED'}")
    return 0 if passed else 1


if __name__ == "__main__":
    sys.exit(main())
