/* SPDX-License-Identifier: MIT */
/* The lookup subsystem's place in the include order (traverse -> lookup -> core). */
#ifndef POMEL_AVL_SRC_LOOKUP_LOOKUP_H
#define POMEL_AVL_SRC_LOOKUP_LOOKUP_H

#include "../core/core.h"
#include "pomel_avl/internal/lookup.hpp"

#endif
