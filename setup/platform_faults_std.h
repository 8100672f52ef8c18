#pragma once
// Seams of the native stand-ins for the tests. POSIX files give none of the refusals that Windows
// gives while another process holds a path, so the tests that follow such a refusal through make
// it up here; the Windows build has no such seam and is tested with real holders instead.

#include <cstdint>
#include <functional>
#include <string>

// Asked before every try of a step that waits out holders (platform.h), with the step as its log
// line names it ("move A to B"): a non-zero result fails that try with that code instead of
// running it, 0 lets it run. Empty, as it starts: every try runs.
void setStepFault(std::function<std::uint32_t(const std::wstring& step)> fault);

// What a step may wait in all; 0 (a single try) as it starts.
void setHeldWaitBudget(std::uint32_t milliseconds);
