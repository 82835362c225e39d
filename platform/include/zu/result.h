#pragma once

#include <cstdint>

// Result codes of the utility library.
inline constexpr int32_t ZU_OK = 0;
inline constexpr int32_t ZU_ERROR_FAILURE = 0x46004001;
inline constexpr int32_t ZU_ERROR_NOT_ENOUGH = 0x46004134;
