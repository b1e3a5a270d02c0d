// Calls into another apartment that wait for their result.
//
// apartment_post only queues work. These add what a caller that needs an
// answer wants: to learn when the apartment ended before the work ran, and to
// wait for the result while still serving calls queued for its own
// apartment, so that two apartments calling each other do not deadlock.
//
// Thread safety: callable from any thread.
#pragma once

#include <functional>

#include "tessivar/automation/apartment.h"

namespace tsv {

// Like apartment_post, but when apartment `id` ends before `task` ran,
// `dropped` runs instead (on the thread that ends the apartment). Returns
// RPC_E_DISCONNECTED, and runs neither, when the apartment has already ended.
HRESULT apartment_post(ApartmentId id, std::function<void()> task, std::function<void()> dropped);

// Runs `call` on apartment `id` and returns its result. On the caller's own
// apartment it runs at once; otherwise the caller waits, serving its own
// apartment's queue meanwhile. RPC_E_DISCONNECTED when the apartment ended
// before the call ran.
HRESULT apartment_call(ApartmentId id, std::function<HRESULT()> call);

}  // namespace tsv
