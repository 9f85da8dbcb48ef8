"""End to end: a row clicked after the page tab answers Space with its Quick
Look; a message opens from the list in a window of its own, the window steps
to the next message and archives it, and the mailbox shows it moved; an HTML
newsletter opens with its remote images blocked, asks nothing of its sender's
server until the user chooses "Display Images", and then loads them; the next
message, blocked in its turn, offers its own "Display Images"; a message whose
subject and sender carry markup and a tracking image shows them as written and
never loads that image; where the web engine cannot start, the newsletter shows
as text and the program goes on. A large newsletter's window, closed again and
again while its page still loads, before and after "Display Images", never
takes the program down, nor does a quit while such a page loads.

Runs under tests/support/with-private-secret-service with the paths of the
program and of the fake services in QM_QUILLMARSH and QM_FAKE_SERVICES.
Exits 77 (skipped) where the desktop it needs cannot be made.
"""

import os
import random
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

from desktop import BOUND_FACTOR, SKIP, Desktop, Unavailable, wait_until  # noqa: E402
from test_emails import MAIN_WINDOW, MailEndToEnd, fixture, is_newsletter  # noqa: E402


# Markup in the subject and the sender's name, as a hostile sender writes it.
HOSTILE = {
    "id": "AAMkAGFkZTM0-office365-hostile",
    "subject": 'Garden digest <img src="{{images}}/hostile/subject.gif"> <b>bold</b> &amp;',
    "bodyPreview": 'Seedlings are in. <img src="{{images}}/hostile/preview.gif">',
    "isRead": False,
    "hasAttachments": False,
    "conversationId": "AAQkAGFkZTM0-conv-hostile",
    "categories": [],
    "body": {
        "contentType": "html",
        "content": '<html><body><p>Seedlings are in.</p>'
                   '<img src="{{images}}/hostile/body.png" width="48" height="48" alt=""></body></html>',
    },
    "from": {"emailAddress": {"name": '<b>Garden</b> <img src="{{images}}/hostile/sender.gif">',
                              "address": "digest@gardenshop.example"}},
    "toRecipients": [{"emailAddress": {"name": "Ada Lovelace", "address": "ada@contoso.example"}}],
    "ccRecipients": [],
    "internetMessageHeaders": [{"name": "Message-ID", "value": "<o365-hostile@gardenshop.example>"}],
    "singleValueExtendedProperties": [],
}


# How often each close while a page loads is repeated: a close that came at the
# wrong moment took the program down about once in twenty to sixty.
CLOSES = 20
# How long after its window shows the window is closed, at most.
CLOSE_DELAY_SECONDS = 0.3


def large_newsletter():
    """A newsletter of some 600 KB: sections of text, tables and remote images, as a long store mailing has."""
    sections = "".join(
        f'<h2>Offer {number}</h2><p>{"Seasonal plants, tools and seeds at a good price. " * 40}</p>'
        f'<table><tr><td><img src="{{{{images}}}}/large/{number}.png" width="120" height="80" alt=""></td>'
        f'<td><a href="https://shop.example/offers/{number}">See the offer</a></td></tr></table>'
        for number in range(250)
    )
    return {
        "id": "AAMkAGFkZTM0-office365-large-newsletter",
        "subject": "The big garden catalogue",
        "bodyPreview": "Every offer of the season.",
        "isRead": False,
        "hasAttachments": False,
        "conversationId": "AAQkAGFkZTM0-conv-large-newsletter",
        "categories": [],
        "body": {"contentType": "html", "content": f"<html><body>{sections}</body></html>"},
        "from": {"emailAddress": {"name": "Garden Shop", "address": "catalogue@gardenshop.example"}},
        "toRecipients": [{"emailAddress": {"name": "Ada Lovelace", "address": "ada@contoso.example"}}],
        "ccRecipients": [],
        "internetMessageHeaders": [{"name": "Message-ID", "value": "<o365-large@gardenshop.example>"}],
        "singleValueExtendedProperties": [],
    }


