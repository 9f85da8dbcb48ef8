#pragma once

#include "models/BodyFormat.h"
#include "models/EmailKey.h"

#include <QHash>
#include <QString>

#include <optional>

namespace qm {

struct Email;

// The preview lines of a list's cards, each made once per message: a card is
// made again for every row scrolled by, and a preview read from the body
// costs tens of microseconds. A preview is kept for as long as its message
// keeps the snippet, body and format it was made of, and made anew once any
// of them changes. Only the previews of the last few thousand messages asked
// for are kept.
class CardPreviews
{
public:
    [[nodiscard]] QString of(const Email& email);

private:
    struct Kept
    {
        QString snippet;
        QString body;
        std::optional<BodyFormat> format;
        QString preview;
    };

    QHash<EmailKey, Kept> m_kept;
};

} // namespace qm
