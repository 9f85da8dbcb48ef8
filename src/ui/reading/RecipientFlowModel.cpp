/*
 * Works out the chips and the "+N more" text on demand from the recipients, the threshold and the
 * expanded flag. Nothing derived is stored, so a single changed() after a real change is enough to
 * refresh the properties together.
 */
#include "ui/reading/RecipientFlowModel.h"

using namespace Qt::StringLiterals;

namespace qm {

RecipientFlowModel::RecipientFlowModel(QObject* parent)
    : QObject(parent)
{
}

void RecipientFlowModel::setRecipients(const QVariantList& recipients)
{
    if (recipients == m_recipients)
        return;
    m_recipients = recipients;
    Q_EMIT changed();
}

void RecipientFlowModel::setCollapseThreshold(int threshold)
{
    threshold = std::max(threshold, 0);
    if (threshold == m_collapseThreshold)
        return;
    m_collapseThreshold = threshold;
    Q_EMIT changed();
}

qsizetype RecipientFlowModel::hiddenCount() const
{
    // With 8 recipients and a threshold of 5 this gives 3. With 4 recipients the difference is -1
    // and is raised to 0, otherwise chips() would read past the end of the list.
    return m_expanded ? 0 : std::max<qsizetype>(0, m_recipients.size() - m_collapseThreshold);
}

QVariantList RecipientFlowModel::chips() const
{
    const qsizetype shown = m_recipients.size() - hiddenCount();
    QVariantList chips;
    for (qsizetype i = 0; i < shown; ++i) {
        QVariantMap chip = m_recipients.at(i).toMap();
        chip.insert(u"showsComma"_s, i + 1 < shown);
        chips.append(chip);
    }
    return chips;
}

QString RecipientFlowModel::moreText() const
{
    const qsizetype hidden = hiddenCount();
    return hidden > 0 ? u"+%1 more"_s.arg(hidden) : QString();
}

void RecipientFlowModel::expand()
{
    if (m_expanded)
        return;
    m_expanded = true;
    Q_EMIT changed();
}

} // namespace qm
