// KEL_ASSERT(condition): checks an invariant a comment states, where it
// matters. The Sanitize configuration and the fuzz build define
// KEL_ASSERTIONS (CMakeLists.txt); there a false condition prints the file,
// the line and the condition's text to standard error and aborts. In
// Release the macro is nothing: the condition is not evaluated, so it may
// cost what it likes, but it must have no effect the program relies on.
//
// kel::debug::assertions_on is a constant for code that checks more than one
// condition (a walk of a table, a heap check): `if constexpr` keeps that
// code compiled, and out of Release, where it answers false.
#pragma once

namespace kel::debug {

#ifdef KEL_ASSERTIONS
inline constexpr bool assertions_on = true;
#else
inline constexpr bool assertions_on = false;
#endif

// Prints "assertion failed: <file>:<line>: <text>" and aborts.
[[noreturn]] void assertion_failed(const char* file, int line, const char* text);

}  // namespace kel::debug

#ifdef KEL_ASSERTIONS
#define KEL_ASSERT(condition) \
    ((condition) ? static_cast<void>(0) : ::kel::debug::assertion_failed(__FILE__, __LINE__, #condition))
#else
// Not evaluated; sizeof keeps the names in it used and checked by the
// compiler, so an assertion cannot rot where it is off.
#define KEL_ASSERT(condition) static_cast<void>(sizeof(static_cast<bool>(condition)))
#endif
