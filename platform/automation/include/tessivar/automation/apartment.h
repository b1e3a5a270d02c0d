// Apartments: every object belongs to the thread that created it.
//
// A thread enters its apartment with CoInitialize and leaves with
// CoUninitialize. Calls from other threads reach an object only through a
// marshaled proxy, which queues them on the owner's apartment; the owner runs
// them from its message loop (the loop of a modal dialog included), or while
// it waits in apartment_run_until.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>

#include "tessivar/automation/base.h"

inline constexpr DWORD COINIT_APARTMENTTHREADED = 0x2;

HRESULT CoInitialize(void* reserved);
HRESULT CoInitializeEx(void* reserved, DWORD flags);
void CoUninitialize();

namespace tsv {

using ApartmentId = std::uint64_t;

// The current thread's apartment, or 0 when it has not called CoInitialize.
ApartmentId current_apartment();

// S_OK when the thread is in an apartment, CO_E_NOTINITIALIZED otherwise.
HRESULT require_apartment();

// Queues `task` to run on apartment `id`'s thread. Returns RPC_E_DISCONNECTED
// when that apartment has ended.
HRESULT apartment_post(ApartmentId id, std::function<void()> task);

// An eventfd that is readable while calls are queued for the current
// thread's apartment; -1 outside an apartment. Message loops watch it.
int apartment_wake_fd();

// Runs every call queued for the current thread's apartment.
void apartment_dispatch_pending();

// Serves queued calls until `done()` is true (checked after each one) or the
// timeout expires; returns whether done() became true.
bool apartment_run_until(const std::function<bool()>& done,
                         std::chrono::milliseconds timeout = std::chrono::milliseconds::max());

}  // namespace tsv
