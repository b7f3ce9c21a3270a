// TScopeExit: runs a clean-up step when the scope ends, also when an exception leaves it.
#pragma once

#include <utility>

template <class F> class TScopeExit
{
public:
    explicit TScopeExit(F Step)
        : FStep(std::move(Step))
    {}
    ~TScopeExit() { FStep(); }
    TScopeExit(const TScopeExit &) = delete;
    TScopeExit &operator=(const TScopeExit &) = delete;

private:
    F FStep;
};
