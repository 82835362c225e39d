#pragma once

/// Marks what the platform layer exports. On Windows its users need no dllimport: everything is
/// reached through the import library, which lets the module define some members a second time.
#if !defined(_WIN32)
#define ZU_API __attribute__((visibility("default")))
#elif defined(ZU_EXPORTS)
#define ZU_API __declspec(dllexport)
#else
#define ZU_API
#endif
