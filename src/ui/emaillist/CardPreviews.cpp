#include "ui/emaillist/CardPreviews.h"

#include "models/Email.h"
#include "ui/common/PreviewText.h"

namespace qm {

namespace {

// Far more cards than a window shows; a list scrolled past this many starts
// over, which costs a preview per card shown again.
constexpr qsizetype keptAtMost = 4096;

} // namespace

QString CardPreviews::of(const Email& email)
{
    const EmailKey key = email.key();
    // The texts kept share the message's own: comparing them costs little
    // next to making the preview again.
    if (const auto kept = m_kept.constFind(key); kept != m_kept.cend() && kept->snippet == email.snippet
                                                 && kept->format == email.bodyFormat && kept->body == email.body)
        return kept->preview;
    if (m_kept.size() >= keptAtMost)
        m_kept.clear();
    QString preview = PreviewText::ofSnippet(email.snippet, email.body, email.bodyFormat);
    m_kept.insert(key, {email.snippet, email.body, email.bodyFormat, preview});
    return preview;
}

} // namespace qm
