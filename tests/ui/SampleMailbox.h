#pragma once

#include "app/TestAppContext.h"
#include "state/MailSamples.h"

#include "models/Email.h"
#include "models/EmailAccount.h"
#include "models/EmailCategory.h"
#include "models/EmailTask.h"
#include "models/SecondaryLabel.h"
#include "state/AppState.h"
#include "state/ProcessingState.h"
#include "state/accounts/AccountsState.h"
#include "state/data/ImportedAccounts.h"
#include "state/mail/MailState.h"
#include "state/settings/Preferences.h"
#include "state/tasks/TaskState.h"

namespace qm::test {

// One message of the sample mailbox, as a person would find it in an inbox.
struct MailboxMessage
{
    const char* key; // "<id>@<account>:<category>", as sampleMessage reads it
    const char* senderName;
    const char* senderAddress;
    const char* subject;
    const char* snippet;
    int minutesAgo;
    bool isRead;
    bool hasAttachments;
    QList<SecondaryLabel> labels;
};

// A believable working week in two inboxes, for the pictures a person looks
// at first (the software centres' screenshot): a work account on Office 365
// and a personal one on Gmail, real-looking senders, subjects, previews and
// dates, the user's own categories with colours, labels, two newsletters the
// emails tab leaves to their tab, one task, and a background sync five
// minutes ago. Nothing is selected.
inline void fillSampleMailbox(TestAppContext& rig)
{
    using namespace Qt::StringLiterals;
    AppState& state = rig.context().appState();
    EmailAccount work = sampleAccount(u"A"_s);
    work.displayName = u"Northwind"_s;
    work.email = u"ada.lovelace@northwind.example"_s;
    EmailAccount personal = sampleAccount(u"B"_s);
    personal.provider = EmailProvider::gmail;
    personal.displayName = u"Personal"_s;
    personal.email = u"ada.lovelace@gmail.example"_s;
    state.accounts()->setAccounts({work, personal});

    QList<EmailCategory> categories =
        sampleCategories({u"Work"_s, u"Personal"_s, u"Finance"_s, u"Travel"_s, u"Newsletters"_s, u"Other"_s});
    categories[0].description = u"Projects, meetings and colleagues"_s;
    categories[0].colorHex = u"#007AFF"_s;
    categories[1].description = u"Family and friends"_s;
    categories[1].colorHex = u"#34C759"_s;
    categories[2].description = u"Bills, receipts and banking"_s;
    categories[2].colorHex = u"#FF9500"_s;
    categories[3].colorHex = u"#5856D6"_s;
    state.preferences()->setCategories(categories);

    const QList<MailboxMessage> messages{
        {"roadmap@A:Work",
         "Priya Natarajan",
         "priya.natarajan@northwind.example",
         "Q2 roadmap review: slides for Thursday",
         "Hi Ada, the draft slides are in the shared folder. Could you add the hiring numbers before Thursday's "
         "review?",
         12,
         false,
         true,
         {}},
        {"lunch@B:Personal",
         "Tom Lovelace",
         "tom.lovelace@gmail.example",
         "Sunday lunch at Mum's?",
         "She's making the lemon tart again. Can you bring a salad? We're aiming for one o'clock.",
         48,
         false,
         false,
         {SecondaryLabel::family}},
        {"nw482@A:Work",
         "Jira",
         "jira@northwind.example",
         "[NW-482] Checkout fails for saved cards",
         "Marco Rossi changed the status to In Review: the token exchange is now retried once before it fails.",
         95,
         true,
         false,
         {SecondaryLabel::notification}},
        {"bill@B:Finance",
         "Riverside Energy",
         "billing@riverside-energy.example",
         "Your March bill is ready",
         "Amount due: 84.20 EUR, collected by direct debit on 21 March. You can see the details of your usage "
         "online.",
         190,
         true,
         true,
         {SecondaryLabel::utilities}},
        {"release@A:Work",
         "Marco Rossi",
         "marco.rossi@northwind.example",
         "Re: Release 4.2 go/no-go",
         "Agreed, let's ship on Tuesday if the smoke tests pass overnight. I'll post the notes in the release "
         "channel.",
         300,
         true,
         false,
         {}},
        {"lisbon@B:Travel",
         "SkyWays",
         "bookings@skyways.example",
         "Booking confirmed: Lisbon, 14 to 18 April",
         "Flight SW 1437 leaves at 07:35. Check-in opens 24 hours before departure; your seats are 14A and 14B.",
         480,
         false,
         true,
         {SecondaryLabel::travel, SecondaryLabel::confirmation}},
        {"panel@A:Work",
         "Helen Park",
         "helen.park@northwind.example",
         "Interview panel next Wednesday",
         "Could you join the panel for the senior engineer role at 2 pm? I'll send the CV and the scorecard "
         "tomorrow.",
         1200,
         true,
         false,
         {SecondaryLabel::career}},
        {"hike@B:Personal",
         "Maya Chen",
         "maya.chen@gmail.example",
         "Photos from Saturday's hike",
         "I uploaded 48 photos. The ones from the ridge came out really well, the fog lifted just in time.",
         1500,
         true,
         true,
         {}},
        {"payment@B:Finance",
         "Northbank",
         "alerts@northbank.example",
         "Card payment: Garden Shop, 24.00 EUR",
         "A card payment of 24.00 EUR to Garden Shop was made on 9 March. No action is needed.",
         1700,
         true,
         false,
         {SecondaryLabel::banking}},
        {"weekly@A:Newsletters",
         "The Pragmatic Weekly",
         "hello@pragmatic-weekly.example",
         "Five long reads on software design",
         "This week: the case for boring technology, and a tour of a "
         "compiler in 500 lines.",
         2000,
         false,
         false,
         {SecondaryLabel::newsletter}},
        {"alarm@A:Other",
         "Facilities",
         "facilities@northwind.example",
         "Fire alarm test on Friday at 10:00",
         "The alarm will sound for about a minute. There is no need to leave the building.",
         2900,
         true,
         false,
         {}},
        {"nightly@A:Work",
         "Build Bot",
         "ci@northwind.example",
         "Nightly build #1184 passed",
         "All 2314 tests passed in 18 minutes. Coverage 81.4 %, up 0.2 since yesterday.",
         3300,
         true,
         false,
         {SecondaryLabel::report}},
        {"garden@B:Newsletters",
         "Garden Shop News",
         "news@gardenshop.example",
         "Spring has arrived in the shop",
         "Seedlings, tools and a new range of planters, with 20 % off the garden section until Sunday.",
         3600,
         false,
         false,
         {SecondaryLabel::newsletter}},
        {"dentist@B:Personal",
         "Dr Okafor's Practice",
         "reception@okafor-dental.example",
         "Appointment reminder: 18 March, 9:10",
         "Please arrive ten minutes early. Reply to this message if you need to change the time.",
         4300,
         true,
         false,
         {SecondaryLabel::health}},
    };
    QList<Email> emails;
    for (const MailboxMessage& message : messages) {
        Email email = sampleMessage(QString::fromUtf8(message.key));
        email.from = {QString::fromUtf8(message.senderName), QString::fromUtf8(message.senderAddress)};
        email.to = {{u"Ada Lovelace"_s, email.providerAccountId == work.id ? work.email : personal.email}};
        email.subject = QString::fromUtf8(message.subject);
        email.snippet = QString::fromUtf8(message.snippet);
        email.body = email.snippet;
        email.receivedDate = TestAppContext::start.addSecs(-60 * message.minutesAgo);
        email.isRead = message.isRead;
        email.hasAttachments = message.hasAttachments;
        email.secondaryLabels = message.labels;
        emails.append(email);
    }
    state.mail()->setEmails(emails);

    EmailTask task = sampleTask(u"Add the hiring numbers to the Q2 roadmap slides"_s, u"roadmap@A"_s, TaskStage::inbox);
    task.priority = TaskPriority::high;
    task.dueDate = TestAppContext::start.addDays(3);
    task.isAIDetected = true;
    task.createdDate = TestAppContext::start.addSecs(-600);
    task.modifiedDate = task.createdDate;
    task.emailSubject = emails.constFirst().subject;
    task.emailSenderName = emails.constFirst().from.name;
    task.emailSenderAddress = emails.constFirst().from.address;
    state.tasks()->setTasks({task});
    state.processing()->setLastBackgroundSync(TestAppContext::start.addSecs(-300));
}

// What a restore told, after it, of two accounts its backup did not hold,
// of one whose details it could not read, and of a category it could not
// read.
inline QString sampleRestoreNotice()
{
    using namespace Qt::StringLiterals;
    const auto account = [](const QString& address, EmailProvider provider) {
        EmailAccount account;
        account.email = address;
        account.provider = provider;
        return account;
    };
    ImportedAccounts restored;
    restored.removed = {account(u"ada.lovelace@analytical.example"_s, EmailProvider::gmail),
                        account(u"team-inbox@analytical.example"_s, EmailProvider::office365)};
    restored.kept = {account(u"lab@research.example"_s, EmailProvider::office365)};
    ExportData::Skipped skipped;
    skipped.categories = 1;
    return u"The backup's settings were restored.\n"_s + restored.notice(skipped, ImportedAccounts::Source::backup);
}

} // namespace qm::test