class ReadingEndToEnd(MailEndToEnd):
    def setUp(self):
        # Each test starts as a first launch: no master key of an earlier test's program.
        subprocess.run(["secret-tool", "clear", "server", Desktop.SERVICE], capture_output=True, timeout=15, check=False)
        super().setUp()

    def inbox_ids(self):
        messages = self.mailbox()["messages"]
        return {message["id"] for message in messages if message["folder"] == "inbox"}

    def open_window(self, subject):
        """Opens the message from its row, as a user does, and returns its window."""
        desktop = self.desktop
        try:
            desktop.press(self.row_details(subject))
        except desktop.GLib.GError:
            # The list made the row anew meanwhile: point at the one it shows now.
            desktop.press(self.row_details(subject))
        return desktop.find(subject, "frame", timeout=30)

    def row_details(self, subject):
        """The row's "View email details", which shows while the pointer is over the row."""
        desktop = self.desktop
        return desktop.point_at(lambda: self.find_row(subject, in_view=True),
                                f"push button 'View email details' of the row {subject!r}",
                                lambda row: desktop._search(row, "View email details", "push button"))

    def close_message_windows(self):
        """Closes every message window, as a user done with them does: they may lie over the list.

        A window is closed as it is, whatever its title: one that has just
        archived its message steps to the next one and takes that one's.
        """
        desktop = self.desktop

        def closed():
            with desktop._x_connection() as connection:
                windows = [window for window in desktop._program_windows(connection)
                           if desktop._name_of(window) not in (MAIN_WINDOW, "Settings", None, "")]
                if windows:
                    desktop._close_windows(windows)
                return not windows

        wait_until("the message windows to close", closed, 20, 0.5)

    def assert_running(self):
        app = self.desktop.app
        self.assertTrue(app.running(), f"the program ended with status {app.popen.returncode}:\n{app.log()}")

    def window_shown(self, title):
        with self.desktop._x_connection() as connection:
            windows = self.desktop._program_windows(connection)
            return any(self.desktop._name_of(window) == title for window in windows)

    def test_a_window_steps_on_and_archives_and_a_newsletter_loads_images_when_asked(self):
        # The emails tab leaves the mailing-list newsletters out.
        messages = [message for message in fixture("office365", "inbox.json")["value"] if not is_newsletter(message)]
        subjects = {message["subject"]: message["id"] for message in messages}
        newsletter = next(message for message in messages if "spring-hero" in message["body"]["content"])
        desktop = self.desktop
        desktop.start_program()
        desktop.find(MAIN_WINDOW, "frame", timeout=60)
        self.add_account("Office 365", fixture("office365", "profile.json")["mail"])
        hostile = self.control("/message?account=office365", "POST", HOSTILE)
        desktop.click("Sync")
        for subject in subjects:
            self.find_row(subject, timeout=40)
        self.find_row(hostile["subject"], timeout=40)
        desktop.close_window("Settings")

        # The page tab has the keyboard; a click on a row gives it to the
        # list, whose Space shows the message's Quick Look and hides it again.
        first = next(iter(subjects))
        desktop.press(desktop.find_starting("Emails", "page tab", timeout=30))
        desktop.press(self.find_row(first, in_view=True))
        desktop.find("1 selected", "label", timeout=20)
        desktop.shortcut("space", window_title=MAIN_WINDOW)
        desktop.wait_for_window(first)
        desktop.shortcut("space", window_title=MAIN_WINDOW)
        wait_until("the Quick Look gone", lambda: not self.window_shown(first), 20, 0.2)

        # The newsletter: blocked, and its sender's server asked nothing.
        window = self.open_window(newsletter["subject"])
        desktop.find("Remote images blocked for privacy", "label", timeout=30, root=window)
        desktop.find("", "document web", timeout=30, root=window)
        self.assertEqual(self.control("/remote-content")["requests"], [])
        desktop.click("Display Images", root=window)
        wait_until(
            "the newsletter's images",
            lambda: "/img/spring-hero.png" in self.control("/remote-content")["requests"],
            30,
            0.5,
            desktop._pump,
        )

        # Next shows the next message in the same window, its images blocked
        # in turn until asked for; Archive moves it out of the inbox.
        following = next(message for message in messages if "cloud-weekly" in message["body"]["content"])
        shown = following["subject"]
        desktop.click("Next email", root=window)
        window = desktop.find(shown, "frame", timeout=30)
        desktop.find("Remote images blocked for privacy", "label", timeout=30, root=window)
        self.assertNotIn("/img/cloud-weekly.png", self.control("/remote-content")["requests"])
        desktop.click("Display Images", root=window)
        wait_until(
            "the next message's images",
            lambda: "/img/cloud-weekly.png" in self.control("/remote-content")["requests"],
            30,
            0.5,
            desktop._pump,
        )
        desktop.click("Archive", root=window)
        wait_until("the archived message at the provider", lambda: subjects[shown] not in self.inbox_ids(), 30, 0.5,
                   desktop._pump)
        self.assertIn(newsletter["id"], self.inbox_ids())
        # A card's actions come with the pointer, which a window over the list would take.
        self.close_message_windows()

        # The hostile message: its markup shown as written, listed and opened
        # without a request to its images, and the body's image loaded only
        # when asked, never the ones in its subject and sender.
        window = self.open_window(hostile["subject"])
        desktop.find("Remote images blocked for privacy", "label", timeout=30, root=window)
        desktop.find(hostile["subject"], "label", timeout=30, root=window)
        desktop.find("", "document web", timeout=30, root=window)
        self.assertEqual([path for path in self.control("/remote-content")["requests"] if "/hostile/" in path], [])
        desktop.click("Display Images", root=window)
        wait_until(
            "the hostile message's body image",
            lambda: "/hostile/body.png" in self.control("/remote-content")["requests"],
            30,
            0.5,
            desktop._pump,
        )
        self.assertEqual({path for path in self.control("/remote-content")["requests"] if "/hostile/" in path},
                         {"/hostile/body.png"})
        self.assertEqual(desktop.quit_program(), 0)

    def test_windows_closed_while_their_pages_load_and_a_quit_meanwhile_end_nothing_else(self):
        desktop = self.desktop
        desktop.start_program()
        desktop.find(MAIN_WINDOW, "frame", timeout=60)
        self.add_account("Office 365", fixture("office365", "profile.json")["mail"])
        subject = self.control("/message?account=office365", "POST", large_newsletter())["subject"]
        desktop.click("Sync")
        self.find_row(subject, timeout=40)
        desktop.close_window("Settings")
        choose = random.Random()

        # Closed while its first page still loads, at a random moment.
        for _ in range(CLOSES):
            self.open_window(subject)
            # Not a wait for anything: the close comes at a random moment of the load.
            time.sleep(choose.uniform(0, CLOSE_DELAY_SECONDS))
            desktop.close_window(subject)
            self.assert_running()

        # Closed just after "Display Images", while the page loads again with them.
        for _ in range(CLOSES):
            window = self.open_window(subject)
            desktop.click("Display Images", root=window, timeout=30)
            desktop.close_window(subject)
            self.assert_running()

        # The program quits from its main window while the page of a message window loads.
        self.open_window(subject)
        desktop.shortcut("Control_L", "q", window_title=MAIN_WINDOW)
        self.assertEqual(desktop.app.wait(30 * BOUND_FACTOR), 0, desktop.app.log())

    def test_a_newsletter_shows_as_text_where_the_web_engine_cannot_start(self):
        # Chromium ends the whole process when it runs as root with its sandbox on.
        if os.geteuid() != 0:
            self.skipTest("the web engine starts here: the tests do not run as root")
        switch = os.environ.pop("QTWEBENGINE_DISABLE_SANDBOX", None)
        if switch is not None:
            self.addCleanup(os.environ.__setitem__, "QTWEBENGINE_DISABLE_SANDBOX", switch)
        flags = os.environ.get("QTWEBENGINE_CHROMIUM_FLAGS", "")
        self.assertNotIn("--no-sandbox", flags.split())
        newsletter = next(m for m in fixture("office365", "inbox.json")["value"] if "spring-hero" in m["body"]["content"])
        desktop = self.desktop
        desktop.start_program()
        desktop.find(MAIN_WINDOW, "frame", timeout=60)
        self.add_account("Office 365", fixture("office365", "profile.json")["mail"])
        desktop.click("Sync")
        self.find_row(newsletter["subject"], timeout=40)
        desktop.close_window("Settings")

        self.open_window(newsletter["subject"])
        desktop.find_starting("This message is shown as plain text", "label", timeout=30)
        desktop.find_starting("This month at the garden shop", "label", timeout=30)
        self.assertTrue(desktop.app.running())
        self.assertEqual(self.control("/remote-content")["requests"], [])
        desktop.close_window(newsletter["subject"])
        self.assertTrue(desktop.app.running())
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
