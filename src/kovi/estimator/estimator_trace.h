#pragma once

#include "foundations/trace.h"

/// A line of the estimator or one of its parts. These have no log prefix and name themselves in
/// their messages, so only the address tells one estimator's lines from another's.
#define ESTIMATOR_TRACE(level, message) LUMO_TRACE_FRAMED(level, "", "", this, message)
