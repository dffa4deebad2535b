// SPDX-License-Identifier: MIT
// A scheme that needs cycle-2: a needs cycle of three (cycle-1, cycle-2, cycle-3).
#include "bad_record.hpp"

BAD_NEEDING_MODULE("cycle-2");
