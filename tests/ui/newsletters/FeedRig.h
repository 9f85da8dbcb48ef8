#pragma once

#include "app/TestAppContext.h"
#include "state/MailSamples.h"

#include "models/Email.h"
#include "models/EmailAccount.h"
#include "state/accounts/AccountsState.h"
#include "state/AppState.h"
#include "state/mail/MailState.h"
#include "ui/newsletters/NewsletterFeedModel.h"
#include "ui/reading/EmailWindowService.h"
#include "ui/reading/QuickLookPanel.h"
#include "ui/reading/QuickLookService.h"

#include <QStringList>

#include <memory>

namespace qm::test {

// A Quick Look panel that only records whether it shows.
class RecordingQuickLookPanel : public QuickLookPanel
{
public:
    [[nodiscard]] bool isVisible() const override { return m_visible; }
    void present() override { setVisible(true); }
    void close() override { setVisible(false); }

private:
    void setVisible(bool visible)
    {
        if (visible == m_visible)
            return;
        m_visible = visible;
        if (visibilityChanged)
            visibilityChanged();
    }

    bool m_visible = false;
};

// The program on fakes with accounts A and B listed, a Quick Look over a
// recording panel, the message windows, and a click clock the test moves.
struct FeedRig
{
    FeedRig()
        : quickLook(*state().mail(), *state().preferences(), panel)
    {
        state().accounts()->setAccounts(sampleAccounts({QStringLiteral("A"), QStringLiteral("B")}));
    }

    [[nodiscard]] AppState& state() { return app.context().appState(); }

    // Newsletters of account A with these ids, in this order, received a
    // minute apart from the newest, so that the feed shows them in order.
    static QList<Email> newsletters(const QStringList& ids)
    {
        QList<Email> emails;
        const QDateTime newest(QDate(2025, 3, 1), QTime(9, 0), Qt::UTC);
        for (int i = 0; i < ids.size(); ++i) {
            Email email = sampleMessage(QStringLiteral("x@A:Newsletters"));
            email.id = ids.at(i);
            email.subject = QStringLiteral("Issue ") + ids.at(i);
            email.from = EmailAddress{QStringLiteral("Sender ") + ids.at(i),
                                      ids.at(i).toLower() + QStringLiteral("@news.example")};
            email.receivedDate = newest.addSecs(-60 * i);
            emails.append(email);
        }
        return emails;
    }

    [[nodiscard]] std::unique_ptr<NewsletterFeedModel> makeFeed()
    {
        return std::make_unique<NewsletterFeedModel>(state(), &quickLook, &windows, [this] { return now; });
    }

    TestAppContext app;
    RecordingQuickLookPanel panel;
    QuickLookService quickLook;
    EmailWindowService windows;
    // Seconds on the click clock; never 0.
    double now = 100.0;
};

} // namespace qm::test
