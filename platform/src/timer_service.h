#pragma once

namespace zu {

/// Tells the timers that the mock time has been set, moved or cleared.
void OnMockTimeChanged();

}  // namespace zu
