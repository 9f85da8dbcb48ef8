#include "models/BulkEmailAction.h"

#include <algorithm>

namespace qm {

namespace {

struct Words
{
    BulkEmailAction action;
    QStringView verb;
    QStringView pastTense;
};

constexpr std::array words{
    Words{BulkEmailAction::archive, u"archive", u"archived"},
    Words{BulkEmailAction::spam, u"move to spam", u"moved to spam"},
    Words{BulkEmailAction::delete_, u"delete", u"deleted"},
    Words{BulkEmailAction::markRead, u"mark read", u"marked read"},
    Words{BulkEmailAction::markUnread, u"mark unread", u"marked unread"},
};

const Words& wordsOf(BulkEmailAction action)
{
    return *std::find_if(words.begin(), words.end(), [action](const Words& entry) { return entry.action == action; });
}

} // namespace

QString actionVerb(BulkEmailAction action)
{
    return wordsOf(action).verb.toString();
}

QString actionPastTense(BulkEmailAction action)
{
    return wordsOf(action).pastTense.toString();
}

} // namespace qm
