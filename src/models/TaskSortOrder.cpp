#include "models/TaskSortOrder.h"

namespace qm {

using namespace Qt::StringLiterals;

QString displayName(TaskSortOrder order)
{
    switch (order) {
    case TaskSortOrder::priorityFirst:
        return u"Priority"_s;
    case TaskSortOrder::newestFirst:
        return u"Newest First"_s;
    case TaskSortOrder::oldestFirst:
        return u"Oldest First"_s;
    case TaskSortOrder::dueDate:
        return u"Due Date"_s;
    case TaskSortOrder::senderAZ:
        return u"Sender A-Z"_s;
    case TaskSortOrder::senderZA:
        return u"Sender Z-A"_s;
    case TaskSortOrder::subjectAZ:
        return u"Subject A-Z"_s;
    case TaskSortOrder::subjectZA:
        return u"Subject Z-A"_s;
    }
    return {};
}

} // namespace qm
