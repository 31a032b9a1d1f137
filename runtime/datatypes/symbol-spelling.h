// Which spellings a symbol can carry through a file of names and back: a
// KELBIN symbol table stores each name as UTF-8 ended by a NUL, and its
// readers take only names that are not empty and are valid UTF-8.
#pragma once
#include <cstddef>
#include <cstdint>

namespace kel::symbol {

// A spelling that a file of names gives back as it is: not empty, valid
// UTF-8 (no surrogate) and without NUL (which ends a name there).
bool readable_spelling(const uint8_t* spelling, size_t n);

}  // namespace kel::symbol
