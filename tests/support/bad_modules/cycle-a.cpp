// SPDX-License-Identifier: MIT
// A scheme that needs cycle-b: a needs cycle of two (with cycle-b).
#include "bad_record.hpp"

BAD_NEEDING_MODULE("cycle-b");
