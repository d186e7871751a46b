#pragma once

#include <functional>

// Work that one turn of the event loop gathers and performs once. A step
// marked any number of times during a turn runs once, when the loop has
// handled what was ready and is about to wait again (or when finish() is
// called: before shut-down and in tests). Steps run in the order they were
// first marked; a step marked while the steps run runs in the same finish.
// Everything here belongs to the one thread of the event loop.
class TurnStep
{
public:
    explicit TurnStep(std::function<void()> run);
    ~TurnStep();
    TurnStep(const TurnStep &) = delete;
    TurnStep &operator=(const TurnStep &) = delete;

    // Costs a flag test when the step is already marked.
    void mark()
    {
        if (!m_marked)
            enlist();
    }
    bool isMarked() const { return m_marked; }
    // No longer marked: the owner has done the work itself.
    void unmark()
    {
        if (m_marked)
            unlist();
    }

private:
    friend struct LoopTurn;
    void enlist();
    void unlist();

    std::function<void()> m_run;
    bool m_marked = false;
};

struct LoopTurn
{
    // Runs every marked step. A step reports its own failures; one that
    // throws is passed over, so the loop and the other steps go on.
    static void finish();
};
