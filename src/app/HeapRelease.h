#pragma once

#include <QTimer>

namespace qm {

class MailState;

// Hands the heap's free pages back to the system once the mail list has
// settled after a reload. A reload reads every stored message afresh beside
// the list it replaces and then frees one of the two; the heap keeps those
// pages (HeapTuning), which would leave the process twice the size of the
// mail it holds. The release runs on a worker thread, a moment after the
// last reload, while the program is idle.
class HeapRelease
{
public:
    explicit HeapRelease(const MailState& mail);

private:
    QTimer m_settled;
};

} // namespace qm
