#pragma once

/// Marks what the module exports.
#if !defined(_WIN32)
#define LUMO_API __attribute__((visibility("default")))
#elif defined(LUMO_EXPORTS)
#define LUMO_API __declspec(dllexport)
#else
#define LUMO_API __declspec(dllimport)
#endif
