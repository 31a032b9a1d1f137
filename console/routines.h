// The console's routines: the language's way to the line editor and to
// standard input. `install_routines` defines them as global words:
//
//   _set-buffer-history line [string!] hist [block!]
//       the string the next line goes to and the history block
//       (newest first) it walks and enters accepted lines into
//   _read-input prompt [string!] hidden? [logic!]
//       reads one line (console/console-input.h) and appends it to the
//       string; a line accepted with Enter that is new, not hidden and not
//       empty is inserted, as that same string value, at the head of the
//       history. When the input has ended before anything was read, the
//       string stays as it was and the routine answers none (else the
//       prompt, as a routine that writes no result does). Inside a command
//       (an evaluation Control-C halts, not the console loop's own prompt)
//       the editor's Ctrl-C halts the command where the console keeps its
//       session, else ends the process with status 130, and Ctrl-D on an
//       empty line is the end of the input. Before and after an edit (input
//       from a terminal), a terminal that answers with its size sets
//       `system/console/size`
//   _terminate-console               does nothing on this system
//   input-stdin                      a new string: the next line of input
//   _read-end                        how the last `_read-input` ended: the
//       word `line` (a line was read), `ended` (the input had ended before
//       anything was read) or `left` (the prompt was left with Ctrl-C,
//       Ctrl-D on an empty line, or a read that failed; the line is "q";
//       the console quits through the library's own `quit`).
//       Only the console loop asks, so on a terminal it also makes
//       Control-C halt the command being evaluated from then on, instead
//       of ending the process (runtime/core/interrupt.h)
//   _warn text [string!]             writes the text and a line feed to
//       standard error
//   _input-redirected?               whether standard input is not a
//       terminal (asked of the system once, console/console-input.h)
//   _read-line                       the next line of redirected input as
//       a new string (as `_read-input` reads it, without the prompt or the
//       history), none at its end; `_read-end` tells which
//   _terminal?                       whether the console reads a terminal
//       through its line editor
//
// `read-stdin` is the file layer's (runtime/evaluator/routines-files.cpp);
// it reads through the same shared reader of standard input.
//
// The routine of `system/console/init` (str [string!]) is made by
// `make_init_routine`: it sets the window title (OSC 2, only on a terminal,
// never fatal) and stores the window size, 80x50 when the terminal gives
// none, into `system/console/size` when that field exists.
//
// `install_routines` also installs the line editor's completer: at every
// TAB it calls `complete-input` of the global `kel-complete-ctx` (looked up
// then, by name) with a new string of the line, its index at the cursor, and
// true, and reads the answer block (strings and file! values: the new line,
// its index the cursor, then the candidates) at once. No such function, an
// error or any other throw out of the call (a halt included), or an answer
// of another shape is no candidate, so the editor inserts the TAB.
//
// The string and the block given to `_set-buffer-history` are held in root
// cells until the next call, so a caller that drops them between the two
// routines cannot leave the editor writing into freed memory.
#pragma once
#include <span>

#include "runtime/core/cell.h"
#include "runtime/evaluator/routines.h"

namespace kel::console {

// The routines above, for the routine table.
std::span<const routines::Entry> console_routines();

// Defines their global words.
void install_routines();
// What install_routines sets outside the heap, for start-up when it restores
// the library's heap: the held root cells, the routine table, the line
// editor's completer.
void attach_routines();

// Pushes the init routine on the argument stack and answers it.
Cell* push_init_routine();
// What push_init_routine sets outside the heap (its table index, its given
// spec block taken).
void attach_init_routine();
// The init routine's spec text.
inline constexpr const char INIT_ROUTINE_SPEC[] = "str [string!]";

}  // namespace kel::console
