#include "base/LoopTurn.h"

#include "base/Guard.h"

#include <QAbstractEventDispatcher>
#include <QPointer>

#include <algorithm>
#include <utility>
#include <vector>

namespace {

// Marked steps in marking order; a step destroyed while listed leaves a hole.
std::vector<TurnStep *> &marked()
{
    static std::vector<TurnStep *> steps;
    return steps;
}

bool finishing = false;

// The loop runs the steps between turns: when a dispatcher is about to wait,
// and when it wakes without waiting (a processEvents that does not block).
void hookDispatcher()
{
    static QPointer<QAbstractEventDispatcher> hooked;
    QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance();
    if (!dispatcher || dispatcher == hooked)
        return;
    QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, dispatcher, &LoopTurn::finish);
    QObject::connect(dispatcher, &QAbstractEventDispatcher::awake, dispatcher, &LoopTurn::finish);
    hooked = dispatcher;
}

} // namespace

TurnStep::TurnStep(std::function<void()> run)
    : m_run(std::move(run))
{
}

TurnStep::~TurnStep()
{
    if (m_marked)
        unlist();
}

void TurnStep::enlist()
{
    m_marked = true;
    marked().push_back(this);
    hookDispatcher();
}

void TurnStep::unlist()
{
    m_marked = false;
    std::vector<TurnStep *> &steps = marked();
    const auto at = std::find(steps.begin(), steps.end(), this);
    if (at != steps.end())
        *at = nullptr;
}

void LoopTurn::finish()
{
    if (finishing)
        return;
    std::vector<TurnStep *> &steps = marked();
    if (steps.empty())
        return;
    finishing = true;
    // By index: steps marked while this runs are appended and run too.
    for (std::size_t i = 0; i < steps.size(); ++i) {
        TurnStep *step = std::exchange(steps[i], nullptr);
        if (!step)
            continue;
        step->m_marked = false;
        passOver(step->m_run);
    }
    steps.clear();
    finishing = false;
}
