#include "engine/runtime/WorkPool.h"

#include <system_error>

TWorkPool::TWorkPool(unsigned Threads, const TThreadStarter &Start)
{
    FThreads.reserve(Threads);
    try {
        for (unsigned i = 0; i < Threads; ++i)
            FThreads.push_back(Start([this] { Work(); }));
    } catch (const std::system_error &) {
        // Fewer threads only make the work slower; none would leave every job waiting.
        if (FThreads.empty())
            throw;
    } catch (...) {
        // No destructor runs for a pool that is not made: a thread left joinable would end
        // the program.
        Stop();
        throw;
    }
}

TWorkPool::~TWorkPool()
{
    Stop();
}

std::thread TWorkPool::StartThread(std::function<void()> Body)
{
    return std::thread(std::move(Body));
}

void TWorkPool::Stop() noexcept
{
    {
        std::lock_guard<std::mutex> lock(FLock);
        FStopping = true;
    }
    FReady.notify_all();
    for (std::thread &thread : FThreads)
        if (thread.joinable())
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
