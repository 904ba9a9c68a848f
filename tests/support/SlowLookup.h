#pragma once

// A name whose lookup the test holds: this process's getaddrinfo (see
// SlowLookup.cpp, which takes the place of the C library's in a test
// executable that uses these functions) waits for Release, or for the bound
// given to Hold, before it gives 127.0.0.1 for kSlowName. Every other name is
// looked up as usual. No lookup leaves the machine.

namespace testlookup {

inline constexpr char kSlowName[] = "slow-lookup.test";

// Lookups of kSlowName started from now on wait until Release, or maxMs.
void Hold(int maxMs);
// Lets every lookup of kSlowName that waits go on, and the next ones through
// at once.
void Release();
// Lookups of kSlowName waiting right now, and started since the process began.
int Waiting();
int Started();

// Holds lookups while it lives and lets them go when it ends, so that no
// lookup a test left waiting outlasts it by much.
class HeldLookups
{
public:
    explicit HeldLookups(int maxMs) { Hold(maxMs); }
    ~HeldLookups() { Release(); }
    HeldLookups(const HeldLookups &) = delete;
    HeldLookups &operator=(const HeldLookups &) = delete;
};

}  // namespace testlookup
