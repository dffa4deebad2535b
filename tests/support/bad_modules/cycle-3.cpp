// SPDX-License-Identifier: MIT
// A scheme that needs cycle-1: the step that closes cycle-1's cycle.
#include "bad_record.hpp"

BAD_NEEDING_MODULE("cycle-1");
