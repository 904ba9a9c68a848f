#include "support/SlowLookup.h"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include <dlfcn.h>
#include <netdb.h>

namespace testlookup {
namespace {

struct State
{
    std::mutex mutex;
    std::condition_variable changed;
    bool released = true;
    // Counts releases, so that a lookup let go stays let go whatever Hold
    // comes before it wakes.
    unsigned releases = 0;
    int maxMs = 0;
    int waiting = 0;
    int started = 0;
};

State &state()
{
    // Never destroyed: a lookup thread that nobody waits for may still use it
    // while the process exits.
    static State *s = new State;
    return *s;
}

void waitForRelease()
{
    State &s = state();
    std::unique_lock lock(s.mutex);
    ++s.started;
    ++s.waiting;
    const unsigned release = s.releases;
    s.changed.wait_for(lock, std::chrono::milliseconds(s.maxMs),
                       [&] { return s.released || s.releases != release; });
    --s.waiting;
}

}  // namespace

void Hold(int maxMs)
{
    std::lock_guard lock(state().mutex);
    state().released = false;
    state().maxMs = maxMs;
}

void Release()
{
    {
        std::lock_guard lock(state().mutex);
        state().released = true;
        ++state().releases;
    }
    state().changed.notify_all();
}

int Waiting()
{
    std::lock_guard lock(state().mutex);
    return state().waiting;
}

int Started()
{
    std::lock_guard lock(state().mutex);
    return state().started;
}

}  // namespace testlookup

// Defined in the executable, this one is found before the C library's, also
// by the libraries it loads (libcurl's resolver thread among them).
extern "C" int getaddrinfo(const char *node, const char *service, const struct addrinfo *hints,
                           struct addrinfo **result)
{
    using Real = int (*)(const char *, const char *, const struct addrinfo *, struct addrinfo **);
    static const Real real = reinterpret_cast<Real>(dlsym(RTLD_NEXT, "getaddrinfo"));
    if (node && std::strcmp(node, testlookup::kSlowName) == 0) {
        testlookup::waitForRelease();
        node = "127.0.0.1";
    }
    return real(node, service, hints, result);
}
