// The vector unit's upper state. Code built for AVX may leave the upper halves of the vector
// registers in use (painting libraries do, behind an event handler); until they are cleared,
// every SSE instruction that runs next waits on them, and the engine's own code, built for
// plain x86-64, ran at about half speed after each handler that had painted.
#pragma once

// Clears the upper halves on processors with AVX; does nothing elsewhere.
void ClearUpperVectorState() noexcept;
