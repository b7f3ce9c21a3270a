#include "engine/runtime/WorkPool.h"

TWorkPool::TWorkPool(unsigned Threads)
{
    for (unsigned i = 0; i < Threads; ++i)
        FThreads.emplace_back([this] { Work(); });
}

TWorkPool::~TWorkPool()
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        FStopping = true;
    }
    FReady.notify_all();
    for (std::thread &thread : FThreads)
        thread.join();
}

unsigned TWorkPool::DefaultThreads()
{
    return std::max(1u, std::thread::hardware_concurrency());
}

void TWorkPool::Push(std::function<void()> Job)
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        FJobs.push_back(std::move(Job));
    }
    FReady.notify_one();
}

void TWorkPool::Work()
{
    for (;;) {
        std::function<void()> job;
        {
            std::unique_lock<std::mutex> lock(FLock);
            FReady.wait(lock, [this] { return FStopping || !FJobs.empty(); });
            if (FJobs.empty())
                return;
            job = std::move(FJobs.front());
            FJobs.pop_front();
        }
        job(); // a packaged task: what it throws goes to its future
    }
}
