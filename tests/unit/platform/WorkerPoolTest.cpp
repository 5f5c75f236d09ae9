#include "platform/WorkerPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>

#include "platform/ErrorState.h"
#include "tests/support/ScriptedInterface.h"

namespace {

void CountTask(void* p)
{
    static_cast<std::atomic<int>*>(p)->fetch_add(1);
}

}  // namespace

TEST(WorkerPool, ThreadCountsAreLimited)
{
    WorkerPool zero(0);
    EXPECT_EQ(zero.MaxThreads(), 1u);
    WorkerPool many(100);
    EXPECT_EQ(many.MaxThreads(), 64u);
    // Nothing is started before the first task, and waiting for nothing returns at once.
    many.WaitForTasks();
    EXPECT_EQ(many.ThreadCount(), 0u);
    std::atomic<int> runs{0};
    zero.QueueTask(CountTask, &runs);
    zero.WaitForTasks();
    EXPECT_EQ(zero.ThreadCount(), 1u);
    EXPECT_EQ(runs.load(), 1);
    uint32_t processors = ProcessorCount();
    EXPECT_GE(processors, 1u);
    EXPECT_LE(processors, 64u);
}

TEST(WorkerPool, TasksWaitForTheReleaseAndAFullRingForcesAWait)
{
    WorkerPool pool(4);
    struct Slot {
        std::atomic<int>* runs;
        int index;
        int runsSeenAtStart;
    };
    std::atomic<int> runs{0};
    Slot slots[65];
    auto task = [](void* p) {
        Slot* s = static_cast<Slot*>(p);
        s->runsSeenAtStart = s->runs->load();
        s->runs->fetch_add(1);
    };
    for (int i = 0; i < 65; i++) {
        slots[i] = Slot{&runs, i, -1};
        pool.QueueTask(task, &slots[i]);
        // Queued tasks do not run until the wait releases them; the 65th queue call waited for
        // the first 64.
        if (i < 64) {
            EXPECT_EQ(runs.load(), 0) << i;
        }
    }
    EXPECT_EQ(runs.load(), 64);
    pool.WaitForTasks();
    EXPECT_EQ(runs.load(), 65);
    EXPECT_EQ(slots[64].runsSeenAtStart, 64);
    for (int i = 0; i < 64; i++) EXPECT_LT(slots[i].runsSeenAtStart, 64) << i;
    // The threads are reused by later batches.
    for (int batch = 0; batch < 20; batch++) {
        for (int i = 0; i < 8; i++) pool.QueueTask(CountTask, &runs);
        pool.WaitForTasks();
    }
    EXPECT_EQ(runs.load(), 65 + 160);
}

TEST(WorkerPool, ATaskFailureEndsTheRunOnTheOwnersThread)
{
    ScriptedInterface ui;
    ScopedInterface scope(ui);
    WorkerPool pool(3);
    std::atomic<int> runs{0};
    auto failing = [](void*) { throw std::bad_alloc(); };
    pool.QueueTask(CountTask, &runs);
    pool.QueueTask(failing, nullptr);
    pool.QueueTask(CountTask, &runs);
    try {
        pool.WaitForTasks();
        ADD_FAILURE() << "an allocation failure in a task must end the run";
    } catch (ZOF_EXIT code) {
        EXPECT_EQ(code, ZOF_EXIT_MEMORY);
    }
    EXPECT_EQ(runs.load(), 2);  // the other tasks of the batch still finished
    EXPECT_EQ(CurrentExitCode(), ZOF_EXIT_MEMORY);
    ASSERT_EQ(ui.lines.size(), 1u);
    EXPECT_EQ(ui.lines[0], L"没有足够的内存");
    // The pool stays usable afterwards.
    pool.QueueTask(CountTask, &runs);
    pool.WaitForTasks();
    EXPECT_EQ(runs.load(), 3);
}
