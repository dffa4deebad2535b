// SPDX-License-Identifier: MIT
// A scheme that needs cycle-3: the second step of cycle-1's cycle.
#include "bad_record.hpp"

BAD_NEEDING_MODULE("cycle-3");
