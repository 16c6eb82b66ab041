#include "tesqua/thread.h"

#include "tesqua/queue.h"
#include "tesqua/time.h"
#include "tesqua/win32.h"
#include "tests/support/handles.h"
#include "tests/support/log_capture.h"

#include <gtest/gtest.h>

namespace {

constexpr int32_t PATIENCE_MS = 60'000;

bool others_can_read(RWLock &lock)
{
    bool taken = false;
    Thread{[&] { taken = std::shared_lock{lock, std::try_to_lock}.owns_lock(); }}.join();
    return taken;
}

template <typename Lock>
void expect_mutual_exclusion(Lock &lock)
{
    volatile int count = 0;
    std::vector<Thread> threads;
    for (int i = 0; i < 4; i++) {
        threads.emplace_back([&] {
            for (int n = 0; n < 20'000; n++) {
                std::lock_guard guard{lock};
                count = count + 1;
            }
        });
    }
    threads.clear();
    EXPECT_EQ(count, 80'000);
}

struct Job {
    Waitable go;
    std::atomic<int> detached = 0;

    static void run(void *job) { static_cast<Job *>(job)->go.wait(PATIENCE_MS); }
    static void detach(void *job) { static_cast<Job *>(job)->detached++; }
};

bool reaches(TSQ_ThreadPool *pool, uint32_t index, TSQ_ThreadState state)
{
    void *opaque = nullptr;
    for (TSQ_Time start = TSQ_GetTime(); ms_since(start) < PATIENCE_MS; TSQ_Sleep(1)) {
        if (TSQ_ThreadPoolPoll(pool, index, &opaque) == state)
            return true;
    }
    return false;
}

} // namespace

TEST(Locks, Exclude)
{
    Mutex mutex;
    RWLock rwlock;
    static StaticLock global;
    expect_mutual_exclusion(mutex);
    expect_mutual_exclusion(rwlock);
    expect_mutual_exclusion(global);
}

TEST(RWLock, AnUpgradedReaderWritesUntilItsLastUnlock)
{
    RWLock lock;
    {
        std::shared_lock reading{lock};
        EXPECT_TRUE(others_can_read(lock));
        {
            std::lock_guard writing{lock};
            std::shared_lock reading_again{lock};
        }
        EXPECT_FALSE(others_can_read(lock));
    }
    EXPECT_TRUE(others_can_read(lock));
}

TEST(RWLock, SlotsAreReused)
{
    for (int i = 0; i < 1000; i++) {
        RWLock lock;
        std::lock_guard writing{lock};
    }
}

TEST(Waitable, KeepsOneSignal)
{
    Waitable waitable;
    waitable.signal();
    waitable.signal();
    EXPECT_TRUE(waitable.wait(0));
    EXPECT_FALSE(waitable.wait(0));
    EXPECT_FALSE(waitable.wait(5));

    Thread signaller{[&] { waitable.signal(); }};
    EXPECT_TRUE(waitable.wait(-1));
}

TEST(ThreadPool, AJobKeepsItsIndexUntilDetached)
{
    LogCapture log;
    Job jobs[3];
    TSQ_ThreadPool *pool = TSQ_ThreadPoolCreate(2);
    ASSERT_EQ(TSQ_ThreadPoolDispatch(pool, Job::run, &jobs[0]), 1u);
    ASSERT_EQ(TSQ_ThreadPoolDispatch(pool, Job::run, &jobs[1]), 2u);

    jobs[0].go.signal();
    EXPECT_TRUE(reaches(pool, 1, TSQ_ThreadState::Done));
    EXPECT_EQ(TSQ_ThreadPoolDispatch(pool, Job::run, &jobs[2]), 0u);
    EXPECT_EQ(log.lines, Lines{"TSQ_ThreadPoolDispatch: Could not find available index"});

    TSQ_ThreadPoolDetach(pool, 2, Job::detach);
    EXPECT_EQ(jobs[1].detached, 0);
    jobs[1].go.signal();
    EXPECT_TRUE(reaches(pool, 2, TSQ_ThreadState::Free));

    EXPECT_EQ(TSQ_ThreadPoolDispatch(pool, Job::run, &jobs[2]), 2u);
    jobs[2].go.signal();
    TSQ_ThreadPoolDestroy(&pool, Job::detach);
    for (const Job &job : jobs)
        EXPECT_EQ(job.detached, 1);
}

TEST(ThreadPool, KeepsNoHandleOfAThreadThatHasEnded)
{
    const auto handles = [] {
        int count = 0;
        each_handle(GetCurrentProcessId(),
                    [&](HANDLE copy) { count += describe_object(copy, ObjectTypeInformation) == L"Thread"; });
        return count;
    };
    Job jobs[4];
    TSQ_ThreadPool *pool = TSQ_ThreadPoolCreate(4);
    const int before = handles();

    // Given up while running, the last ends after its slot is free; the next job to come is given the first slot.
    for (uint32_t index = 1; index <= 3; index++)
        ASSERT_EQ(TSQ_ThreadPoolDispatch(pool, Job::run, &jobs[index - 1]), index);
    TSQ_ThreadPoolDetach(pool, 3, Job::detach);
    for (uint32_t index = 1; index <= 3; index++) {
        jobs[index - 1].go.signal();
        EXPECT_TRUE(reaches(pool, index, index == 3 ? TSQ_ThreadState::Free : TSQ_ThreadState::Done));
    }
    for (uint32_t index = 1; index <= 2; index++)
        TSQ_ThreadPoolDetach(pool, index, Job::detach);
    ASSERT_EQ(TSQ_ThreadPoolDispatch(pool, Job::run, &jobs[3]), 1u);
    jobs[3].go.signal();
    EXPECT_TRUE(reaches(pool, 1, TSQ_ThreadState::Done));
    TSQ_ThreadPoolDetach(pool, 1, Job::detach);

    EXPECT_EQ(handles(), before);
    TSQ_ThreadPoolDestroy(&pool, Job::detach);
}

TEST(Time, SleepsAtLeastAsLongAsAsked)
{
    TSQ_Time start = TSQ_GetTime();
    TSQ_Sleep(30);
    EXPECT_GE(ms_since(start), 29);

    // In units of 100 ns, 429,497 ms is a little more than 32 bits hold: cut to 32 bits, it is 0.27 ms.
    UniqueHandle timer{CreateWaitableTimerW(nullptr, TRUE, nullptr)};
    std::atomic<bool> woken = false;
    bool fired = false;
    Thread sleeper{[&] {
        fired = time_wait(timer, 429'497);
        woken = true;
    }};
    TSQ_Sleep(100);
    EXPECT_FALSE(woken);

    // The sleeper may not have armed the timer yet, and would then arm it anew.
    for (LARGE_INTEGER now{.QuadPart = -1}; !woken; TSQ_Sleep(1))
        SetWaitableTimer(timer, &now, 0, nullptr, nullptr, FALSE);
    sleeper.join();
    EXPECT_TRUE(fired);

    // A kept timer is still signalled from the sleep before, unless arming it again resets it.
    Sleeper kept;
    for (int turn = 0; turn < 3; turn++) {
        start = TSQ_GetTime();
        kept.sleep(30);
        EXPECT_GE(ms_since(start), 29) << "turn " << turn;
    }
}

TEST(Queue, RefusesWhenFullAndSkipsToTheNewest)
{
    for (uint32_t slots : {1, 4}) {
        Queue queue = queue_create<uint32_t>(slots);
        ASSERT_TRUE(TSQ_QueueGetInputBuffer(queue));
        TSQ_QueuePush(queue, 0);

        for (uint32_t item = 1; item <= slots; item++)
            EXPECT_TRUE(queue_push(queue, item));
        EXPECT_FALSE(queue_push(queue, 0u));
        EXPECT_EQ(TSQ_QueueGetLength(queue), slots);

        void *newest = nullptr;
        ASSERT_TRUE(TSQ_QueueGetLastOutputBuffer(queue, 0, &newest, nullptr));
        EXPECT_EQ(*static_cast<uint32_t *>(newest), slots);
        EXPECT_EQ(TSQ_QueueGetLength(queue), 1u);

        TSQ_QueueReleaseOutputBuffer(queue);
        EXPECT_FALSE(queue_pop<uint32_t>(queue, 5));
    }
}

TEST(Queue, FlushFreesOnlyPointers)
{
    Job job;
    Queue queue{TSQ_QueueCreate(4, 1)};
    TSQ_QueuePushPtr(queue, &job, sizeof job);
    queue_push(queue, &job);
    TSQ_QueueFlush(queue, Job::detach);
    EXPECT_EQ(job.detached, 1);
    EXPECT_EQ(TSQ_QueueGetLength(queue), 0u);
}

TEST(Queue, KeepsEachProducersOrder)
{
    struct Item {
        int producer;
        int number;
    };
    constexpr int PRODUCERS = 3;
    constexpr int ITEMS = 2000;

    Queue queue = queue_create<Item>(64);
    std::vector<Thread> producers;
    for (int producer = 0; producer < PRODUCERS; producer++) {
        producers.emplace_back([&queue, producer] {
            for (int number = 0; number < ITEMS; number++) {
                while (!queue_push(queue, Item{producer, number}))
                    TSQ_Sleep(0);
            }
        });
    }

    int next[PRODUCERS] = {};
    for (int i = 0; i < PRODUCERS * ITEMS; i++) {
        Item item = queue_pop<Item>(queue, -1).value();
        EXPECT_EQ(item.number, next[item.producer]++);
    }
}
