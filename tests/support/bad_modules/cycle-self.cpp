// SPDX-License-Identifier: MIT
// A scheme that needs cycle-self: the shortest needs cycle, a scheme that needs itself.
#include "bad_record.hpp"

BAD_NEEDING_MODULE("cycle-self");
