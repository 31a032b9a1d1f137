#pragma once

namespace kel {

// Brings the runtime's modules up in their start-up order and enables the
// collector. Runs once; later calls do nothing (tests call it freely).
// KEL_GC_STRESS starts at its end, unless defer_stress leaves that to the
// caller (the executable starts it once the library is built).
// defer_parts leaves out the parts the boot heap image holds
// (heap-parts.h): `boot::build` then restores them with the image, or makes
// them.
void start_runtime(bool defer_stress = false, bool defer_parts = false);

}  // namespace kel
