#pragma once

namespace qm::test {

// The order in which a loaded machine now and then runs work handed to a
// thread pool: the work ends before the thread that started it has attached
// what follows it, and the pool's thread, stopped between the end of the work
// and its look for a continuation, goes on only after the attaching. While an
// object of this class lives, a continuation attached on the thread that made
// it waits until the work it follows has ended, and every other thread that
// ends work of a future waits, after ending it, for that attaching or for
// this object's end.
class FinishedBeforeAttached
{
public:
    FinishedBeforeAttached();
    FinishedBeforeAttached(const FinishedBeforeAttached&) = delete;
    FinishedBeforeAttached& operator=(const FinishedBeforeAttached&) = delete;
    ~FinishedBeforeAttached();
};

} // namespace qm::test
