// TScopeExit: runs a clean-up step when the scope ends, also when an exception leaves it, unless
// it was released; the engine and the windows share it.
#pragma once

#include <utility>

template <class F> class TScopeExit
{
public:
    explicit TScopeExit(F Step)
        : FStep(std::move(Step))
    {}
    ~TScopeExit()
    {
        if (FActive)
            FStep();
    }
    TScopeExit(const TScopeExit &) = delete;
    TScopeExit &operator=(const TScopeExit &) = delete;
    // The step is no longer needed (an undo step after the work succeeded).
    void Release() { FActive = false; }

private:
    F FStep;
    bool FActive = true;
};
