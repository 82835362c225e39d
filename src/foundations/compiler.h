#pragma once

/// Marks a function that is rarely called, so that the code around its calls is moved out of the
/// way of the code that runs.
#if defined(__GNUC__)
#define LUMO_COLD __attribute__((cold, noinline))
#else
#define LUMO_COLD
#endif
