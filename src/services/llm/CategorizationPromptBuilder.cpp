#include "services/llm/CategorizationPromptBuilder.h"

#include "core/Graphemes.h"

#include <array>

namespace qm::CategorizationPromptBuilder {

using namespace Qt::StringLiterals;

namespace {

constexpr qsizetype bodyPreviewLength = 5000;
constexpr qsizetype newsletterScanLength = 10000;
constexpr qsizetype learnedPerCategory = 3;
constexpr qsizetype maxExampleLines = 8;

const QString& ollamaFixedExamples()
{
    static const QString text = u"EXAMPLES:\n"
                                u"Subject: \"Q3 Sales Report\" | From: manager@company.com → Work\n"
                                u"Subject: \"Dinner plans?\" | From: sarah@gmail.com → Personal\n"
                                u"Subject: \"You've won $1M!\" | From: noreply@spam-prizes.com → Spam\n"
                                u"Subject: \"URGENT: Server down\" | From: alerts@company.com → Urgent\n"
                                u"Subject: \"TODO: Review PR #123\" | From: notifications@github.com → Tasks"_s;
    return text;
}

const QString& geminiFixedExamples()
{
    static const QString text = u"EXAMPLES:\n"
                                u"Subject: \"Q3 Sales Report\" | From: manager@company.com → Work\n"
                                u"Subject: \"Dinner plans?\" | From: sarah@gmail.com → Personal\n"
                                u"Subject: \"Weekly Newsletter\" | From: newsletter@company.com → Newsletters"_s;
    return text;
}

// Newsletter hosting, paid newsletters, e-mail marketing, transactional relay.
constexpr std::array newsletterPlatformDomains{u"beehiiv.com", u"substack.com", u"mailchimp.com", u"sendgrid.net"};

const QString& ollamaRules()
{
    static const QString text =
        u"\n"
        u"\n"
        u"CRITICAL CATEGORIZATION RULES (in priority order):\n"
        u"1. CUSTOM RULES OVERRIDE EVERYTHING - If a custom rule matches, use that category\n"
        u"\n"
        u"2. OUT OF OFFICE = NOTIFICATIONS (NEVER NEWSLETTERS)\n"
        u"   Subject contains \"out of office\", \"OOO\", \"automatic reply\" → \"Notifications\"\n"
        u"   These are automated responses, NOT newsletters\n"
        u"\n"
        u"3. CALENDAR INVITES & BOOKINGS = NOTIFICATIONS WITH EVENTS LABEL\n"
        u"   Subject contains \"invitation\", \"meeting\", \"calendar\", \"booking confirmation\", \"appointment\" → \"Notifications\"\n"
        u"   Secondary label: Events\n"
        u"   These are direct notifications about YOUR schedule, NOT newsletters\n"
        u"\n"
        u"4. RECEIPTS & INVOICES = FINANCIAL\n"
        u"   Subject/body contains \"receipt\", \"invoice\", \"payment confirmation\", \"order #\", \"statement\" → \"Financial\"\n"
        u"   Secondary label: Receipts (for receipts) or Invoices (for invoices) or Banking (for statements)\n"
        u"   These are transaction confirmations for YOUR purchases/payments, NOT newsletters\n"
        u"\n"
        u"5. SCHOOL COMMUNICATIONS = EDUCATION\n"
        u"   From schoolmessenger.com or school-related domains → \"Education\"\n"
        u"   Subject contains school events, parent notifications, educational updates\n"
        u"   These are family/educational matters, NOT work emails\n"
        u"\n"
        u"6. UNSUBSCRIBE LINK = STRONG NEWSLETTER SIGNAL\n"
        u"   If \"Newsletter indicators\" mentions \"contains unsubscribe link\" → very likely \"Newsletters\"\n"
        u"   Exception: Transactional emails (receipts, invoices, password resets, out of office) may have unsubscribe\n"
        u"\n"
        u"7. FORMAT ALWAYS WINS OVER TOPIC:\n"
        u"   Ask yourself: \"Is this MASS-DISTRIBUTED or a DIRECT message TO ME?\"\n"
        u"   \n"
        u"   Mass-distributed → \"Newsletters\":\n"
        u"   - Company sending updates/tips/announcements to their user base\n"
        u"   - Marketing/promotional emails from services\n"
        u"   - Domain indicators: mail.*, newsletter@, no-reply@, marketing@\n"
        u"   - HTML formatted with promotional tone\n"
        u"   \n"
        u"   Direct/personal → Other categories:\n"
        u"   - Direct message from colleague/contact → \"Work\" or \"Personal\"\n"
        u"   - Notification about YOUR specific action → relevant category\n"
        u"   - Receipt/invoice for YOUR transaction → \"Financial\"\n"
        u"   - School messages about YOUR child → \"Education\"\n"
        u"\n"
        u"8. KEY QUESTION: \"Would 1000s of people receive this identical email?\"\n"
        u"   - YES → \"Newsletters\" (regardless of topic!)\n"
        u"   - NO → Use category based on purpose (check rules 2-5 first!)\n"
        u"\n"
        u"9. You MUST assign 1-3 secondary labels from the list below. Always include at least one label.\n"
        u"   - Financial: Finance, Banking, Insurance, Receipts, Invoices\n"
        u"   - Lifestyle: Entertainment, Travel, Shopping, Food & Dining, Events\n"
        u"   - Health: Health, Medical, Fitness\n"
        u"   - Professional: Legal, Education, Career, Networking\n"
        u"   - Communication: Marketing, Social Media, Notification, Confirmation, Update, Report, Alert\n"
        u"   - Personal & Community: Family, Housing, Utilities, Government, Charity\n"
        u"   - Fallback: Other (use when no specific label fits)\n"
        u"\n"
        u"NOTE: Do NOT use \"Newsletter\" as a secondary label - it causes conflicts. Use \"Marketing\" or \"Update\" instead.\n"
        u"IMPORTANT: Every response MUST include the Labels field. If no specific label fits, use \"Other\".\n"
        u"\n"
        u"9.5. TASKS CATEGORY ALWAYS IMPLIES ACTION:\n"
        u"     If you categorize an email as \"Tasks\", it means the email contains action items.\n"
        u"     In this case, you MUST ALSO set ActionRequired: yes.\n"
        u"     The Tasks category is specifically for \"Action items or emails explicitly requesting follow-up actions\".\n"
        u"\n"
        u"10. ACTION DETECTION (independent of category):\n"
        u"    Determine if it is likely that the RECIPIENT needs to take action on this email.\n"
        u"    - ActionRequired: yes if the email likely needs a response or action from ME\n"
        u"    - Requests, asks, deadlines, deliverables, \"please review\", \"can you\", questions directed at me → yes\n"
        u"    - FYI, notifications, confirmations, newsletters, auto-alerts → no\n"
        u"    - When uncertain, err on the side of yes if the email might need attention\n"
        u"    - Key question: \"Is it likely that I need to take action on this email?\"\n"
        u"\n"
        u"11. ACTION SUMMARY (only if ActionRequired is yes):\n"
        u"    Provide a brief 10-15 word summary of what action is needed.\n"
        u"    Focus on the specific task or request, not the email content.\n"
        u"    Example: \"Review PR by Friday - manager waiting for approval\"\n"
        u"\n"
        u"12. Output format: Category | Labels: label1, label2 | ActionRequired: yes/no | ActionSummary: brief reason\n"
        u"\n"
        u"Example outputs:\n"
        u"Personal | Labels: Shopping, Finance | ActionRequired: no\n"
        u"Work | Labels: Report, Update | ActionRequired: yes | ActionSummary: Review Q3 report and provide feedback by EOD\n"
        u"Newsletters | Labels: Marketing | ActionRequired: no\n"
        u"Development | Labels: Notification | ActionRequired: no\n"
        u"Tasks | Labels: Update | ActionRequired: yes | ActionSummary: Merge feature branch after code review approval\n"_s;
    return text;
}

const QString& geminiRules()
{
    static const QString text =
        u"\n"
        u"\n"
        u"You MUST assign 1-3 secondary labels from the list below. Always include at least one label.\n"
        u"- Financial: Finance, Banking, Insurance, Receipts, Invoices\n"
        u"- Lifestyle: Entertainment, Travel, Shopping, Food & Dining, Events\n"
        u"- Health: Health, Medical, Fitness\n"
        u"- Professional: Legal, Education, Career, Networking\n"
        u"- Communication: Marketing, Social Media, Notification, Confirmation, Update, Report, Alert\n"
        u"- Personal & Community: Family, Housing, Utilities, Government, Charity\n"
        u"- Fallback: Other (use when no specific label fits)\n"
        u"\n"
        u"NOTE: Do NOT use \"Newsletter\" as a secondary label - it causes conflicts. Use \"Marketing\" or \"Update\" instead.\n"
        u"IMPORTANT: Every response MUST include the Labels field. If no specific label fits, use \"Other\".\n"
        u"\n"
        u"ACTION DETECTION (independent of category):\n"
        u"Determine if this email requires the RECIPIENT to take action.\n"
        u"- ActionRequired: yes if the email asks ME to do something\n"
        u"- Requests, asks, deadlines, deliverables, \"please review\", \"can you\" → yes\n"
        u"- FYI, notifications, confirmations, newsletters, auto-alerts → no\n"
        u"- Key question: \"Does this email require ME to take action?\"\n"
        u"\n"
        u"ACTION SUMMARY (only if ActionRequired is yes):\n"
        u"Provide a brief 10-15 word summary of what action is needed.\n"
        u"Focus on the specific task or request, not the email content.\n"
        u"Example: \"Review PR by Friday - manager waiting for approval\"\n"
        u"\n"
        u"Output format: Category | Labels: label1, label2 | ActionRequired: yes/no | ActionSummary: brief reason\n"
        u"\n"
        u"Example outputs:\n"
        u"Personal | Labels: Shopping, Finance | ActionRequired: no\n"
        u"Work | Labels: Report, Update | ActionRequired: yes | ActionSummary: Review Q3 report and provide feedback by EOD\n"
        u"Newsletters | Labels: Marketing | ActionRequired: no\n"_s;
    return text;
}

QString categoryLines(const QList<EmailCategory>& categories)
{
    QStringList lines;
    lines.reserve(categories.size());
    for (const EmailCategory& category : categories) {
        QString line = u"- "_s + category.name;
        if (category.description && !category.description->isEmpty())
            line += u": "_s + *category.description;
        lines.append(line);
    }
    return lines.join(u'\n');
}

QString accountBlock(const std::optional<QString>& instructions)
{
    if (!instructions || instructions->isEmpty())
        return {};
    return u"\nACCOUNT-SPECIFIC CONTEXT (HIGHEST PRIORITY - use this to inform categorization):\n"_s + *instructions
           + u"\n"_s;
}

QString customRulesBlock(const QStringList& rules)
{
    if (rules.isEmpty())
        return {};
    QStringList lines;
    lines.reserve(rules.size());
    for (qsizetype i = 0; i < rules.size(); ++i)
        lines.append(QString::number(i + 1) + u". "_s + rules.at(i));
    return u"\nCUSTOM RULES (these override default guidance):\n"_s + lines.join(u'\n') + u"\n"_s;
}

} // namespace

QString senderDomain(const QString& address)
{
    const QStringList pieces = address.split(u'@', Qt::SkipEmptyParts);
    return pieces.isEmpty() ? address : pieces.last();
}

QString senderLine(const EmailAddress& from)
{
    return from.name.value_or(from.address) + u" <"_s + from.address + u">"_s;
}

QString buildExamplesSection(const QList<EmailCategory>& categories, const CategoryLearning& learning,
                             LLMProviderType backEnd)
{
    QStringList manual;
    QStringList automatic;
    for (const EmailCategory& category : categories) {
        const auto found = learning.examples.constFind(category.name);
        if (found == learning.examples.cend())
            continue;
        for (const LearnedExample& example : found->first(std::min(found->size(), learnedPerCategory))) {
            const QString line = example.displayString() + u" → "_s + category.name;
            (example.isManualCorrection ? manual : automatic).append(line);
        }
    }
    if (manual.isEmpty() && automatic.isEmpty())
        return backEnd == LLMProviderType::ollama ? ollamaFixedExamples() : geminiFixedExamples();

    QString section = u"EXAMPLES (from your actual emails):\n"_s;
    if (manual.isEmpty())
        return section + automatic.first(std::min(automatic.size(), maxExampleLines)).join(u'\n');
    section += manual.join(u'\n');
    if (!automatic.isEmpty()) {
        const qsizetype room = std::max<qsizetype>(maxExampleLines - manual.size(), 0);
        section += u"\n"_s + automatic.first(std::min(automatic.size(), room)).join(u'\n');
    }
    return section;
}

QString detectNewsletterSignals(const Email& email, const QString& senderDomain, const QString& bodyToCheck)
{
    const QString address = email.from.address.toLower();
    const QString domain = senderDomain.toLower();
    QStringList phrases;
    if (domain.startsWith(u"mail."))
        phrases.append(u"mail.* subdomain (newsletter platform)"_s);
    if (address.startsWith(u"newsletter@") || address.startsWith(u"news@"))
        phrases.append(u"newsletter@ sender prefix"_s);
    if (address.contains(u"no-reply@mail.") || address.contains(u"noreply@mail."))
        phrases.append(u"no-reply@mail.* pattern (mass distribution)"_s);
    if (std::any_of(newsletterPlatformDomains.begin(), newsletterPlatformDomains.end(),
                    [&domain](QStringView platform) { return domain.contains(platform); }))
        phrases.append(u"newsletter platform domain"_s);
    if (bodyToCheck.toLower().contains(u"unsubscribe"))
        phrases.append(u"contains unsubscribe link"_s);
    if (address.startsWith(u"no-reply@") || address.startsWith(u"noreply@"))
        phrases.append(u"no-reply sender (mass distribution)"_s);
    if (address.contains(u"marketing@") || address.contains(u"updates@") || address.contains(u"info@"))
        phrases.append(u"bulk email sender prefix"_s);
    if (phrases.isEmpty())
        return {};
    return u"\nNewsletter indicators: "_s + phrases.join(u", "_s);
}

QString buildCategorizationPrompt(const CategorizationRequest& request, LLMProviderType backEnd)
{
    const Email& email = request.email;
    const QString domain = senderDomain(email.from.address);
    const bool ollama = backEnd == LLMProviderType::ollama;

    QString prompt;
    prompt.reserve(16 * 1024);
    prompt +=
        u"You are an expert email categorization assistant. Your task is to classify the email into exactly ONE category.\n"_s;
    prompt += accountBlock(request.accountInstructions);
    prompt += u"\nCATEGORIES:\n"_s;
    prompt += categoryLines(request.categories);
    prompt += u"\n"_s;
    prompt += customRulesBlock(request.customInstructions);
    prompt += u"\n"_s;
    prompt += buildExamplesSection(request.categories, request.learning, backEnd);
    prompt += u"\n\nEMAIL TO CATEGORIZE:\nSubject: "_s + email.subject;
    prompt += u"\nFrom: "_s + senderLine(email.from);
    prompt += u"\nDomain: "_s + domain;
    prompt += u"\nBody: "_s + Graphemes::prefix(email.body, bodyPreviewLength);
    if (ollama)
        prompt += u"\n"_s + detectNewsletterSignals(email, domain, Graphemes::prefix(email.body, newsletterScanLength));
    prompt += ollama ? ollamaRules() : geminiRules();
    if (request.actionLearning) {
        const auto section = request.actionLearning->buildPromptSection(8);
        if (section && !section->isEmpty())
            prompt += u"\n"_s + *section;
    }
    prompt += u"\nYour response:"_s;
    return prompt;
}

} // namespace qm::CategorizationPromptBuilder
