// Keeps the error in flight while C++ runs Kel code that may raise and catch
// errors of its own (a tracer sent the error event, the clean-up that ends a
// trace, the making of an error ahead): the saved error, its value and
// arguments rooted, is put back by `put_back` once that code returned.
// Never on unwinding: an error that leaves that code is the one in flight
// from then on.
#pragma once
#include "runtime/core/fire.h"
#include "runtime/memory/roots.h"

namespace kel {

class KeptErrorInFlight {
public:
    KeptErrorInFlight() = default;
    KeptErrorInFlight(const KeptErrorInFlight&) = delete;
    KeptErrorInFlight& operator=(const KeptErrorInFlight&) = delete;

    void put_back() const { restore_error_in_flight(saved_); }

private:
    ErrorInFlight saved_ = error_in_flight();
    Rooted keep_value_{saved_.value}, keep_1_{saved_.args[0]}, keep_2_{saved_.args[1]}, keep_3_{saved_.args[2]};
};

}  // namespace kel
