/*
 * Keeps the loading texts in a compile-time array and declares the function that draws one of
 * them.
 */
#pragma once

#include <QString>
#include <QStringView>

#include <array>

namespace qm {

// The texts the loading screen rotates through while the mail is reloaded
// from the store.
namespace LoadingMessages {

// The views point at string literals, which live as long as the program, so they need no owner.
// The size must follow the list: a text too many does not compile, while one too few leaves an
// empty view at the end that random() could return.
inline constexpr std::array<QStringView, 31> messages{
    u"Loading your emails...",           u"Sorting the envelopes...",        u"Dusting off the inbox...",
    u"Untangling the threads...",        u"Counting the unread ones...",     u"Polishing the subject lines...",
    u"Herding the newsletters...",       u"Stacking the receipts neatly...", u"Waking up the mail carrier...",
    u"Unfolding the letters...",         u"Checking under the doormat...",   u"Feeding the spam filter...",
    u"Lining up the replies...",         u"Brewing coffee for the inbox...", u"Alphabetising the senders...",
    u"Straightening the paper clips...", u"Opening the mailbag...",          u"Reading the postmarks...",
    u"Filing the invoices...",           u"Shaking out the attachments...",  u"Warming up the categories...",
    u"Gathering stray messages...",      u"Tidying the folders...",          u"Licking the stamps...",
    u"Smoothing out the creases...",     u"Finding your important mail...",  u"Sharpening the pencils...",
    u"Catching up on the news...",       u"Stirring the message soup...",    u"Rounding up the conversations...",
    u"Almost there, promise...",
};

// One entry chosen uniformly at random.
[[nodiscard]] QString random();

} // namespace LoadingMessages

} // namespace qm
