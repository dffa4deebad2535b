// SPDX-License-Identifier: MIT
// A scheme that needs cycle-a: the other half of cycle-a's cycle.
#include "bad_record.hpp"

BAD_NEEDING_MODULE("cycle-a");
